#include "bench_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace quillet::bench {

// Drawn below the kernel's ephemeral range (32768 and up by default), as the tests draw theirs:
// a port that bind(0) hands out is an ephemeral one, and any outgoing connection (a NAV call, a
// client of a test running beside) may take it before the server listens on it.
std::uint16_t FreePort() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> draw(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(draw(generator));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
      close(fd);
    if (free)
      return port;
  }
  throw std::runtime_error("no free loopback port found");
}

bool WaitForPort(std::uint16_t aPort) {
  for (int i = 0; i < 200; ++i) {
    // Each try needs a fresh socket, as one whose connect failed cannot portably be used again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TChild::TChild(const std::filesystem::path& aProgram, const std::vector<std::string>& aArguments,
               const std::vector<std::string>& aEnvironment, const std::filesystem::path& aOutput) {
  std::vector<std::string> arguments{aProgram.string()};
  arguments.insert(arguments.end(), aArguments.begin(), aArguments.end());
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must be complete before this loop
  // and outlive the spawn.
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The caller's variables go first, since getenv usually finds the first of two equal names: a
  // TMPDIR given here wins over the inherited one.
  std::vector<std::string> environment = aEnvironment;
  for (char** variable = environ; *variable; ++variable)
    environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, aOutput.c_str(), O_WRONLY | O_CREAT, 0600);
  // Actions run in order, so descriptor 1 is already the output file when 2 becomes its copy.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int error = posix_spawn(&fPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    throw std::runtime_error("cannot start " + aProgram.string());
}

TChild::~TChild() {
  if (fPid <= 0)
    return;
  kill(fPid, SIGTERM);
  waitpid(fPid, nullptr, 0);
}

void TChild::Wait() {
  waitpid(fPid, nullptr, 0);
  // Keeps the destructor from signalling an id that the system may have given to another process.
  fPid = -1;
}

std::chrono::microseconds ProcessCpuTime(pid_t aPid) {
  std::ifstream stat("/proc/" + std::to_string(aPid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold blanks; the fields after it are plain numbers.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) // the state is field 3, utime field 14, stime field 15
    fields >> field;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  // At 100 ticks a second, 3 user and 4 system ticks give 7 * 1000000 / 100 = 70000 microseconds;
  // dividing first would lose precision.
  return std::chrono::microseconds((user + system) * 1000000 / sysconf(_SC_CLK_TCK));
}

} // namespace quillet::bench
