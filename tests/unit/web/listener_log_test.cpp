#include "web/listener_log.h"

#include "support/capturing_system_log.h"
#include "web/event_log.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

using quillet::platform::TConsole;
using quillet::test::TCapturingSystemLog;
using quillet::test::TSystemLogEntry;
using quillet::web::TEventLog;
using quillet::web::TListenerLog;

// Standard error into a string while it lives.
class TCapturedStandardError {
public:
  TCapturedStandardError() : fOld(std::cerr.rdbuf(fText.rdbuf())) {}
  ~TCapturedStandardError() { std::cerr.rdbuf(fOld); }
  TCapturedStandardError(const TCapturedStandardError&) = delete;
  TCapturedStandardError& operator=(const TCapturedStandardError&) = delete;
  std::string Text() const { return fText.str(); }

private:
  std::ostringstream fText;
  std::streambuf* fOld;
};

// The listener's lines are events while the web server is there; once its event log is gone (a
// reload between two servers) they go to standard error, escaped all the same.
TEST(ListenerLog, EventsWhileTheEventLogIsThereThenStandardError) {
  std::vector<TSystemLogEntry> entries;
  std::ostringstream console;
  TConsole out(console, false);
  TEventLog eventLog(false, std::make_unique<TCapturingSystemLog>(entries), out);
  TListenerLog log(eventLog);
  TCapturedStandardError standardError;

  log.Write("HTTP server, read: Bad\nfile descriptor");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Text, "Event 265 (Server Events): HTTP server, read: Bad\\nfile descriptor");
  EXPECT_EQ(console.str(), "HTTP server, read: Bad\\nfile descriptor\n");

  log.Detach();
  log.Write("HTTP server: out of\rfile descriptors");
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(standardError.Text(), "HTTP server: out of\\rfile descriptors\n");
}

} // namespace
