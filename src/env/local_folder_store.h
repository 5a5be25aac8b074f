#pragma once

#include "env/generated_file_store.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace quillet::env {

// True for the files a sweep of the temporary folder may delete: generated files (32
// hexadecimal digits with ".wav", ".jpg", ".pdf" or ".reg"), page logs ("2026-12-14
// 130533123.html", with "-<n>" when two fell into one millisecond) and partial files of
// interrupted writes (".<name>.<digits>.part"). Session files and anything else in the folder are
// never swept.
bool IsSweptFileName(std::string_view aName);

// Generated files as files directly in a local folder (the server's temporary folder, which it
// shares with the session files, the page logs and the start-up downloads). Files holding
// credentials are written readable by the owner only, which is how a sweep tells them. The
// sweep and the count take in every file of the folder that IsSweptFileName names: page logs,
// downloads and partial files live and go by the same rules.
class TLocalFolderStore : public TGeneratedFileStore {
public:
  // aPrepareFolder makes sure the folder exists and is fit to hold files (the server's
  // temporary folder is created when missing and checked to be its own); it runs before every
  // write, so a folder removed while the server runs comes back. Without it missing folders are
  // created.
  explicit TLocalFolderStore(std::filesystem::path aFolder,
                             std::function<void()> aPrepareFolder = {});

  // An existing regular file is reused; its modification time is set to now unless it was set
  // in the last few seconds.
  bool Reuse(const std::string& aName) override;
  void Write(const std::string& aName, std::span<const std::byte> aContent,
             bool aCredentials) override;
  void Remove(const std::string& aName) override;
  void Serve(const std::string& aName, const TEnvironmentRequest& aRequest,
             http::TResponse& aResponseInfo) override;
  TGeneratedFileStats Sweep(const TGeneratedFileSweepLimits& aLimits) override;
  TGeneratedFileStats Count() const override;

private:
  const std::filesystem::path fFolder;
  const std::function<void()> fPrepareFolder;
};

} // namespace quillet::env
