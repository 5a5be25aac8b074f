#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the benchmarks that run the real binaries share: loopback ports and child processes.
namespace quillet::bench {

// A loopback port nothing listens on at the moment of the call.
std::uint16_t FreePort();

// Waits up to ten seconds until something accepts connections on 127.0.0.1:aPort.
bool WaitForPort(std::uint16_t aPort);

// A child process with its output in a file; stopped with SIGTERM (quillet ends on it too).
class TChild {
public:
  TChild(const std::filesystem::path& aProgram, const std::vector<std::string>& aArguments,
         const std::vector<std::string>& aEnvironment, const std::filesystem::path& aOutput);
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  pid_t Pid() const { return fPid; }

private:
  pid_t fPid = -1;
};

} // namespace quillet::bench
