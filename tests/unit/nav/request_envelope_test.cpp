// The requests as NAV's schema expects them: wrapper, parameter order, item namespaces,
// escaping and the SOAPAction of every operation, compared with reviewed fixtures.
#include "envelope_capture.h"
#include "nav/errors.h"
#include "nav/handheld.h"
#include "nav/systemservice.h"

#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

using test::ReadFixture;
using test::TCapture;

// Any well-formed answer: the request side is what these tests look at.
const char* kEmptyAnswer =
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
    R"(<X_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID>x</sessionID></X_Result>)"
    R"(</s:Body></s:Envelope>)";

std::string Sent(const TCapture& aCapture) {
  // As the header goes on the wire: the action in quotes.
  return "SOAPAction: \"" + aCapture.Action + "\"\n" + aCapture.Envelope;
}

TEST(RequestEnvelope, SessionInit) {
  TCapture capture;
  capture.Answer.Body = kEmptyAnswer;
  std::string session = "{00000000-0000-0000-0000-000000000000}";
  Handheld_Port(capture.Call()).SessionInit(session);
  EXPECT_EQ(Sent(capture), ReadFixture("sessioninit.request"));
}

TEST(RequestEnvelope, SessionClose) {
  TCapture capture;
  capture.Answer.Body = kEmptyAnswer;
  Handheld_Port(capture.Call()).SessionClose("{ABC}");
  EXPECT_EQ(Sent(capture), ReadFixture("sessionclose.request"));
}

TEST(RequestEnvelope, AppsGetSendsEmptyInOutParameters) {
  TCapture capture;
  capture.Answer.Body = kEmptyAnswer;
  Apps apps;
  std::string desc, owner, standard;
  Handheld_Port(capture.Call()).AppsGet("{ABC}", "INVENTUR", apps, desc, owner, standard);
  EXPECT_EQ(Sent(capture), ReadFixture("appsget.request"));
}

TEST(RequestEnvelope, AppRequestEscapesValuesAndKeepsEveryVariable) {
  TCapture capture;
  capture.Answer.Body = kEmptyAnswer;
  Controls screens;
  Audios audios;
  Handheld_Port(capture.Call())
      .AppRequest("{ABC}", "WE", {{"beleg", "B-1001 <&> \"\xC3\xBC\""}, {"ok", ""}, {"", ""}},
                  screens, audios);
  EXPECT_EQ(Sent(capture), ReadFixture("apprequest.request"));
}

TEST(RequestEnvelope, Companies) {
  TCapture capture;
  capture.Answer.Body =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
      R"(<Companies_Result xmlns="urn:microsoft-dynamics-schemas/nav/system/"/></s:Body></s:Envelope>)";
  SystemService_Port(capture.Call()).Companies();
  EXPECT_EQ(Sent(capture), ReadFixture("companies.request"));
}

TEST(RequestEnvelope, MarkupInValuesCannotAddElements) {
  TCapture capture;
  capture.Answer.Body = kEmptyAnswer;
  Controls screens;
  Audios audios;
  Handheld_Port(capture.Call())
      .AppRequest("</appCode><appCode>X", "A]]>", {{"n</Name>", "<Text>t</Text>"}}, screens,
                  audios);
  EXPECT_EQ(capture.Envelope.find("<appCode>X"), std::string::npos);
  EXPECT_NE(capture.Envelope.find("&lt;/appCode&gt;&lt;appCode&gt;X"), std::string::npos);
  EXPECT_NE(capture.Envelope.find("<Name>n&lt;/Name&gt;</Name>"), std::string::npos);
  EXPECT_NE(capture.Envelope.find("<Text>&lt;Text&gt;t&lt;/Text&gt;</Text>"), std::string::npos);
}

// XML 1.0 cannot carry NUL and most control characters: such a value is refused before anything
// is sent. A carriage return travels as a character reference (raw, XML would make it a line
// feed); tab and line feed travel as they are, the GS1 group separator as the reference "&#29;"
// it has always been sent as.
TEST(RequestEnvelope, ValuesXmlCannotCarryAreRefusedCarriageReturnsEscaped) {
  using namespace std::string_literals;
  struct TCase {
    std::string Value;
    const char* Sent; // nullptr: refused
  } cases[] = {
      {"1\0"
       "2"s,
       nullptr},
      {"a\x01", nullptr},
      {"a\x0B", nullptr},
      {"a\x1F", nullptr},
      {"a\xEF\xBF\xBF", nullptr}, // U+FFFF
      {"a\rb", "<Text>a&#13;b</Text>"},
      {"a\r\nb", "<Text>a&#13;\nb</Text>"},
      {"a\tb\nc", "<Text>a\tb\nc</Text>"},
      {"]C1010401234567890\x1D"
       "10ABC",
       "<Text>]C1010401234567890&#29;10ABC</Text>"},
      {"\xC3\xBC\xEF\xBF\xBD", "<Text>\xC3\xBC\xEF\xBF\xBD</Text>"},
  };
  for (const TCase& c : cases) {
    TCapture capture;
    capture.Answer.Body = kEmptyAnswer;
    Controls screens;
    Audios audios;
    auto send = [&] {
      Handheld_Port(capture.Call())
          .AppRequest("{ABC}", "WE", {{"menge", c.Value}}, screens, audios);
    };
    if (!c.Sent) {
      try {
        send();
        ADD_FAILURE() << "sent: " << c.Value;
      } catch (const TValueError& error) {
        EXPECT_NE(std::string(error.what()).find("Feld \"menge\""), std::string::npos);
      }
      EXPECT_EQ(capture.Envelope, "") << "something was sent for " << c.Value;
      continue;
    }
    send();
    EXPECT_NE(capture.Envelope.find(c.Sent), std::string::npos) << capture.Envelope;
  }
  // Outside a variable the same holds, without a field to name.
  TCapture capture;
  EXPECT_THROW(Handheld_Port(capture.Call()).SessionClose("{A\0B}"s), TValueError);
  EXPECT_EQ(capture.Envelope, "");
}

} // namespace
} // namespace quillet::nav
