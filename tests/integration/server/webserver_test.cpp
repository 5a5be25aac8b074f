// The web server in this process, with configured environments that echo what they receive.
#include "config/configuration.h"
#include "config/folders.h"
#include "env/environment.h"
#include "http/request.h"
#include "http/response.h"
#include "media/speech.h"
#include "nav/errors.h"
#include "support/http_client.h"
#include "support/network.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "web/webserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::web {
namespace {

using test::ReadFile;
using test::TempDir;

// Answers with what the web server handed over. The document "throw.html" raises a standard
// exception after setting a status and a header, "fault.html" a NAV fault; "throw-other.html"
// raises something else.
class TEchoEnvironment : public env::TEnvironment {
public:
  // The answer has one line for each item in a fixed order, so that a test can search for several
  // neighbouring lines as one string.
  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponse) override {
    if (aRequest.Document == "throw.html") {
      // Status, header and partial text are set before the exception so that a test can see what
      // survives it: the first two do, the text is replaced. The message holds a path that must
      // not reach the terminal.
      aResponse.SetResponseNo(409);
      aResponse.CustomHeaders.push_back("X-Test: kept");
      aResponse.ContentText = "partial";
      throw std::runtime_error("Cannot read \"/tmp/Fennick/QUILLET/x\"");
    }
    if (aRequest.Document == "fault.html") {
      // Markup, quotes and an ampersand in the fault text show whether it is escaped on its way to
      // the page.
      throw nav::TRemoteError("<b>NAV</b> says \"no\" & stops", "a:Fault");
    }
    if (aRequest.Document == "throw-other.html") {
      // An int is not derived from std::exception, so a handler for standard exceptions does not
      // catch it. It leaves ServerCommandGet and becomes the HTTP listener's 500.
      throw 42;
    }
    // Compares addresses: the request has to carry the very object that is executing it.
    std::string text = "Code=" + Code +
                       "\nEnvironment=" + (aRequest.Environment == this ? "this" : "other") +
                       "\nPath=";
    // The brackets make empty segments visible: "A%20x//" shows as [A%20x][].
    for (const auto& segment : aRequest.Path) {
      text += "[" + segment + "]";
    }
    text += "\nDocument=" + aRequest.Document + "\nParams=";
    for (const auto& param : aRequest.Params->Items()) {
      // A parameter without "=" is printed as its name alone, so a flag can be told from a
      // parameter with an empty value.
      text += "[" + param.Name + (param.Flag ? "" : "=" + param.Value) + "]";
    }
    text += "\nDevice=" + ToString(aRequest.UserAgent.Device) +
            "\nOS=" + ToString(aRequest.UserAgent.OS) + "\n";
    aResponse.ContentText = text;
  }
};

// The settings are ignored, yet the answers show the configured code: it is assigned to the
// environment after the factory has returned it.
std::unique_ptr<env::TEnvironment> EchoFactory(const env::TConfiguredEnvironmentSettings&) {
  return std::make_unique<TEchoEnvironment>();
}

// Runs the server inside the test process. Its folders are redirected through environment
// variables, which belong to the whole process, so two of these fixtures must not be alive at the
// same time.
class WebserverTest : public ::testing::Test {
protected:
  WebserverTest() : fPort(test::FreePort()) {
    // getenv returns null for an unset variable. The optional keeps that apart from one set to an
    // empty text, so the destructor can restore either state.
    if (const char* tmp = std::getenv("TMPDIR")) {
      fOldTmp = tmp;
    }
    // Both variables have to be set before Build(), which asks for the data path. The temporary
    // folders already exist here, as members are constructed before this body runs.
    setenv("QUILLET_COMMON_APPDATA", fAppData.Path().c_str(), 1);
    setenv("TMPDIR", fTmp.Path().c_str(), 1);
  }
  ~WebserverTest() override {
    // The server goes first, while the variables still name the folders it was built with. The
    // folders themselves are removed after this body, when the members are destroyed.
    fServer.reset();
    unsetenv("QUILLET_COMMON_APPDATA");
    if (fOldTmp) {
      setenv("TMPDIR", fOldTmp->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Writes the configuration (Port and Servername added) and builds the server.
  void Build(const std::string& aIni) {
    const std::filesystem::path dataPath = config::DataPath();
    std::filesystem::create_directories(dataPath);
    // The text of the test follows directly in [Common], so keys before its first section header
    // belong to that section. The stream closes at the end of the statement, before the server
    // reads the file.
    std::ofstream(dataPath / config::ConfigurationFileName())
        << "[Common]\nPort=" << fPort << "\nServername=quillet.test\n"
        << aIni;
    // The server is built but not started: no port is opened, and Get() calls it directly. The new
    // server is constructed before an earlier one is released, so a test that needs the old one
    // gone first resets fServer itself.
    fServer = std::make_unique<TWebserver>(false, EchoFactory);
  }

  // The page a terminal is shown for an error: the red paragraph.
  std::string ErrorPage(const std::string& aTarget) { return Get(aTarget).ContentText; }

  // Stands in for the HTTP listener: it splits the target, fills in the request and calls the
  // handler in the same thread. An exception that leaves the handler therefore reaches the test.
  http::TResponse Get(const std::string& aTarget, const std::string& aUserAgent = {}) {
    http::TRequest request;
    request.Method = "GET";
    request.Target = aTarget;
    const auto question = aTarget.find('?');
    // Without a question mark the position is npos and substr takes the whole target.
    // "/prod/app?x=1&y=2" gives the URI "/prod/app" and the query "x=1&y=2".
    request.URI = aTarget.substr(0, question);
    if (question != std::string::npos) {
      request.Query = aTarget.substr(question + 1);
      request.Params.AddEncoded(request.Query);
    }
    request.RemoteIP = "127.0.0.1";
    if (!aUserAgent.empty()) {
      request.Headers.emplace_back("User-Agent", aUserAgent);
    }
    http::TResponse response;
    fServer->ServerCommandGet(request, response);
    return response;
  }

  // Reads fPort on each call, so a test that changes the port has to do so before Build() to keep
  // the two in step.
  std::string Base() const { return "http://quillet.test:" + std::to_string(fPort) + "/"; }

  // Only "prod" logs its pages, and neither section mentions speech. The text ends with a line
  // break so that tests can append sections; keys meant for [Common] can be put in front of it.
  static constexpr const char* kTwoEnvironments = "EnvironmentCount=2\n"
                                                  "[Environment1]\nCode=prod\n"
                                                  "NAVWebserviceURI=http://127.0.0.1:1/\n"
                                                  "NAVWebserviceName=Handheld\n"
                                                  "NAVDefaultCompanyName=CRONUS AG\n"
                                                  "LogHTMLToFile=1\n"
                                                  "[Environment2]\nCode=Lager-Süd\n"
                                                  "NAVWebserviceURI=http://127.0.0.1:1/\n"
                                                  "NAVWebserviceName=Handheld\n"
                                                  "NAVDefaultCompanyName=CRONUS AG\n";

  std::optional<std::string> fOldTmp;
  TempDir fAppData;
  TempDir fTmp;
  std::uint16_t fPort;
  // Declared last and therefore destroyed before the folders above, even without the explicit
  // reset in the destructor.
  std::unique_ptr<TWebserver> fServer;
};

TEST_F(WebserverTest, CanonicalRedirectsAndPathSplit) {
  Build(kTwoEnvironments);
  EXPECT_EQ(fServer->BaseURL(), Base());

  struct Redirect {
    std::string Target;
    std::string Location;
  };
  // A target whose last segment is no document gets a slash. The slash goes before the query,
  // which is kept as it came, including a bare flag; escapes stay encoded. Unknown environments
  // are redirected in the same way.
  for (const auto& c : std::vector<Redirect>{{"/prod", Base() + "prod/"},
                                             {"/prod/app", Base() + "prod/app/"},
                                             {"/prod/app?x=1&y=2", Base() + "prod/app/?x=1&y=2"},
                                             {"/prod?after-login", Base() + "prod/?after-login"},
                                             {"/unknown/a/b", Base() + "unknown/a/b/"},
                                             {"/prod/a%20b", Base() + "prod/a%20b/"}}) {
    const auto response = Get(c.Target);
    EXPECT_EQ(response.ResponseNo, 302) << c.Target;
    EXPECT_EQ(response.Location, c.Location) << c.Target;
    // A redirect must not have run the environment: its echo would begin with "Code=".
    EXPECT_TRUE(response.ContentText.empty() ||
                response.ContentText.find("Code=") == std::string::npos)
        << c.Target;
  }

  // The last segment becomes the document and the ones between it and the code become the path.
  // "/prod/a/b/doc.html" therefore gives [a][b] and doc.html.
  const auto doc = Get("/prod/a/b/doc.html?x=1");
  EXPECT_EQ(doc.ResponseNo, 200);
  EXPECT_NE(doc.ContentText.find("Code=prod\nEnvironment=this\nPath=[a][b]\nDocument=doc.html\n"
                                 "Params=[x=1]\n"),
            std::string::npos)
      << doc.ContentText;

  EXPECT_NE(Get("/prod/").ContentText.find("Path=\nDocument=\n"), std::string::npos);
  EXPECT_NE(Get("/prod/page.html").ContentText.find("Path=\nDocument=page.html\n"),
            std::string::npos);
  // Percent-escapes and letter case arrive unchanged; empty segments are kept.
  EXPECT_NE(Get("/PROD/A%20x//Doc%41.txt").ContentText.find("Path=[A%20x][]\nDocument=Doc%41.txt"),
            std::string::npos);
}

// Pages, redirects, error paragraphs and the default page may be framed by Quillet's own pages
// (the client simulator) and by no other site.
TEST_F(WebserverTest, EveryAnswerMayBeFramedByQuilletsOwnPagesOnly) {
  Build(kTwoEnvironments);
  // One target for each kind of answer: a page, a redirect, an error paragraph, the default page,
  // the icon redirect and a built-in page.
  for (const std::string target :
       {"/prod/", "/prod", "/prod/throw.html", "/", "/favicon.ico", "/setup/"}) {
    const auto response = Get(target);
    std::vector<std::string> framing;
    for (const std::string& line : response.CustomHeaders) {
      if (line.starts_with("X-Frame-Options:") || line.starts_with("Content-Security-Policy:")) {
        framing.push_back(line);
      }
    }
    // Comparing the whole list also catches a header that is sent twice, which a search for each
    // one would miss.
    EXPECT_EQ(framing,
              (std::vector<std::string>{"X-Frame-Options: SAMEORIGIN",
                                        "Content-Security-Policy: frame-ancestors 'self'"}))
        << target;
  }
}

TEST_F(WebserverTest, Port80IsLeftOutOfURLs) {
  fPort = 80; // never opened: the server is not started
  Build(kTwoEnvironments);
  EXPECT_EQ(fServer->BaseURL(), "http://quillet.test/");
  EXPECT_EQ(Get("/prod").Location, "http://quillet.test/prod/");
}

TEST_F(WebserverTest, FoldedLookupReachesTheConfiguredEnvironment) {
  Build(kTwoEnvironments);
  // Letter case and the umlaut are both folded, for ASCII and for "Ü". The echo still shows the
  // code as the configuration spells it, not as the URL does.
  for (const std::string target : {"/lager-süd/", "/LAGER-SÜD/", "/Lager-Sud/", "/lager-sud/"}) {
    EXPECT_NE(Get(target).ContentText.find("Code=Lager-Süd\n"), std::string::npos) << target;
  }
  EXPECT_NE(Get("/PROD/").ContentText.find("Code=prod\n"), std::string::npos);
  // ß stays as it is.
  EXPECT_NE(Get("/lager-süß/").ContentText.find("default page"), std::string::npos);
}

TEST_F(WebserverTest, ButtonParametersAreRewritten) {
  Build(kTwoEnvironments);
  // %5B and %5D are the brackets. "btn[OK]=" becomes btn=OK, and "a[b]c]=" becomes a=b, as the
  // text ends at the first closing bracket. Unchanged are "a[b]=x", which has a value, "[b]=",
  // which has no name before the bracket, and "n[=", which is never closed.
  const auto response = Get("/prod/?btn%5BOK%5D=&a%5Bb%5D=x&%5Bb%5D=&a%5Bb%5Dc%5D=&plain=1&n%5B=");
  EXPECT_NE(response.ContentText.find("Params=[btn=OK][a[b]=x][[b]=][a=b][plain=1][n[=]\n"),
            std::string::npos)
      << response.ContentText;
}

// A typed value that ends in "=" and holds brackets is no pressed button: it arrives as typed.
TEST_F(WebserverTest, TypedValuesAreNoButtons) {
  Build(kTwoEnvironments);
  // %3D is an equals sign inside the value. After decoding, "menge=ABC[12]=" looks like a button,
  // so the decision has to rest on where the name ends in the encoded text. Only "ok[Ja]=" is one,
  // and becomes ok=Ja.
  const auto response = Get("/prod/?menge=ABC%5B12%5D%3D&a%5Bb%5D=x%3D&ok%5BJa%5D=");
  EXPECT_NE(response.ContentText.find("Params=[menge=ABC[12]=][a[b]=x=][ok=Ja]\n"),
            std::string::npos)
      << response.ContentText;
}

TEST_F(WebserverTest, UserAgentDefaults) {
  Build(kTwoEnvironments);
  struct Case {
    std::string Agent;
    std::string Expected;
  };
  // Missing or unrecognised agents count as a Windows desktop, as the first and last rows show.
  // Android alone does not make a device a handheld, while Windows CE does.
  for (const auto& c : std::vector<Case>{
           {"", "Device=Desktop\nOS=Windows\n"},
           {"Mozilla/5.0 (Linux; Android 9)", "Device=Desktop\nOS=Android\n"},
           {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE)", "Device=Handheld\nOS=WindowsCE\n"},
           {"Mozilla/5.0 (iPad; CPU OS 12_0)", "Device=Tablet\nOS=iOS\n"},
           {"Mozilla/5.0 (X11; Linux x86_64)", "Device=Desktop\nOS=Windows\n"},
       }) {
    EXPECT_NE(Get("/prod/", c.Agent).ContentText.find(c.Expected), std::string::npos) << c.Agent;
  }
}

TEST_F(WebserverTest, FaviconAndDefaultPage) {
  Build(kTwoEnvironments);
  const auto favicon = Get("/favicon.ico");
  EXPECT_EQ(favicon.ResponseNo, 302);
  // This location is a bare path, unlike the other redirects, which carry the full base URL.
  EXPECT_EQ(favicon.Location, "/r/favicon.ico");
  EXPECT_NE(Get("/prod/favicon.ico").ContentText.find("Document=favicon.ico"), std::string::npos);

  // Unknown environments and files at the root all get the default page with status 200. The
  // capital letters matter: only the lower-case icon name is redirected.
  for (const std::string target : {"/", "/icon.png", "/FAVICON.ICO", "/nothing/", "/nothing/x.y"}) {
    const auto page = Get(target);
    EXPECT_EQ(page.ResponseNo, 200) << target;
    EXPECT_NE(page.ContentText.find("This is the default page for the Quillet."), std::string::npos)
        << target;
    EXPECT_NE(page.ContentText.find("<title>Quillet</title>"), std::string::npos) << target;
    // Without listing: the example URL with its angle brackets escaped, no environment links.
    EXPECT_NE(page.ContentText.find(Base() + "&lt;instance&gt;/"), std::string::npos) << target;
    EXPECT_NE(page.ContentText.find("as shown in the following example:"), std::string::npos);
    EXPECT_EQ(page.ContentText.find("<a href="), std::string::npos) << target;
  }
}

TEST_F(WebserverTest, DefaultPageListsConfiguredEnvironments) {
  // The key is put in front so that it still falls into [Common]; after the environments it would
  // belong to the last section.
  Build(std::string("EnvironmentListing=1\n") + kTwoEnvironments);
  const auto page = Get("/");
  EXPECT_NE(page.ContentText.find("You must include the environment name for the Quillet site "
                                  "in the URL:"),
            std::string::npos);
  const auto prod =
      page.ContentText.find("<a href=\"" + Base() + "prod/\">" + Base() + "prod/</a>");
  const auto lager =
      page.ContentText.find("<a href=\"" + Base() + "Lager-Süd/\">" + Base() + "Lager-Süd/</a>");
  EXPECT_NE(prod, std::string::npos) << page.ContentText;
  EXPECT_NE(lager, std::string::npos);
  // The links follow the order of the configuration, and the built-in info page is not among them.
  EXPECT_LT(prod, lager);
  EXPECT_EQ(page.ContentText.find(Base() + "info/"), std::string::npos);
  EXPECT_EQ(page.ContentText.find("&lt;instance&gt;"), std::string::npos);
}

TEST_F(WebserverTest, AnEnvironmentErrorBecomesARedParagraphWithoutInternals) {
  Build(kTwoEnvironments);
  const auto response = Get("/prod/throw.html");
  // The status set before the exception is kept; it is not replaced by 500.
  EXPECT_EQ(response.ResponseNo, 409);
  // The environment's headers are kept; the framing rule of every answer follows them.
  EXPECT_EQ(response.CustomHeaders,
            (std::vector<std::string>{"X-Test: kept", "X-Frame-Options: SAMEORIGIN",
                                      "Content-Security-Policy: frame-ancestors 'self'"}));
  // The exact comparison proves that neither the partial text nor the path in the exception's
  // message is left in the page.
  EXPECT_EQ(response.ContentText,
            "<p><font color=\"red\">Die Anfrage lässt sich nicht ausführen. Bitte erneut "
            "versuchen; besteht der Fehler weiter, den Administrator verständigen.</font></p>");
  // NAV's own fault text is shown as NAV sent it, escaped.
  EXPECT_EQ(ErrorPage("/prod/fault.html"),
            "<p><font color=\"red\">&lt;b&gt;NAV&lt;/b&gt; says &quot;no&quot; "
            "&amp; stops</font></p>");
}

TEST_F(WebserverTest, HTMLLogOfLoggingEnvironmentsOnly) {
  Build(kTwoEnvironments);
  // Enough pages in quick succession for several to fall into the same millisecond, where a file
  // name made of the time alone would repeat.
  constexpr int kPages = 25;
  for (int i = 0; i < kPages; ++i) {
    Get("/prod/page" + std::to_string(i) + ".html");
  }
  Get("/lager-sud/");      // does not log
  Get("/prod");            // redirect: not logged
  Get("/");                // default page: not logged
  Get("/prod/throw.html"); // the red paragraph is logged

  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(config::TempPath())) {
    if (entry.path().extension() == ".html") {
      logs.push_back(entry.path());
    }
  }
  // Pages within one millisecond still get files of their own.
  ASSERT_EQ(logs.size(), static_cast<std::size_t>(kPages + 1));
  int echoes = 0;
  int errors = 0;
  for (const auto& log : logs) {
    const auto name = log.filename().string();
    // "yyyy-mm-dd hhnnsszzz", maybe with a counter, and ".html"
    EXPECT_EQ(name.size() >= 25 && name[4] == '-' && name[7] == '-' && name[10] == ' ', true)
        << name;
    const auto content = ReadFile(log);
    // The environment sends bare line feeds, while the file has CR LF. Finding the first two lines
    // joined that way shows that the log converts them.
    if (content.find("Code=prod\r\nEnvironment=this\r\n") != std::string::npos) {
      EXPECT_EQ(content.find("\n\n"), std::string::npos);
      EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
      ++echoes;
    } else if (content.find("<font color=\"red\">") != std::string::npos) {
      ++errors;
    }
  }
  // A file that is neither an echo nor an error raises no counter, so one of these two sums would
  // fall short.
  EXPECT_EQ(echoes, kPages);
  EXPECT_EQ(errors, 1);
}

TEST_F(WebserverTest, EscapingExceptionsAnswer500OverHTTP) {
  Build(kTwoEnvironments);
  // Needs the real listener: turning an escaped exception into an answer happens outside
  // ServerCommandGet, which Get() would call directly.
  fServer->Start();
  const auto other =
      test::HttpGet("http://127.0.0.1:" + std::to_string(fPort) + "/prod/throw-other.html");
  EXPECT_EQ(other.Status, 500);

  EXPECT_EQ(other.Body, "500 Internal Server Error");

  // The HTML log cannot be written once the temporary folder is gone: the terminal still gets
  // its page (the failure goes to the system log), never the folder's path.
  std::filesystem::remove_all(config::TempPath());
  // "prod" is the environment that logs, so this request really runs into the missing folder.
  const auto logFailure = test::HttpGet("http://127.0.0.1:" + std::to_string(fPort) + "/prod/");
  EXPECT_EQ(logFailure.Status, 200);
  EXPECT_NE(logFailure.Body.find("Code=prod"), std::string::npos);
  EXPECT_EQ(logFailure.Body.find(config::TempPath()), std::string::npos);

  // The server has to go on answering after both failures.
  const auto fine = test::HttpGet("http://127.0.0.1:" + std::to_string(fPort) + "/lager-sud/");
  EXPECT_EQ(fine.Status, 200);
}

TEST_F(WebserverTest, SpeechSettingsTakeEffectAtStart) {
  // An environment that speaks needs the voice: an unknown one fails the start, naming the
  // installed voices.
  try {
    // Adds a second [Common] section at the end of the file; its key has to count like one in the
    // first. The constructor throws, so fServer stays empty.
    Build(std::string(kTwoEnvironments) + "\n[Common]\nSpeechVoice=xx-nonexistent\n");
    FAIL() << "an unknown voice did not fail the start";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("\"xx-nonexistent\" (SpeechVoice) is not installed"), std::string::npos)
        << message;
    // The commas on both sides show that the message holds a list of voices, with "de" as a whole
    // entry within it.
    EXPECT_NE(message.find(", de, "), std::string::npos) << message;
  }

  // Without an environment that speaks, the start does not need it; the voice is still the one
  // configured.
  Build("EnvironmentCount=1\n[Environment1]\nCode=prod\nNAVWebserviceURI=http://127.0.0.1:1/\n"
        "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS AG\nAudioOnSpeech=0\n"
        "[Common]\nSpeechVoice=xx-nonexistent\n");
  // SpeakToWav is called without the server, so the voice is a setting of the process that the
  // start has put in place. It is needed only when something is spoken, which is why the failure
  // comes here.
  try {
    media::SpeakToWav("Bitte scannen");
    FAIL() << "the configured voice was not used";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("xx-nonexistent"), std::string::npos) << e.what();
  }
  // Released before the next one is built, so that the old server's shutdown cannot fall after the
  // new server's speech settings. The rewritten file no longer names a voice.
  fServer.reset();
  Build(kTwoEnvironments);
  // A plain WAV header takes 44 bytes, so a larger result holds samples as well.
  EXPECT_GT(media::SpeakToWav("Bitte scannen")->size(), 44u);
}

} // namespace
} // namespace quillet::web
