/*
 * Drives the shared print stack through its script and observes it in two ways: by counting files
 * in the spool folder and by asking the scheduler for job ids. Both counts are relative, so a test
 * notes a mark first, prints, and then compares. A PrintStackTurn held around these steps keeps
 * other processes' jobs out of the difference.
 */
#include "support/print_stack.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillet::test {
namespace {

const std::filesystem::path kRunDir = "/run/quillet-print-stack";

// Passes the run folder and this process's id to the script, and merges its error output into the
// returned text so that a failure can be reported in full.
std::string RunScript(const std::string& aCommand) {
  const std::string line = std::string(QUILLET_SOURCE_DIR) + "/scripts/print-stack " + aCommand +
                           " " + kRunDir.string() + " " + std::to_string(getpid()) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  if (!pipe)
    throw std::runtime_error("cannot run " + line);
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()))
    output += buffer.data();
  // Releasing the pointer leaves the one pclose to this call, which needs the exit status; the
  // deleter then only covers an exception while reading.
  const int status = pclose(pipe.release());
  if (status != 0)
    throw std::runtime_error("print-stack " + aCommand + " failed:\n" + output);
  return output;
}

} // namespace

bool PrintStack::IsRoot() {
  return geteuid() == 0;
}

void PrintStack::Start() {
  RunScript("start");
}

void PrintStack::Stop() {
  RunScript("stop");
}

std::string PrintStack::Server() {
  return cupsServer();
}

std::filesystem::path PrintStack::SpoolDir() {
  return kRunDir / "spool";
}

std::size_t PrintStack::SpooledDocuments() {
  std::size_t count = 0;
  std::error_code error;
  // With the error code, a spool folder that cannot be opened gives an empty iteration and a count
  // of 0 instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(SpoolDir(), error))
    if (entry.path().extension() == ".pdf" || entry.path().extension() == ".pwg")
      ++count;
  return count;
}

// The comparison is strict: with aBefore 3 it takes a fourth document to succeed.
bool PrintStack::WaitForSpooled(std::size_t aBefore, std::chrono::milliseconds aTimeout) {
  const auto end = std::chrono::steady_clock::now() + aTimeout;
  while (std::chrono::steady_clock::now() < end) {
    if (SpooledDocuments() > aBefore)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {

// Asks for the jobs of all users in every state. A failed query returns a negative count, which
// skips the loop and looks like a queue without jobs.
std::vector<int> JobIds(const std::string& aQueue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, aQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<int> ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(jobs[i].id);
  cupsFreeJobs(count, jobs);
  return ids;
}

} // namespace

int PrintStack::LastJobId(const std::string& aQueue) {
  const auto ids = JobIds(aQueue);
  return ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
}

// With ids 4, 7 and 9 and the mark 7 the result is 1, since the marked job itself does not count.
int PrintStack::JobsSince(const std::string& aQueue, int aMark) {
  const auto ids = JobIds(aQueue);
  return static_cast<int>(
      std::count_if(ids.begin(), ids.end(), [aMark](int aId) { return aId > aMark; }));
}

RefusingQueue::RefusingQueue(std::string aQueue) : fQueue(std::move(aQueue)) {
  const std::string command = "cupsreject -r 'Testlauf' " + fQueue + " 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("cannot make the queue " + fQueue + " refuse jobs");
}

RefusingQueue::~RefusingQueue() {
  const std::string command = "cupsaccept " + fQueue + " 2>&1";
  // Only reports the failure, because an exception leaving a destructor would end the test
  // process.
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "cannot make the queue %s accept jobs again\n", fQueue.c_str());
}

PrintStackTurn::PrintStackTurn() {
  std::filesystem::create_directories(kRunDir);
  // Close-on-exec keeps programs started during the turn from inheriting the descriptor, which
  // would hold the lock beyond this object's life.
  fFd = ::open((kRunDir / "tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fFd < 0 || flock(fFd, LOCK_EX) != 0)
    throw std::runtime_error("cannot take the print stack's test lock");
}

PrintStackTurn::~PrintStackTurn() {
  if (fFd >= 0)
    ::close(fFd);
}

} // namespace quillet::test
