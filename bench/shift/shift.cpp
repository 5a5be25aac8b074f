// A whole shift on one server: the real quillet and quillet-navsim on loopback, terminals that
// log in and step through the goods receipt (spoken prompts, a printed delivery note), requests
// without a cookie mixed in, generated files with a short lifetime. It measures and reports; it
// fails (exit code 1) only on errors and on broken promises of the server (a request that failed,
// a session file changed by requests without a cookie, a generated file older than its lifetime
// and one sweep interval), never on speed.
#include "support/http_client.h"
#include "support/navsim_process.h"
#include "support/print_stack.h"
#include "support/quillet_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The sessions a session file holds: its "[Session<N>]" sections.
long StoredSessions(const std::filesystem::path& aFile) {
  std::ifstream file(aFile);
  long count = 0;
  for (std::string line; std::getline(file, line);)
    count += line.rfind("[Session", 0) == 0 ? 1 : 0;
  return count;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillet::test;

struct TOptions {
  int Terminals = 200;
  std::chrono::seconds Duration{600};
  int LifetimeMinutes = 1;
  int StoredSessions = 10000; // logged-in sessions in the file before the start
  int CookielessRequests = 20000;
  std::chrono::milliseconds ThinkTime{2000};
  int PrintEvery = 10; // every n-th goods receipt of a terminal is booked and printed
};

struct TSample {
  Clock::time_point At;
  double Milliseconds;
  bool Printed; // the step booked and printed: it waits for the print system too
};

struct TTotals {
  std::atomic<long> Requests{0};
  std::atomic<long> Errors{0};
  std::mutex Lock;
  std::vector<TSample> Steps;
  std::vector<std::string> FirstErrors;

  void Error(const std::string& aWhat) {
    ++Errors;
    std::lock_guard lock(Lock);
    if (FirstErrors.size() < 10)
      FirstErrors.push_back(aWhat);
  }
};

std::string LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// A session file of aCount logged-in sessions, as a busy server leaves it.
void WriteStoredSessions(const fs::path& aFile, int aCount) {
  fs::create_directories(aFile.parent_path());
  fs::permissions(aFile.parent_path(), fs::perms::owner_all);
  fs::permissions(aFile.parent_path().parent_path(), fs::perms::owner_all);
  std::ostringstream text;
  const std::string now = LocalNow();
  text << "[Common]\r\nCount=" << aCount << "\r\n";
  for (int i = 0; i < aCount; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "{%08X-0000-4000-8000-%012X}", i, i);
    text << "\r\n[Session" << i << "]\r\nID=" << id << "\r\nCreatedAt=" << now
         << "\r\nUsername=LAGER\r\nPassword=HF+DDG4=\r\n";
  }
  std::ofstream(aFile, std::ios::binary) << text.str();
  fs::permissions(aFile, fs::perms::owner_read | fs::perms::owner_write);
}

// Milliseconds from the start of the program until it answers HTTP.
double StartAndTime(QuilletProcess& aServer) {
  const auto started = Clock::now();
  aServer.Start();
  for (;;) {
    try {
      HttpCall call;
      call.Url = aServer.Url("r/favicon.ico");
      call.TimeoutSeconds = 2;
      if (Http(call).Status == 200)
        break;
    } catch (const std::exception&) {
      if (Clock::now() - started > std::chrono::seconds(30))
        throw std::runtime_error("quillet did not start:\n" + aServer.Stdout() + aServer.Stderr());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

long RssKilobytes(pid_t aPid) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:"))
      return std::stol(line.substr(6));
  return -1;
}

double Percentile(std::vector<double> aValues, double aFraction) {
  if (aValues.empty())
    return 0;
  std::sort(aValues.begin(), aValues.end());
  const auto index = static_cast<std::size_t>(aFraction * static_cast<double>(aValues.size() - 1));
  return aValues[index];
}

// A terminal's browser: keeps the session cookie of the environment.
class TTerminal {
public:
  TTerminal(const QuilletProcess& aServer, TTotals& aTotals) : fServer(aServer), fTotals(aTotals) {}

  // One request; false (and an error counted) when it failed.
  bool Call(const std::string& aMethod, const std::string& aPath, const std::string& aForm,
            bool aStep, bool aCheckPage, bool aPrints = false) {
    HttpCall call;
    call.Method = aMethod;
    call.Url = fServer.Url(aPath.substr(1));
    call.Body = aForm;
    if (aMethod == "POST")
      call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
    if (!fCookie.empty())
      call.Headers.push_back("Cookie: session=" + fCookie);
    const auto started = Clock::now();
    ++fTotals.Requests;
    try {
      const HttpAnswer answer = Http(call);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      const std::string cookie = answer.Header("set-cookie");
      if (cookie.starts_with("session="))
        fCookie = cookie.substr(8, cookie.find(';') - 8);
      if (answer.Status != 200 && answer.Status != 302) {
        fTotals.Error(aPath + ": status " + std::to_string(answer.Status));
        return false;
      }
      if (aCheckPage && answer.Body.find("class=\"error\"") != std::string::npos) {
        fTotals.Error(aPath + ": error on the page");
        return false;
      }
      if (aStep) {
        std::lock_guard lock(fTotals.Lock);
        fTotals.Steps.push_back({started, ms, aPrints});
      }
      fLast = answer.Body;
      return true;
    } catch (const std::exception& e) {
      fTotals.Error(aPath + ": " + e.what());
      return false;
    }
  }

  const std::string& Last() const { return fLast; }

private:
  const QuilletProcess& fServer;
  TTotals& fTotals;
  std::string fCookie;
  std::string fLast;
};

struct TTempFolder {
  long Files = 0;
  long long Bytes = 0;
  double OldestGeneratedMinutes = 0;
};

TTempFolder ScanTemp(const fs::path& aFolder) {
  TTempFolder result;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(aFolder)) {
    if (!entry.is_regular_file())
      continue;
    ++result.Files;
    result.Bytes += static_cast<long long>(entry.file_size());
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Sessions-"))
      continue;
    const double age =
        std::chrono::duration<double, std::ratio<60>>(now - entry.last_write_time()).count();
    result.OldestGeneratedMinutes = std::max(result.OldestGeneratedMinutes, age);
  }
  return result;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::stoi(argv[i + 1]);
    if (name == "--terminals")
      options.Terminals = value;
    else if (name == "--seconds")
      options.Duration = std::chrono::seconds(value);
    else if (name == "--lifetime")
      options.LifetimeMinutes = value;
    else if (name == "--stored")
      options.StoredSessions = value;
    else if (name == "--cookieless")
      options.CookielessRequests = value;
    else if (name == "--think-ms")
      options.ThinkTime = std::chrono::milliseconds(value);
    else if (name == "--print-every")
      options.PrintEvery = value;
    else
      throw std::runtime_error("unknown option " + name);
  }
  return options;
}

int Run(const TOptions& aOptions) {
  const bool printing = PrintStack::IsRoot();
  if (printing)
    PrintStack::Start();
  // Tests of other processes count the print stack's jobs: they print before or after the shift.
  std::optional<PrintStackTurn> turn;
  if (printing)
    turn.emplace();
  NavSimProcess nav(fs::path(QUILLET_SOURCE_DIR) / "demo" / "navsim-scenario.json");

  QuilletOptions serverOptions;
  // Every simulated terminal connects from 127.0.0.1, where real ones each have an address.
  serverOptions.Ini =
      "EnvironmentCount=1\r\nMaxConnectionsPerAddress=1000\r\nGeneratedFileLifetime=" +
      std::to_string(aOptions.LifetimeMinutes) +
      "\r\n[Environment1]\r\nCode=Lager\r\nNAVWebserviceURI=" + nav.BaseURL() +
      "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
      "LoginType=UserPassword\r\n";
  serverOptions.Start = false;
  if (printing)
    serverOptions.Environment["CUPS_SERVER"] = PrintStack::Server();
  QuilletProcess server(serverOptions);
  const fs::path sessionFile = server.SessionPath("Lager");

  const double emptyStart = StartAndTime(server);
  server.Stop();
  WriteStoredSessions(sessionFile, aOptions.StoredSessions);
  const double storedStart = StartAndTime(server);
  const pid_t pid = server.Child().Pid();

  TTotals totals;
  std::vector<std::unique_ptr<TTerminal>> terminals;
  for (int i = 0; i < aOptions.Terminals; ++i) {
    terminals.push_back(std::make_unique<TTerminal>(server, totals));
    terminals.back()->Call("GET", "/Lager/", "", false, true);
    terminals.back()->Call("POST", "/Lager/", "user=LAGER&password=lager&login=", false, true);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2)); // the logins reach the file
  const auto sizeAfterLogins = fs::file_size(sessionFile);
  const long sessionsAfterLogins = StoredSessions(sessionFile);
  const long rssStart = RssKilobytes(pid);

  const auto started = Clock::now();
  const auto deadline = started + aOptions.Duration;
  std::vector<std::jthread> threads;
  for (int i = 0; i < aOptions.Terminals; ++i)
    threads.emplace_back([&, i] {
      TTerminal& terminal = *terminals[static_cast<std::size_t>(i)];
      // People take between half and one and a half times the think time, and each terminal
      // books in its own rounds: with fixed pauses all terminals would stay in step and every
      // one of them would print within the same two seconds of each minute.
      std::mt19937 random(static_cast<unsigned>(i));
      std::uniform_int_distribution<long> pause(aOptions.ThinkTime.count() / 2,
                                                aOptions.ThinkTime.count() * 3 / 2);
      const auto think = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      };
      std::this_thread::sleep_for(aOptions.ThinkTime * i / aOptions.Terminals);
      for (int round = 1 + i % aOptions.PrintEvery; Clock::now() < deadline; ++round) {
        const bool book = printing && round % aOptions.PrintEvery == 0;
        terminal.Call("GET", "/Lager/WE/", "", true, true);
        think();
        terminal.Call("POST", "/Lager/WE/", "beleg=B-1001&ok=", true, true);
        think();
        // Booking prints the delivery note; otherwise the terminal leaves the receipt.
        terminal.Call("POST", "/Lager/WE/", book ? "rest=12" : "system-show-apps=", true, book,
                      book);
        think();
      }
    });
  std::atomic<long> cookieless = 0;
  threads.emplace_back([&] {
    TTerminal stranger(server, totals);
    const auto pause = aOptions.Duration / std::max(1, aOptions.CookielessRequests);
    while (Clock::now() < deadline && cookieless < aOptions.CookielessRequests) {
      TTerminal fresh(server, totals); // no cookie, every time
      fresh.Call("GET", "/Lager/", "", false, true);
      ++cookieless;
      std::this_thread::sleep_for(pause);
    }
  });
  threads.clear(); // joins

  const auto sizeAtEnd = fs::file_size(sessionFile);
  const long sessionsAtEnd = StoredSessions(sessionFile);
  const long rssEnd = RssKilobytes(pid);
  const auto ended = Clock::now();
  const auto window = (ended - started) / 5;
  std::vector<double> first, last, firstPlain, lastPlain, firstPrinted, lastPrinted;
  for (const TSample& sample : totals.Steps) {
    if (sample.At < started + window) {
      first.push_back(sample.Milliseconds);
      (sample.Printed ? firstPrinted : firstPlain).push_back(sample.Milliseconds);
    } else if (sample.At >= ended - window) {
      last.push_back(sample.Milliseconds);
      (sample.Printed ? lastPrinted : lastPlain).push_back(sample.Milliseconds);
    }
  }
  const TTempFolder temp = ScanTemp(server.TempPath());
  const double allowedAge =
      aOptions.LifetimeMinutes + 1.0 + 0.25; // lifetime, interval, a sweep's time
  // Steps change what a stored session keeps (its page tokens); a request without a cookie must
  // not add a stored session.
  const bool sessionFileKept = sessionsAtEnd == sessionsAfterLogins;
  const bool sweptInTime = aOptions.Duration < std::chrono::minutes(aOptions.LifetimeMinutes + 1) ||
                           temp.OldestGeneratedMinutes <= allowedAge;

  server.Stop();
  nav.Stop();
  turn.reset();
  if (printing)
    PrintStack::Stop();

  std::printf("terminals %d, duration %lld s, lifetime %d min, printing %s\n", aOptions.Terminals,
              static_cast<long long>(aOptions.Duration.count()), aOptions.LifetimeMinutes,
              printing ? "on" : "off (needs root)");
  std::printf("start-up: %.0f ms empty, %.0f ms with %d stored sessions\n", emptyStart, storedStart,
              aOptions.StoredSessions);
  std::printf("requests %ld (without cookie %ld), errors %ld\n", totals.Requests.load(),
              cookieless.load(), totals.Errors.load());
  std::printf("RSS: %ld KB after the logins, %ld KB at the end\n", rssStart, rssEnd);
  std::printf("step latency at the start: p50 %.1f ms, p99 %.1f ms (%zu steps)\n",
              Percentile(first, 0.5), Percentile(first, 0.99), first.size());
  std::printf("step latency at the end:   p50 %.1f ms, p99 %.1f ms (%zu steps)\n",
              Percentile(last, 0.5), Percentile(last, 0.99), last.size());
  std::printf("without printing steps: p50 %.1f / %.1f ms, p99 %.1f / %.1f ms (start / end)\n",
              Percentile(firstPlain, 0.5), Percentile(lastPlain, 0.5), Percentile(firstPlain, 0.99),
              Percentile(lastPlain, 0.99));
  if (printing)
    std::printf("printing steps only:    p50 %.1f / %.1f ms, p99 %.1f / %.1f ms (start / end, "
                "%zu / %zu steps)\n",
                Percentile(firstPrinted, 0.5), Percentile(lastPrinted, 0.5),
                Percentile(firstPrinted, 0.99), Percentile(lastPrinted, 0.99), firstPrinted.size(),
                lastPrinted.size());
  std::printf("temporary folder: %ld files, %lld bytes; oldest generated file %.1f min\n",
              temp.Files, temp.Bytes, temp.OldestGeneratedMinutes);
  std::printf("session file: %llu bytes after the logins, %llu bytes at the end\n",
              static_cast<unsigned long long>(sizeAfterLogins),
              static_cast<unsigned long long>(sizeAtEnd));
  for (const std::string& error : totals.FirstErrors)
    std::printf("error: %s\n", error.c_str());
  if (!sessionFileKept)
    std::printf("FAILED: requests without a cookie added sessions to the session file\n");
  if (!sweptInTime)
    std::printf("FAILED: a generated file outlived its lifetime and a sweep interval\n");
  return totals.Errors == 0 && sessionFileKept && sweptInTime ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "quillet-shift: " << e.what() << std::endl;
    return 2;
  }
}
