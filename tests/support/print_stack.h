#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace quillet::test {

// The local print stack of scripts/print-stack (system D-Bus, a virtual IPP printer that keeps
// its jobs, cupsd, the queues "Lager1" (default) and "Lager2" described as
// "Etikettendrucker Halle 2"). One stack serves every test process on the machine; each process
// registers itself while it prints.
class PrintStack {
public:
  static bool IsRoot();
  // Starts the stack (or joins the running one); throws with the script's output on failure.
  static void Start();
  // Leaves the stack; the last process to leave stops it.
  static void Stop();
  // The scheduler's address as libcups finds it here (CUPS_SERVER for a program that is to print
  // to the stack).
  static std::string Server();
  // Where the virtual printer keeps the documents it received.
  static std::filesystem::path SpoolDir();
  // Number of documents in the spool folder.
  static std::size_t SpooledDocuments();
  // Waits until the spool holds more than aBefore documents.
  static bool WaitForSpooled(std::size_t aBefore,
                             std::chrono::milliseconds aTimeout = std::chrono::seconds(15));
  // The newest job id the scheduler holds for a queue (0 for none): a mark to count from. Counting
  // all jobs would stall once the scheduler drops old finished jobs from its history (MaxJobs).
  static int LastJobId(const std::string& aQueue);
  // Jobs, finished or not, of a queue that came after the mark.
  static int JobsSince(const std::string& aQueue, int aMark);
};

// A queue that refuses every new job (cupsreject) while it lives, as a print server that is
// backed up or switched off for new jobs does; accepting again (cupsaccept) when it ends. Take
// it inside a PrintStackTurn.
class RefusingQueue {
public:
  explicit RefusingQueue(std::string aQueue);
  ~RefusingQueue();
  RefusingQueue(const RefusingQueue&) = delete;
  RefusingQueue& operator=(const RefusingQueue&) = delete;

private:
  std::string fQueue;
};

// Held by a test while it prints and counts jobs, so that the tests of other processes on the
// machine (which share the stack) print before or after it, never in between.
class PrintStackTurn {
public:
  PrintStackTurn();
  ~PrintStackTurn();
  PrintStackTurn(const PrintStackTurn&) = delete;
  PrintStackTurn& operator=(const PrintStackTurn&) = delete;

private:
  int fFd = -1;
};

} // namespace quillet::test
