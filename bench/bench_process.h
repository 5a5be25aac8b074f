#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the benchmarks that run the real binaries share: loopback ports and child processes.
namespace quillet::bench {

// A loopback port nothing listens on at the moment of the call, below the ephemeral range.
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
  // Waits until the process has ended by itself; the destructor then has nothing to stop.
  void Wait();

private:
  pid_t fPid = -1;
};

// User and system CPU time process aPid has used so far (clock ticks, usually 10 ms).
std::chrono::microseconds ProcessCpuTime(pid_t aPid);

} // namespace quillet::bench
