// The quillet binary in console mode: banner, start-up events, start failures, how it ends.
#include "support/quillet_process.h"

#include "support/http_client.h"
#include "support/network.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {
namespace {

// The expected output is built from the process's own paths, since each process has temporary
// folders of its own. Failures that are reported before the "Temporary path" line cannot use this
// header; their tests spell out the shorter banner themselves.
std::string Header(const QuilletProcess& aProcess) {
  return "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\n"
         "Configuration file \"" +
         (aProcess.DataPath() / "quillet.ini").string() +
         "\" is used.\n"
         "Temporary path \"" +
         aProcess.TempPath().string() + "/\" is used.\n";
}

// The console echo of event 258, which puts a failed start into the system log.
std::string StartFailed(const std::string& aReason) {
  // The reason stands in quotes here. The tests of failed starts expect it a second time right
  // after this line, bare, as the message for the person at the console.
  return "Failed to start the Web server: \"" + aReason + "\"\n";
}

TEST(Startup, BannerEventsAndEnter) {
  QuilletProcess quillet("EnvironmentCount=2\r\n" + EnvironmentSection(1, "Lager") +
                         EnvironmentSection(2, "Versand"));
  // ASSERT rather than EXPECT: without the prompt the output may still be incomplete, and the
  // comparisons below would only add confusing failures.
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
  EXPECT_EQ(quillet.Stdout(), Header(quillet) + "It is listening to requests under \n  " +
                                  quillet.Url("Lager/") + "\n  " + quillet.Url("Versand/") +
                                  ".\n\nPress [Enter] to quit\n");
  EXPECT_EQ(HttpGet(quillet.Url("info/")).Status, 200);
  EXPECT_EQ(quillet.Quit(), 0);
  // Quit() has waited for the exit code, so nothing may answer on the port any more.
  EXPECT_FALSE(WaitForPort(quillet.Port(), std::chrono::milliseconds(200)));
}

// Without environments the base URL stands in the sentence itself instead of in a list below it.
// The text ends with a single line break, so the caller adds the blank line before the prompt.
std::string NoEnvironment(const QuilletProcess& aProcess) {
  return "It is listening to requests under " + aProcess.BaseURL() +
         " (no environment is configured: add an [Environment<N>] section with Code, "
         "NAVWebserviceURI, NAVWebserviceName and NAVDefaultCompanyName to \"" +
         (aProcess.DataPath() / "quillet.ini").string() + "\" and count it in EnvironmentCount).\n";
}

TEST(Startup, NoEnvironmentSaysWhereToAddOne) {
  QuilletProcess quillet("");
  ASSERT_TRUE(quillet.WaitForPrompt());
  EXPECT_EQ(quillet.Stdout(),
            Header(quillet) + NoEnvironment(quillet) + "\nPress [Enter] to quit\n");
}

// The first start of an installation: the configuration file comes from the template beside the
// program, or, without one, every setting takes its default; the banner says which.
TEST(Startup, TheBannerSaysWhereTheConfigurationCameFrom) {
  for (const bool withTemplate : {true, false}) {
    // A folder for each pass: the template written in the first pass must not be found in the
    // second.
    const TempDir install;
    // The template is looked for beside the program, so the program itself is copied to a folder
    // where the test decides whether there is one.
    std::filesystem::copy_file(std::filesystem::path(QUILLET_BIN_DIR) / "quillet",
                               install.Path() / "quillet");
    const std::uint16_t port = FreePort();
    if (withTemplate) {
      // The stream is a temporary object: it is flushed and closed at the end of this statement,
      // so the file is complete before the process starts.
      std::ofstream(install.Path() / "quillet.ini")
          << "[Common]\r\nPort=" << port << "\r\nServername=127.0.0.1\r\n";
    }
    QuilletOptions options;
    // A configuration file already in the data folder would simply be used, and neither of the two
    // sentences expected below would appear.
    options.WriteConfiguration = false;
    options.Program = install.Path() / "quillet";
    QuilletProcess quillet(options);
    ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stderr();
    const std::string file = (quillet.DataPath() / "quillet.ini").string();
    const std::string templateFile = (install.Path() / "quillet.ini").string();
    const std::string expected =
        withTemplate
            ? "Configuration file \"" + file + "\" is used, copied from the template \"" +
                  templateFile + "\".\n"
            : "Configuration file \"" + file + "\" does not exist and there is no " +
                  "template \"" + templateFile + "\" to copy: every setting takes its default.\n";
    EXPECT_NE(quillet.Stdout().find("\n\n" + expected), std::string::npos) << quillet.Stdout();
    // The template has to be really copied to the data folder; without one, the start must not
    // leave a file there either.
    EXPECT_EQ(std::filesystem::exists(file), withTemplate);
    EXPECT_EQ(quillet.Quit(), 0);
  }
}

TEST(Startup, DuplicateAndBuiltInCodesFailTheStart) {
  // Pairs collide with each other, by letter case, by accent ("Lager-Süd" and "lager-sud") or by
  // being equal. Single codes collide with a built-in page, again in whatever letter case.
  const std::vector<std::vector<std::string>> cases = {
      {"Lager", "LAGER"}, {"Lager-Süd", "lager-sud"}, {"r"},       {"T"},     {"Info"},
      {"Setup"},          {"Lager", "Lager"},         {"Metrics"}, {"ADMIN"}, {"health"},
      {"Health"},
  };
  for (const auto& codes : cases) {
    // The count follows the list: {"Lager", "LAGER"} gives EnvironmentCount=2 with the sections 1
    // and 2, {"r"} gives 1 with section 1. A count that is too low would leave the second code of
    // a pair unread.
    std::string ini = "EnvironmentCount=" + std::to_string(codes.size()) + "\r\n";
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ini += EnvironmentSection(static_cast<int>(i + 1), codes[i]);
    }
    QuilletProcess quillet(ini);
    ASSERT_TRUE(quillet.WaitForPrompt()) << codes[0];
    // The failure names the code the administrator has to change; it is written to the system
    // log (shown by its console echo) and in light red, then the prompt; the process keeps
    // waiting for Enter.
    const std::string failure =
        "Duplicates not allowed: the environment code \"" + codes[0] +
        "\" is given twice or is the name of a built-in page (r, t, setup, info, metrics, admin, "
        "health); codes ignore letter case and accents";
    // For a pair the message quotes the first code as it was written, for example "Lager-Süd" and
    // not "lager-sud". As the whole output is compared, no address may be announced as listening.
    EXPECT_EQ(quillet.Stdout(),
              Header(quillet) + StartFailed(failure) + failure + "\n\nPress [Enter] to quit\n")
        << codes[0];
    EXPECT_FALSE(WaitForPort(quillet.Port(), std::chrono::milliseconds(100)));
    // This has to be asked before Quit(), which ends the process. A failed start still ends with
    // exit code 0 once Enter is pressed.
    EXPECT_TRUE(quillet.Child().Running());
    EXPECT_EQ(quillet.Quit(), 0);
  }
}

// Servername is the host of every generated URL; what else it holds would break each redirect.
TEST(Startup, AServernameThatIsNoHostNameFailsTheStart) {
  // Builds the process object without starting it, because the file needs the port that the object
  // has chosen and must exist before the start. The process is handed back on the heap so that it
  // outlives the lambda.
  auto started = [](const std::string& aName) {
    QuilletOptions options;
    options.WriteConfiguration = false;
    options.Start = false;
    auto quillet = std::make_unique<QuilletProcess>(options);
    // An output stream creates a file but no folders, so the data folder has to be there first.
    std::filesystem::create_directories(quillet->DataPath());
    std::ofstream(quillet->DataPath() / "quillet.ini")
        << "[Common]\r\nPort=" << quillet->Port() << "\r\nServername=" << aName << "\r\n";
    quillet->Start();
    return quillet;
  };
  // Each name breaks the rule in its own way: a scheme, a port, an IPv6 address without brackets,
  // a path and a space.
  for (const std::string name :
       {"http://lager", "lager:8082", "fd00::5", "lager/Lager", "la ger"}) {
    const auto quillet = started(name);
    ASSERT_TRUE(quillet->WaitForPrompt()) << name;
    const std::string failure = "Servername \"" + name +
                                "\" is no host name: write the name or address alone (an IPv6 "
                                "address in brackets); the port comes from Port";
    // There is no "Temporary path" line here: the name is refused before that line is written.
    EXPECT_EQ(quillet->Stdout(),
              "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\nConfiguration file \"" +
                  (quillet->DataPath() / "quillet.ini").string() + "\" is used.\n" +
                  StartFailed(failure) + failure + "\n\nPress [Enter] to quit\n")
        << name;
    EXPECT_EQ(quillet->Quit(), 0);
  }
  // An empty value has a message of its own, because leaving the key out is allowed and means
  // something else.
  const auto empty = started("");
  ASSERT_TRUE(empty->WaitForPrompt());
  EXPECT_NE(empty->Stdout().find(StartFailed(
                "Servername is empty: write the host name the terminals reach this server by "
                "(without the key, this computer's name is taken)")),
            std::string::npos)
      << empty->Stdout();
  EXPECT_EQ(empty->Quit(), 0);
  // An IPv6 address in brackets is a host.
  const auto quillet = started("[::1]");
  ASSERT_TRUE(quillet->WaitForPrompt());
  // The space after the slash belongs to the sentence about the missing environments that follows.
  // It shows that the URL ends there, with the brackets kept and the port behind them.
  EXPECT_NE(quillet->Stdout().find("It is listening to requests under http://[::1]:" +
                                   std::to_string(quillet->Port()) + "/ "),
            std::string::npos)
      << quillet->Stdout();
  EXPECT_EQ(quillet->Quit(), 0);
}

// A code is the first path segment of the environment's URLs.
TEST(Startup, CodesThatEndAPathSegmentFailTheStart) {
  // The text begins with the quote that closes the offending character: for "Lager?" the message
  // reads: holds "?", which ends the first path segment. The cases therefore supply only the
  // opening quote and the character.
  const std::string ends = "\", which ends the first path segment of a URL: no terminal could "
                           "reach the environment";
  const std::string removed =
      " is a path segment that browsers remove from a URL: no terminal could reach the "
      "environment";
  const struct {
    std::string Code;
    std::string Failure;
  } cases[] = {
      {"Lager/Ost", "The environment code \"Lager/Ost\" holds \"/" + ends},
      {"Lager\\Ost", "The environment code \"Lager\\Ost\" holds \"\\" + ends},
      {"Lager?", "The environment code \"Lager?\" holds \"?" + ends},
      {"Lager#2", "The environment code \"Lager#2\" holds \"#" + ends},
      {"..", "The environment code \"..\"" + removed},
      {".", "The environment code \".\"" + removed},
  };
  for (const auto& c : cases) {
    // The first environment is valid, although its code holds a space. The failure must come from
    // the second one, which also shows that the check does not stop at the first section.
    QuilletProcess quillet("EnvironmentCount=2\r\n" + EnvironmentSection(1, "Lager Nord") +
                           EnvironmentSection(2, c.Code));
    ASSERT_TRUE(quillet.WaitForPrompt()) << c.Code;
    // Header() fits here because codes are checked after the temporary path has been announced,
    // unlike Servername and the ports.
    EXPECT_EQ(quillet.Stdout(),
              Header(quillet) + StartFailed(c.Failure) + c.Failure + "\n\nPress [Enter] to quit\n")
        << c.Code;
    EXPECT_EQ(quillet.Quit(), 0);
  }
}

// A port whose low 16 bits are 0 would listen on a port the system picks, while every generated
// URL names port 0; HTTPS on the HTTP port would fail as if another program held the port.
TEST(Startup, PortsThatCannotServeFailTheStart) {
  const std::string zero =
      " names no port: the listener takes the low 16 bits of the value, which are 0 here";
  const std::string files = "CertificateFile=x.pem\r\nPrivateKeyFile=x.key\r\n";
  // An empty Port keeps the free port of the process. 65536 is 0x10000, so its low 16 bits are 0;
  // the hexadecimal spelling is reported in decimal. 0xB813 is 47123, so the last case must be
  // recognised as the same port although the two are written differently.
  const struct {
    std::string Port;
    std::string Ini;
    std::string Failure;
  } cases[] = {
      {"0", "", "Port=0" + zero},
      {"65536", "", "Port=65536" + zero},
      {"0x10000", "", "Port=65536" + zero},
      {"", "HTTPSPort=65536\r\n" + files, "HTTPSPort=65536" + zero},
      {"47123", "HTTPSPort=0xB813\r\n" + files,
       "HTTPSPort and Port are both 47123: HTTPS needs a port of its own"},
  };
  for (const auto& c : cases) {
    QuilletProcess quillet(c.Ini, c.Port);
    ASSERT_TRUE(quillet.WaitForPrompt()) << c.Failure;
    EXPECT_EQ(quillet.Stdout(),
              "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\nConfiguration file \"" +
                  (quillet.DataPath() / "quillet.ini").string() + "\" is used.\n" +
                  StartFailed(c.Failure) + c.Failure + "\n\nPress [Enter] to quit\n")
        << c.Failure;
    EXPECT_EQ(quillet.Quit(), 0);
  }
}

TEST(Startup, ATemporaryFolderThatCannotBeMadeFailsTheStartInTheLog) {
  QuilletOptions options;
  options.Start = false;
  QuilletProcess quillet(options);
  // A file where the company's folder of the temporary folder belongs.
  std::ofstream(quillet.TempPath().parent_path()) << "in the way";
  // Started only now, when the file is already in the way.
  quillet.Start();
  ASSERT_TRUE(quillet.WaitForPrompt());
  // TempPath() has no trailing slash, so parent_path() is the folder one level up. The message
  // names that level, where the obstacle is, and not the full temporary path.
  const std::string failure = "The temporary folder \"" +
                              quillet.TempPath().parent_path().string() +
                              "\" is not a folder (a link or a file is in its place)";
  EXPECT_EQ(quillet.Stdout(),
            "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\nConfiguration file \"" +
                (quillet.DataPath() / "quillet.ini").string() + "\" is used.\n" +
                StartFailed(failure) + failure + "\n\nPress [Enter] to quit\n");
  EXPECT_FALSE(WaitForPort(quillet.Port(), std::chrono::milliseconds(100)));
  EXPECT_EQ(quillet.Quit(), 0);
}

TEST(Startup, AnAdminAddressThatIsNoneFailsTheStart) {
  // The first entry is valid; the message has to pick out the second, without the space that
  // follows the comma.
  QuilletProcess quillet("AdminAddresses=127.0.0.1, lager-pc\r\n");
  ASSERT_TRUE(quillet.WaitForPrompt());
  const std::string failure =
      "AdminAddresses: \"lager-pc\" is neither an address nor an address range";
  EXPECT_EQ(quillet.Stdout(),
            Header(quillet) + StartFailed(failure) + failure + "\n\nPress [Enter] to quit\n");
  EXPECT_FALSE(WaitForPort(quillet.Port(), std::chrono::milliseconds(100)));
  EXPECT_EQ(quillet.Quit(), 0);
}

TEST(Startup, UnreadableConfigurationIsReported) {
  // The callback runs after the configuration was written and before the process starts. A folder
  // in place of the file makes reading fail for every user, whereas removed permissions would not
  // stop root.
  QuilletProcess quillet("", {}, [](const std::filesystem::path& aDataPath) {
    std::filesystem::remove(aDataPath / "quillet.ini");
    std::filesystem::create_directory(aDataPath / "quillet.ini");
  });
  ASSERT_TRUE(quillet.WaitForPrompt());
  const std::string file = (quillet.DataPath() / "quillet.ini").string();
  const std::string message = "The file \"" + file + "\" cannot be read: Is a directory";
  // The banner has neither an "is used" line nor the echo of a failed start. The message appears
  // twice: quoted in the error line, then alone before the prompt.
  EXPECT_EQ(quillet.Stdout(), "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\n"
                              "Error using the configuration file \"" +
                                  file + "\": \"" + message + "\".\n" + message +
                                  "\n\nPress [Enter] to quit\n");
  EXPECT_EQ(quillet.Quit(), 0);
}

TEST(Startup, IncompleteMissingAndUncountedSectionsAreSkipped) {
  // Only section 4 is complete and counted. Section 1 has an empty company name, 2 is empty, 3
  // lacks the service and company names, and 5 lies beyond the count of 4. Section 3 stands last
  // in the file, so the number decides and not the position.
  QuilletProcess quillet("EnvironmentCount=4\r\n"
                         "[Environment1]\r\nCode=Eins\r\nNAVWebserviceURI=http://127.0.0.1:1/\r\n"
                         "NAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=\r\n"
                         "[Environment2]\r\n" +
                         EnvironmentSection(4, "Vier") + EnvironmentSection(5, "Fuenf") +
                         "[Environment3]\r\nCode=Drei\r\nNAVWebserviceURI=http://127.0.0.1:1/\r\n");
  ASSERT_TRUE(quillet.WaitForPrompt());
  EXPECT_NE(quillet.Stdout().find("It is listening to requests under \n  " + quillet.Url("Vier/") +
                                  ".\n"),
            std::string::npos)
      << quillet.Stdout();
  const auto info = HttpGet(quillet.Url("info/"));
  EXPECT_EQ(info.Body.find("Eins"), std::string::npos);
  EXPECT_EQ(info.Body.find("Drei"), std::string::npos);
  EXPECT_EQ(info.Body.find("Fuenf"), std::string::npos);
  // Unregistered codes are unknown environments: the default page.
  EXPECT_NE(HttpGet(quillet.Url("Eins/")).Body.find("This is the default page"), std::string::npos);
}

TEST(Startup, HexadecimalPort) {
  char hex[16];
  const auto port = FreePort();
  // 47123 becomes "0xB813". The longest text, "0xFFFF", takes seven characters with its
  // terminator, so the buffer is ample.
  std::snprintf(hex, sizeof hex, "0x%X", port);
  QuilletProcess quillet("", hex);
  ASSERT_TRUE(quillet.WaitForPrompt());
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // The redirect to the address with the slash must name the port in decimal, however the
  // configuration writes it.
  EXPECT_EQ(HttpGet(url + "info").Header("location"), url + "info/");
}

// The soft limit of open files is raised to the hard one; only a hard limit too low for
// MaxConnections lowers the cap, and says so.
TEST(Startup, TheOpenFileLimitIsRaisedOrTheConnectionCapLowered) {
  // The limits are given as soft:hard. 1024:8192 leaves room to raise the soft limit, so nothing
  // is reported; with 1024:1024 there is nothing to raise, and the cap drops from 1000 to 240.
  const struct {
    const char* Limit;
    const char* Event;
  } cases[] = {
      {"--nofile=1024:8192", ""},
      {"--nofile=1024:1024", "The open-file limit 1024 allows 240 concurrent connections; "
                             "MaxConnections 1000 is lowered to that.\n"},
  };
  for (const auto& c : cases) {
    QuilletOptions options;
    // This must come before Program is replaced: it passes the path of the quillet binary to
    // prlimit, which sets the limits and then runs that binary. In the other order prlimit would
    // be told to run itself.
    options.Arguments = {c.Limit, options.Program.string()};
    options.Program = "/usr/bin/prlimit";
    QuilletProcess quillet(options);
    ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout() << quillet.Stderr();
    const std::string out = quillet.Stdout();
    // Both sides are truth values: the output is silent about the limit exactly when the case
    // expects no event.
    EXPECT_EQ(out.find("open-file limit") == std::string::npos, std::string(c.Event).empty())
        << c.Limit << ": " << out;
    // An empty text is found in every string, so searching for it would prove nothing.
    if (*c.Event != '\0') {
      EXPECT_NE(out.find(c.Event), std::string::npos) << out;
    }
  }
}

// Quillet speaks into files only. The speech engine starts with the first environment that
// speaks and opens no audio device: a sound system's client would write below the home folder
// and complain on the console.
TEST(Startup, TheSpeechEngineOpensNoAudioDevice) {
  const TempDir home;
  QuilletOptions options;
  options.Ini = "EnvironmentCount=1\r\n" + EnvironmentSection(1, "Lager", "AudioOnSpeech=1\r\n");
  // All three locations point into the empty folder, so whatever a sound client writes to them
  // shows up below.
  options.Environment = {{"HOME", home.Path().string()},
                         {"XDG_CONFIG_HOME", (home.Path() / "config").string()},
                         {"XDG_RUNTIME_DIR", (home.Path() / "run").string()}};
  QuilletProcess quillet(options);
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stderr();
  // If the speaking environment were not registered, the speech engine would have no reason to
  // start, and an empty home folder would prove nothing.
  ASSERT_NE(quillet.Stdout().find(quillet.Url("Lager/")), std::string::npos) << quillet.Stdout();
  EXPECT_EQ(quillet.Quit(), 0);
  // Looked at after the process has ended, so files written on the way out count as well. The
  // paths are collected as text so that a failure lists them.
  std::string written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
    written += entry.path().string() + "\n";
  }
  EXPECT_EQ(written, "");
  EXPECT_EQ(quillet.Stderr(), "");
}

TEST(Startup, PortInUseIsReportedAndTheProcessWaits) {
  QuilletProcess first("");
  ASSERT_TRUE(first.WaitForPrompt());
  // The second process has folders of its own and shares only the port with the first, so the port
  // alone can be the cause of the failure.
  QuilletProcess second("", std::to_string(first.Port()));
  ASSERT_TRUE(second.WaitForPrompt());
  const auto out = second.Stdout();
  const auto failure = out.find("Failed to start the Web server: \"");
  ASSERT_NE(failure, std::string::npos) << out;
  EXPECT_EQ(out.find("It is listening"), std::string::npos);
  // The search begins at the failure, so the prompt has to come after it.
  EXPECT_NE(out.find("\n\nPress [Enter] to quit\n", failure), std::string::npos);
  EXPECT_TRUE(second.Child().Running());
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(HttpGet(first.Url("info/")).Status, 200);
}

TEST(Startup, EndOfInputKeepsServingSignalsEndTheRun) {
  for (const int signal : {SIGTERM, SIGINT}) {
    QuilletProcess quillet("");
    ASSERT_TRUE(quillet.WaitForPrompt());
    quillet.Child().CloseStdin();
    // Gives the process time to notice the end of its input. Without the pause, the check could
    // pass before a wrongly ending process has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(quillet.Child().Running());
    EXPECT_EQ(HttpGet(quillet.Url("info/")).Status, 200);
    quillet.Child().Signal(signal);
    // Exit code 0 means that the signal led to an orderly end.
    EXPECT_EQ(quillet.Child().Wait(), 0);
  }
}

TEST(Startup, OtherInputDoesNotEndTheRun) {
  QuilletProcess quillet("");
  ASSERT_TRUE(quillet.WaitForPrompt());
  // There is no line break, so Enter has not been pressed yet. Quit() then completes the line,
  // which ends the run although other characters stand before the Enter.
  quillet.Child().WriteStdin("abc");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(quillet.Child().Running());
  EXPECT_EQ(quillet.Quit(), 0);
}

} // namespace
} // namespace quillet::test
