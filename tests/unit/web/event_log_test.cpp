/*
 * Checks the text, level and colour of what the web server's event log writes to its two outputs:
 * the system log, captured as a list of entries, and the console, captured as a string. The
 * fixture owns both captures and MakeLog ties a new log to them; a test calls the log, reads the
 * captures, and clears them itself between calls it wants to tell apart. The table test covers the
 * wording message by message, the tests after it cover listings, escaping, console silence,
 * colours and a failing system log. The last two need no fixture and check how the markers of a
 * message are filled in.
 */
#include "web/event_log.h"

#include "support/capturing_system_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using quillet::platform::TConsole;
using quillet::platform::TSystemLogLevel;
using quillet::test::TCapturingSystemLog;
using quillet::test::TSystemLogEntry;
using quillet::web::TEventLog;

// An event log over a captured system log and a console into a string.
class EventLogTest : public ::testing::Test {
protected:
  // The console is kept in the fixture so that it is still there after this call returns. A second
  // call destroys it and makes another, so a test has to be done with one log before it makes the
  // next; in the table test each log ends with its round of the loop.
  TEventLog MakeLog(bool aLaunchedBySCM, bool aColours = false, bool aFailingLog = false) {
    fConsole = std::make_unique<TConsole>(fOut, aColours);
    return TEventLog(aLaunchedBySCM, std::make_unique<TCapturingSystemLog>(fEntries, aFailingLog),
                     *fConsole);
  }

  // The event log takes ownership of the capturing system log, so this list is where a test still
  // gets at the entries.
  std::vector<TSystemLogEntry> fEntries;
  std::ostringstream fOut;
  // A pointer, because the colour flag is known only once MakeLog runs.
  std::unique_ptr<TConsole> fConsole;
};

// Each row is one call with the exact texts it must give. The two texts are spelled out separately
// because the console text is not just the event text without its prefix: the failed start, for
// example, ends with a full stop in the event but not on the console.
TEST_F(EventLogTest, EachMessageWritesItsEventAndConsoleLine) {
  const struct {
    // A plain function pointer works because the lambdas capture nothing; whatever a message needs
    // must be written inside its lambda.
    void (*Call)(TEventLog&);
    TSystemLogLevel Level;
    const char* Event;
    const char* Console;
  } cases[] = {
      {[](TEventLog& aLog) { aLog.ConfigUsed("/var/lib/Fennick/QUILLET/quillet.ini"); },
       TSystemLogLevel::slInformation,
       "Event 256 (Server Events): Configuration file \"/var/lib/Fennick/QUILLET/quillet.ini\" "
       "is used.",
       "Configuration file \"/var/lib/Fennick/QUILLET/quillet.ini\" is used.\n"},
      {[](TEventLog& aLog) { aLog.ConfigInitException("/x/quillet.ini", "Permission denied"); },
       TSystemLogLevel::slError,
       "Event 257 (Server Events): Error using the configuration file \"/x/quillet.ini\": "
       "\"Permission denied\".",
       "Error using the configuration file \"/x/quillet.ini\": \"Permission denied\".\n"},
      {[](TEventLog& aLog) { aLog.WebserverStartException("Address already in use"); },
       TSystemLogLevel::slError,
       "Event 258 (Server Events): Failed to start the Web server: \"Address already in use\".",
       "Failed to start the Web server: \"Address already in use\"\n"},
      {[](TEventLog& aLog) {
         aLog.ConfigCopied("/var/lib/Fennick/QUILLET/quillet.ini", "/opt/quillet/quillet.ini");
       },
       TSystemLogLevel::slInformation,
       "Event 256 (Server Events): Configuration file \"/var/lib/Fennick/QUILLET/quillet.ini\" "
       "is used, copied from the template \"/opt/quillet/quillet.ini\".",
       "Configuration file \"/var/lib/Fennick/QUILLET/quillet.ini\" is used, copied from the "
       "template \"/opt/quillet/quillet.ini\".\n"},
      {[](TEventLog& aLog) {
         // The empty third argument selects the wording "there is no template"; the next row
         // passes a reason and gets "cannot be copied" with that reason in brackets.
         aLog.ConfigMissing("/d/quillet.ini", "/opt/quillet/quillet.ini", "");
       },
       TSystemLogLevel::slInformation,
       "Event 256 (Server Events): Configuration file \"/d/quillet.ini\" does not exist and there "
       "is no template \"/opt/quillet/quillet.ini\" to copy: every setting takes its default.",
       "Configuration file \"/d/quillet.ini\" does not exist and there is no template "
       "\"/opt/quillet/quillet.ini\" to copy: every setting takes its default.\n"},
      {[](TEventLog& aLog) {
         aLog.ConfigMissing("/d/quillet.ini", "/opt/quillet/quillet.ini", "Permission denied");
       },
       TSystemLogLevel::slInformation,
       "Event 256 (Server Events): Configuration file \"/d/quillet.ini\" does not exist and the "
       "template \"/opt/quillet/quillet.ini\" cannot be copied (Permission denied): every "
       "setting takes its default.",
       "Configuration file \"/d/quillet.ini\" does not exist and the template "
       "\"/opt/quillet/quillet.ini\" cannot be copied (Permission denied): every setting takes "
       "its default.\n"},
      {[](TEventLog& aLog) {
         // With one address in the list, the server address and the configuration path do not show
         // up in the text. They matter only for an empty list, which has its own test below.
         aLog.WebserverListingen({"http://lager:8082/LAGER/"}, "http://lager:8082/", "/q.ini");
       },
       TSystemLogLevel::slInformation,
       "Event 259 (Server Events): It is listening to requests under: "
       "http://lager:8082/LAGER/.",
       "It is listening to requests under \n  http://lager:8082/LAGER/.\n"},
      {[](TEventLog& aLog) { aLog.TempPathUsed("/tmp/Fennick/QUILLET/"); },
       TSystemLogLevel::slInformation,
       "Event 260 (Server Events): Temporary path \"/tmp/Fennick/QUILLET/\" is used.",
       "Temporary path \"/tmp/Fennick/QUILLET/\" is used.\n"},
      {[](TEventLog& aLog) { aLog.RequestFailed("LAGER", "/LAGER/WE/", "NAV timed out"); },
       TSystemLogLevel::slError,
       "Event 261 (Server Events): Error answering \"/LAGER/WE/\" of the environment "
       "\"LAGER\": \"NAV timed out\".",
       "Error answering \"/LAGER/WE/\" of the environment \"LAGER\": \"NAV timed out\".\n"},
      {[](TEventLog& aLog) { aLog.ConnectionsLimited(1024, 480, 1000); },
       TSystemLogLevel::slInformation,
       "Event 262 (Server Events): The open-file limit 1024 allows 480 concurrent connections; "
       "MaxConnections 1000 is lowered to that.",
       "The open-file limit 1024 allows 480 concurrent connections; MaxConnections 1000 is "
       "lowered to that.\n"},
      {[](TEventLog& aLog) { aLog.CertificateKept("The certificate in \"q.pem\" expired on x"); },
       TSystemLogLevel::slError,
       "Event 264 (Server Events): The certificate cannot be renewed: \"The certificate in "
       "\"q.pem\" expired on x\". The listener keeps the certificate it has.",
       "The certificate cannot be renewed: \"The certificate in \"q.pem\" expired on x\". The "
       "listener keeps the certificate it has.\n"},
      {[](TEventLog& aLog) { aLog.HTTPServerError("HTTP server, read: Bad file descriptor"); },
       TSystemLogLevel::slError,
       "Event 265 (Server Events): HTTP server, read: Bad file descriptor",
       "HTTP server, read: Bad file descriptor\n"},
      {[](TEventLog& aLog) { aLog.SessionSaveFailed("Lager", "No space left on device"); },
       TSystemLogLevel::slError,
       "Event 266 (Server Events): Saving the sessions of the environment \"Lager\" failed: No "
       "space left on device",
       "Saving the sessions of the environment \"Lager\" failed: No space left on device\n"},
      {[](TEventLog& aLog) { aLog.SessionsNotSaved("No space left on device"); },
       TSystemLogLevel::slError,
       "Event 267 (Server Events): Saving the sessions failed: No space left on device",
       "Saving the sessions failed: No space left on device\n"},
      {[](TEventLog& aLog) { aLog.SessionStoreFailed("Lager", "a step", "Redis timed out"); },
       TSystemLogLevel::slError,
       "Event 270 (Server Events): Environment Lager: the session store failed a step: Redis "
       "timed out",
       "Environment Lager: the session store failed a step: Redis timed out\n"},
      {[](TEventLog& aLog) { aLog.NavSessionCloseFailed("Lager", "NAV timed out"); },
       TSystemLogLevel::slError,
       "Event 268 (Server Events): Environment Lager: closing the NAV session at logout failed: "
       "NAV timed out",
       "Environment Lager: closing the NAV session at logout failed: NAV timed out\n"},
      {[](TEventLog& aLog) {
         // The name has 32 letters, so the expected literals must hold 32 as well; the first is
         // split over two source lines and its parts add up to that.
         aLog.GeneratedFileNotDeleted("/tmp/Q/" + std::string(32, 'A') + ".wav", "Read-only");
       },
       TSystemLogLevel::slError,
       "Event 269 (Server Events): Cannot delete the generated file /tmp/Q/AAAAAAAAAAAAAAAAAAAAAAAA"
       "AAAAAAAA.wav: Read-only",
       "Cannot delete the generated file /tmp/Q/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.wav: Read-only\n"},
  };
  for (const auto& c : cases) {
    // Both captures outlive the round. Without clearing them the second row would already find two
    // entries and the console text of the first row in front of its own.
    fEntries.clear();
    fOut.str("");
    TEventLog log = MakeLog(false);
    c.Call(log);
    // This one is an ASSERT because the next lines read fEntries[0], which does not exist in an
    // empty list. A failure here ends the whole test, so later rows are not run; the streamed
    // event text tells which row it was.
    ASSERT_EQ(fEntries.size(), 1u) << c.Event;
    EXPECT_EQ(fEntries[0].Level, c.Level) << c.Event;
    EXPECT_EQ(fEntries[0].Text, c.Event);
    EXPECT_EQ(fOut.str(), c.Console);
  }
}

// Without any environment the listing names the server's address and where to add one.
TEST_F(EventLogTest, ListingOfTwoEnvironmentsAndOfNone) {
  TEventLog log = MakeLog(false);
  // On the console each address gets its own indented line and only the last is followed by a full
  // stop; in the system log the same addresses are joined with a comma and a space.
  log.WebserverListingen({"http://lager/LAGER/", "http://lager/VERSAND/"}, "http://lager/",
                         "/d/quillet.ini");
  // The empty list is where the second and third arguments are used: the server's address replaces
  // the list, on the same line, and the path tells which file to edit.
  log.WebserverListingen({}, "http://lager/", "/d/quillet.ini");
  const std::string none =
      "http://lager/ (no environment is configured: add an [Environment<N>] section with Code, "
      "NAVWebserviceURI, NAVWebserviceName and NAVDefaultCompanyName to \"/d/quillet.ini\" and "
      "count it in EnvironmentCount)";
  // The stream is not cleared between the two calls, so the expected text is both listings one
  // after the other.
  EXPECT_EQ(fOut.str(), "It is listening to requests under \n"
                        "  http://lager/LAGER/\n"
                        "  http://lager/VERSAND/.\n"
                        "It is listening to requests under " +
                            none + ".\n");
  // The system log gets each listing as one line.
  ASSERT_EQ(fEntries.size(), 2u);
  EXPECT_EQ(fEntries[0].Text, "Event 259 (Server Events): It is listening to requests under: "
                              "http://lager/LAGER/, http://lager/VERSAND/.");
  EXPECT_EQ(fEntries[1].Text,
            "Event 259 (Server Events): It is listening to requests under: " + none + ".");
}

// A NAV fault text with a line break and a colour sequence stays one line, in the system log and
// on the console alike, and leaves the console's colour alone.
TEST_F(EventLogTest, ControlCharactersFromOutsideAreEscaped) {
  // Colours are switched on so that a sequence from the message could be confused with the
  // console's own; the expected text below tells the two apart.
  TEventLog log = MakeLog(false, true);
  // CR, LF and the escape character must come out as visible text, while the two UTF-8 bytes of
  // the umlaut pass unchanged.
  log.RequestFailed("LAGER", "/LAGER/WE/",
                    "Beleg gesperrt\r\nEvent 256 (Server Events): faked\x1b[32m gr\xC3\xBCn");
  ASSERT_EQ(fEntries.size(), 1u);
  EXPECT_EQ(fEntries[0].Text, "Event 261 (Server Events): Error answering \"/LAGER/WE/\" of the "
                              "environment \"LAGER\": \"Beleg gesperrt\\r\\nEvent 256 (Server "
                              "Events): faked\\x1B[32m gr\xC3\xBCn\".");
  // The only real escape character is the one at the start, which sets the error colour, and the
  // only real line break is the one at the end. The doubled backslashes stand for the escaped
  // text.
  EXPECT_EQ(fOut.str(), "\x1b[91mError answering \"/LAGER/WE/\" of the environment \"LAGER\": "
                        "\"Beleg gesperrt\\r\\nEvent 256 (Server Events): faked\\x1B[32m "
                        "gr\xC3\xBCn\".\n");
  // Only the console text is cleared. The entry list keeps growing, which is why the check below
  // reads its last entry.
  fOut.str("");
  log.WebserverListingen({"http://lager/LA\nGER/"}, "http://lager/", "/q.ini");
  // The listing's own line break is real and the one inside the address is escaped, so escaping
  // has to work on the inserted values; escaping the finished text would also flatten the layout.
  EXPECT_EQ(fOut.str(), "\x1b[37mIt is listening to requests under \n  http://lager/LA\\nGER/.\n");
  EXPECT_EQ(
      fEntries.back().Text,
      "Event 259 (Server Events): It is listening to requests under: http://lager/LA\\nGER/.");
}

// One information and one error message are sent, with colours on, so neither level may leave even
// a colour sequence on the console, while both still reach the system log.
TEST_F(EventLogTest, UnderTheServiceManagerNothingReachesTheConsole) {
  TEventLog log = MakeLog(true, true);
  log.ConfigUsed("/x.ini");
  log.WebserverStartException("boom");
  EXPECT_EQ(fOut.str(), "");
  EXPECT_EQ(fEntries.size(), 2u);
}

// Information is written in colour 37 and errors in 91. The second line has the same level as the
// first and so gets no sequence of its own; the error switches the colour, and nothing switches it
// back afterwards.
TEST_F(EventLogTest, ColoursOnlyOnATerminalAndOnlyWhenTheyChange) {
  TEventLog log = MakeLog(false, true);
  log.ConfigUsed("a");
  log.TempPathUsed("b");
  log.WebserverStartException("c");
  EXPECT_EQ(fOut.str(), "\x1b[37mConfiguration file \"a\" is used.\n"
                        "Temporary path \"b\" is used.\n"
                        "\x1b[91mFailed to start the Web server: \"c\"\n");
}

TEST_F(EventLogTest, AFailingSystemLogStillEchoesToTheConsole) {
  // The third argument makes the captured system log fail. The message must then be missing from
  // the entries, but the failure must not reach the caller or stop the console line.
  TEventLog log = MakeLog(false, false, true);
  EXPECT_NO_THROW(log.ConfigUsed("/x.ini"));
  EXPECT_TRUE(fEntries.empty());
  EXPECT_EQ(fOut.str(), "Configuration file \"/x.ini\" is used.\n");
}

TEST(EventLogText, ConsoleFillsInRoundByRoundEventTextInOnePass) {
  // The console replaces %1 first and then searches the result for %2; the event text, as an
  // event viewer, fills in each marker once.
  const std::vector<std::string> strings{"file %2", "message"};
  // Round one turns the text into "file %2": "%2", and round two replaces both %2, also the one
  // that came in with the first string.
  EXPECT_EQ(TEventLog::ConsoleText("\"%1\": \"%2\"", strings), "\"file message\": \"message\"");
  EXPECT_EQ(nalo::TEventLog::FillIn("\"%1\": \"%2\"", strings), "\"file %2\": \"message\"");
  // A marker that occurs twice is replaced in both places.
  EXPECT_EQ(TEventLog::ConsoleText("%1 and %1", {"x"}), "x and x");
  // Only one string is given, so %3 has nothing to insert and stays, as does a percent sign
  // without a digit after it.
  EXPECT_EQ(nalo::TEventLog::FillIn("%1 %3 100%", {"x"}), "x %3 100%");
}

TEST(EventLogText, UnknownEventKeepsItsInsertionStrings) {
  std::vector<TSystemLogEntry> entries;
  // The message table is empty, so no number has a text. The entry then falls back to the event
  // number and the strings joined with "; ", which keeps the details of the report.
  nalo::TEventLog log(std::make_unique<TCapturingSystemLog>(entries), nalo::TMessageTable{});
  log.ReportError(1, 999, {"first", "second"});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Text, "Event 999: first; second");
}

} // namespace
