#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace quillet::platform {

// A file kept open for appending. Each Append is one write at the file's end (O_APPEND), so what
// several threads append never interleaves within one call, and it is in the system's hands (it
// outlives the process) when Append returns. Created with aMode when missing. Throws
// std::runtime_error.
class TAppendFile {
public:
  TAppendFile(std::filesystem::path aPath, mode_t aMode);
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  void Append(std::string_view aText);

private:
  std::filesystem::path fPath;
  int fFd = -1;
};

} // namespace quillet::platform
