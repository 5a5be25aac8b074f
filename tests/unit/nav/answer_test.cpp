// Reading NAV's answers: whatever prefixes NAV uses, faults as NAV's text, HTTP failures with
// their status, unreadable answers as parse errors.
#include "envelope_capture.h"
#include "nav/errors.h"
#include "nav/handheld.h"
#include "nav/systemservice.h"

#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

using test::TCapture;

// Gives the same two apps and three strings in a different XML notation for each style, so one set
// of expectations fits them all. A name that matches neither comparison gets the last answer. In
// the first, each App declares its own default namespace, which its Type, Code and Description
// inherit, and the umlaut is a character reference.
std::string AppsGetAnswer(const std::string& aStyle) {
  if (aStyle == "default namespaces")
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Soap:Envelope xmlns:Soap="http://schemas.xmlsoap.org/soap/envelope/">
  <Soap:Body>
    <AppsGet_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld">
      <apps>
        <App xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-apps"><Type>Application</Type><Code>WE</Code><Description>Wareneingang</Description></App>
        <App xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-apps"><Type>Group</Type><Code>INV</Code><Description>Inventur &amp; Z&#228;hlung</Description></App>
      </apps>
      <ownerGroupDesc>Lager</ownerGroupDesc>
      <ownerGroupGroupCode>TOP</ownerGroupGroupCode>
      <standardAppCode>WE</standardAppCode>
    </AppsGet_Result>
  </Soap:Body>
</Soap:Envelope>)";
  // The second description is split into a CDATA section and plain text. A reader must join both
  // parts: "Inventur & " and "Zählung" give "Inventur & Zählung". The empty Header must not be
  // mistaken for the Body.
  if (aStyle == "prefixes declared on the envelope")
    return R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" xmlns:h="urn:microsoft-dynamics-schemas/codeunit/Handheld" xmlns:a="urn:microsoft-dynamics-nav/xmlports/quillet-server-apps"><e:Header/><e:Body><h:AppsGet_Result><h:apps><a:App><a:Type>Application</a:Type><a:Code>WE</a:Code><a:Description>Wareneingang</a:Description></a:App><a:App><a:Type>Group</a:Type><a:Code>INV</a:Code><a:Description><![CDATA[Inventur & ]]>Zählung</a:Description></a:App></h:apps><h:ownerGroupDesc>Lager</h:ownerGroupDesc><h:ownerGroupGroupCode>TOP</h:ownerGroupGroupCode><h:standardAppCode>WE</h:standardAppCode></h:AppsGet_Result></e:Body></e:Envelope>)";
  // Fields in another order, and a foreign element that must not be taken for an App.
  return R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><x:AppsGet_Result xmlns:x="urn:microsoft-dynamics-schemas/codeunit/Handheld"><x:standardAppCode>WE</x:standardAppCode><x:ownerGroupGroupCode>TOP</x:ownerGroupGroupCode><x:ownerGroupDesc>Lager</x:ownerGroupDesc><x:apps><App xmlns="urn:other"><Type>Group</Type><Code>NO</Code></App><App xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-apps"><Description>Wareneingang</Description><Code>WE</Code><Type>Application</Type></App><App xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-apps"><Code>INV</Code><Type>Group</Type><Description>Inventur &amp; Zählung</Description></App></x:apps></x:AppsGet_Result></soap:Body></soap:Envelope>)";
}

// The parameter is the style name that AppsGetAnswer understands.
class AppsGetAnswerStyles : public testing::TestWithParam<std::string> {};

TEST_P(AppsGetAnswerStyles, ReadTheSameWhateverThePrefixes) {
  TCapture capture;
  // The answer has to be in place before the call, because the port reads it from the capture
  // while AppsGet runs.
  capture.Answer.Body = AppsGetAnswer(GetParam());
  Apps apps;
  std::string desc, owner, standard;
  Handheld_Port(capture.Call()).AppsGet("S", "", apps, desc, owner, standard);
  // Stops the test before the indexing below if the count is wrong. In the third style the apps
  // element has three App children, and counting the one in "urn:other" would give 3.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].Type_, "Application");
  EXPECT_EQ(apps[0].Code, "WE");
  EXPECT_EQ(apps[0].Description, "Wareneingang");
  EXPECT_EQ(apps[1].Type_, "Group");
  EXPECT_EQ(apps[1].Code, "INV");
  // No split is needed after \xA4 here, since "h" is not a hex digit.
  EXPECT_EQ(apps[1].Description, "Inventur & Z\xC3\xA4hlung");
  EXPECT_EQ(desc, "Lager");
  EXPECT_EQ(owner, "TOP");
  EXPECT_EQ(standard, "WE");
}

// The first two names must equal the strings compared in AppsGetAnswer, or the test would silently
// run the last style again. The third works by matching neither. As the names contain blanks and
// no name generator is given, gtest numbers the tests instead.
INSTANTIATE_TEST_SUITE_P(Styles, AppsGetAnswerStyles,
                         testing::Values("default namespaces", "prefixes declared on the envelope",
                                         "other order and foreign items"));

TEST(Answer, AppsGetWithoutItemsGivesAnEmptyListAndStillTheStrings) {
  TCapture capture;
  capture.Answer.Body =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><AppsGet_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><apps/><ownerGroupDesc>Inventur</ownerGroupDesc><ownerGroupGroupCode/><standardAppCode>X</standardAppCode></AppsGet_Result></s:Body></s:Envelope>)";
  // The list and the owner start with old content on purpose. The call must clear the list for an
  // empty apps element and overwrite "old" with the empty text of ownerGroupGroupCode, so nothing
  // from an earlier answer survives.
  Apps apps{App{"Group", "OLD", "alt"}};
  std::string desc, owner = "old", standard;
  Handheld_Port(capture.Call()).AppsGet("S", "INV", apps, desc, owner, standard);
  EXPECT_TRUE(apps.empty());
  EXPECT_EQ(desc, "Inventur");
  EXPECT_EQ(owner, "");
  EXPECT_EQ(standard, "X");
}

// Numbers and texts follow different rules here. Level " 7 " is read as 7 and EntryNo "+1" as 1,
// so surrounding blanks and a plus sign are accepted, while the speech "Menge " keeps its trailing
// blank. The value "12,5" stays a text with its decimal comma although the control's Type property
// says Dec.
TEST(Answer, AppRequestReadsControlsPropertiesAndAudios) {
  TCapture capture;
  capture.Answer.Body =
      R"(<Soap:Envelope xmlns:Soap="http://schemas.xmlsoap.org/soap/envelope/"><Soap:Body><AppRequest_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld">
<screens>
  <Control xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-screens"><Level> 7 </Level><Name>menge</Name><Type>Input</Type><Caption>Menge</Caption>
    <Property><Name>Type</Name><Value>Dec</Value></Property><Property><Name>Value</Name><Value>12,5</Value></Property></Control>
  <Control xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-screens"><Level>-3</Level><Name/><Type>Header</Type><Caption>Kopf</Caption></Control>
</screens>
<audios>
  <Audio xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-audios"><EntryNo>2</EntryNo><Speech>Menge </Speech></Audio>
  <Audio xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-audios"><EntryNo>+1</EntryNo><Speech>eingeben</Speech></Audio>
</audios></AppRequest_Result></Soap:Body></Soap:Envelope>)";
  Controls screens;
  Audios audios;
  Handheld_Port(capture.Call()).AppRequest("S", "WE", {}, screens, audios);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].Level, 7);
  EXPECT_EQ(screens[0].Name_, "menge");
  EXPECT_EQ(screens[0].Type_, "Input");
  EXPECT_EQ(screens[0].Caption, "Menge");
  ASSERT_EQ(screens[0].Property_.size(), 2u);
  // The flag tells whether the control had Property elements: true for the first control with two
  // of them, false for the second with none.
  EXPECT_TRUE(screens[0].PropertySpecified);
  EXPECT_EQ(screens[0].Property_[1].Name_, "Value");
  EXPECT_EQ(screens[0].Property_[1].Value, "12,5");
  EXPECT_EQ(screens[1].Level, -3);
  EXPECT_TRUE(screens[1].Property_.empty());
  EXPECT_FALSE(screens[1].PropertySpecified);
  ASSERT_EQ(audios.size(), 2u);
  EXPECT_EQ(audios[0].EntryNo, 2);
  EXPECT_EQ(audios[0].Speech, "Menge ");
  EXPECT_EQ(audios[1].EntryNo, 1);
}

// A field that holds only blanks is a text like any other: a spoken pause, a prefilled blank.
TEST(Answer, TextsOfOnlyBlanksAreKept) {
  // The line breaks between the elements are blanks too, but they belong to no field and must not
  // show up in one.
  TCapture capture;
  capture.Answer.Body =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><AppRequest_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld">
<screens>
  <Control xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-screens"><Level>0</Level><Name>x</Name><Type>Label</Type><Caption> </Caption>
    <Property><Name>Value</Name><Value>  </Value></Property></Control>
</screens>
<audios>
  <Audio xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-audios"><EntryNo>1</EntryNo><Speech>Bitte</Speech></Audio>
  <Audio xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-audios"><EntryNo>2</EntryNo><Speech> </Speech></Audio>
  <Audio xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-audios"><EntryNo>3</EntryNo><Speech>scannen</Speech></Audio>
</audios></AppRequest_Result></s:Body></s:Envelope>)";
  Controls screens;
  Audios audios;
  Handheld_Port(capture.Call()).AppRequest("S", "WE", {}, screens, audios);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].Caption, " ");
  ASSERT_EQ(screens[0].Property_.size(), 1u);
  EXPECT_EQ(screens[0].Property_[0].Value, "  ");
  // Three entries show that the blank one in the middle is neither dropped nor merged with its
  // neighbours, so the order of the spoken parts holds.
  ASSERT_EQ(audios.size(), 3u);
  EXPECT_EQ(audios[1].Speech, " ");
}

TEST(Answer, CompaniesAreRepeatedReturnValues) {
  TCapture capture;
  capture.Answer.Body =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><Companies_Result xmlns="urn:microsoft-dynamics-schemas/nav/system/"><return_value>CRONUS AG</return_value><return_value>Filiale Süd</return_value></Companies_Result></s:Body></s:Envelope>)";
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
  // the comma between the two names would otherwise separate macro arguments.
  EXPECT_EQ(SystemService_Port(capture.Call()).Companies(),
            (Companies_Result{"CRONUS AG", "Filiale S\xC3\xBC"
                                           "d"}));
  // Only the wrapper element is left, without a return_value. That is a valid answer and means an
  // empty list, not a parse error.
  capture.Answer.Body =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><Companies_Result xmlns="urn:microsoft-dynamics-schemas/nav/system/"/></s:Body></s:Envelope>)";
  EXPECT_TRUE(SystemService_Port(capture.Call()).Companies().empty());
}

// The text has a blank at each end, escaped angle brackets and a line break inside the literal, so
// trimming, missing unescaping or joining of lines would each show in the comparison. The detail
// element holds a further text that must not end up in the message.
const char* kFault =
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultcode xmlns:a="urn:microsoft-dynamics-schemas/error">a:Microsoft.Dynamics.Nav.Types.Exceptions.NavCSideException</faultcode><faultstring xml:lang="de-DE"> Lagerplatz &lt;X&gt; existiert nicht.
Bitte prüfen. </faultstring><detail><string xmlns="http://schemas.microsoft.com/2003/10/Serialization/">x</string></detail></s:Fault></s:Body></s:Envelope>)";

TEST(Answer, FaultBecomesRemoteErrorWithNavsTextUnchanged) {
  // SOAP 1.1 sends faults with status 500. The run with 200 shows that the fault is recognised by
  // the body and not by the status alone.
  for (long status : {500L, 200L}) {
    TCapture capture;
    capture.Answer = THttpAnswer{status, kFault};
    std::string session;
    try {
      Handheld_Port(capture.Call()).SessionInit(session);
      // Reached only if the call returns normally. FAIL also leaves the test function, so the next
      // status is not tried.
      FAIL() << "no error for status " << status;
    } catch (const TRemoteError& error) {
      // The literal is split before "fen" because "f" and "e" are hex digits and would extend the
      // escape \xBC.
      EXPECT_STREQ(error.what(), " Lagerplatz <X> existiert nicht.\nBitte pr\xC3\xBC"
                                 "fen. ");
      // The fault code is kept as written, with its prefix "a:", and is not resolved to a
      // namespace.
      EXPECT_EQ(error.FaultCode(), "a:Microsoft.Dynamics.Nav.Types.Exceptions.NavCSideException");
    }
  }
}

// A fault without a text to show, also one of blanks only, still tells the terminal that NAV
// refused, with the fault code for the administrator.
TEST(Answer, FaultWithoutTextSaysSo) {
  // Covers a missing element, an empty one, one of blanks only, and one with carriage return, line
  // feed and tab. The four must lead to the same message.
  const char* kTexts[] = {"", "<faultstring/>", "<faultstring xml:lang=\"de-DE\">   </faultstring>",
                          "<faultstring>\r\n\t </faultstring>"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    TCapture capture;
    // The literal is wrapped in std::string because two character pointers cannot be added.
    capture.Answer = THttpAnswer{
        500,
        std::string(
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultcode>a:NavCSideException</faultcode>)") +
            text + "</s:Fault></s:Body></s:Envelope>"};
    std::string session;
    try {
      Handheld_Port(capture.Call()).SessionInit(session);
      FAIL() << "no error";
    } catch (const TRemoteError& error) {
      EXPECT_STREQ(error.what(), "NAV meldet einen Fehler ohne Text (a:NavCSideException).");
      // The replacement text must not change the kind of error: it still counts as a fault from
      // NAV.
      EXPECT_EQ(error.Kind(), nfFault);
    }
  }
}

// One answer with the error it must raise. Name becomes part of the test's name, and
// ExpectedStatus also selects which of the two exception types is right.
struct TFailureCase {
  const char* Name;
  long Status;
  std::string Body;
  int ExpectedStatus; // -1: a parse error is expected
};

class AnswerFailures : public testing::TestWithParam<TFailureCase> {};

// Both handlers check ExpectedStatus, so the wrong type of exception fails as well: a THttpError
// with status 200 does not equal -1, and a TParseError for a 404 case finds 404 instead of -1. An
// exception that neither handler catches leaves the test body, and gtest reports it as a failure.
TEST_P(AnswerFailures, RaiseTheRightError) {
  const TFailureCase& failure = GetParam();
  TCapture capture;
  capture.Answer = THttpAnswer{failure.Status, failure.Body};
  std::string session;
  try {
    Handheld_Port(capture.Call()).SessionInit(session);
    FAIL() << "no error";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.StatusCode(), failure.ExpectedStatus);
  } catch (const TParseError& error) {
    EXPECT_EQ(failure.ExpectedStatus, -1) << error.what();
    EXPECT_NE(std::string(error.what()), "");
  }
}

// With status 500 and no fault in the body, the status must win, even if the body is no XML or is
// a well-formed envelope. With status 200 the same kind of body is a parse error. Namespaces
// count: "NoEnvelope" and "WrapperInForeignNamespace" use the right local names without the
// expected namespace. "SessionIdMissing" has the right wrapper, yet a required field that is
// absent is an error and not an empty session.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerFailures,
    testing::Values(
        TFailureCase{"Unauthorized", 401, "<html>Unauthorized</html>", 401},
        TFailureCase{"NotFound", 404, "", 404},
        TFailureCase{"ServerErrorWithoutBody", 500, "", 500},
        TFailureCase{"ServerErrorWithHtml", 500, "<html><body>Fehler</body></html>", 500},
        TFailureCase{
            "ServerErrorWithBodyButNoFault", 500,
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><x/></s:Body></s:Envelope>)",
            500},
        TFailureCase{"NotXml", 200, "Service unavailable", -1},
        TFailureCase{"EmptyAnswer", 200, "", -1},
        TFailureCase{"NoEnvelope", 200, "<Envelope><Body/></Envelope>", -1},
        TFailureCase{"NoBody", 200,
                     R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"/>)", -1},
        TFailureCase{
            "EmptyBody", 200,
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)",
            -1},
        TFailureCase{
            "WrapperInForeignNamespace", 200,
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><SessionInit_Result><sessionID>1</sessionID></SessionInit_Result></s:Body></s:Envelope>)",
            -1},
        TFailureCase{
            "SessionIdMissing", 200,
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><SessionInit_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"/></s:Body></s:Envelope>)",
            -1}),
    [](const testing::TestParamInfo<TFailureCase>& aInfo) {
      // gtest accepts only letters, digits and underscores here and needs the names to be unique,
      // so a new case must follow both rules.
      return std::string(aInfo.param.Name);
    });

TEST(Answer, LevelThatIsNoNumberIsAParseError) {
  // Each value defeats a different shortcut. "1.5" and "1 2" start with a valid number, so a
  // reader that stops at the first odd character would return 1. "99999999999" exceeds the 32-bit
  // maximum of 2147483647, and "-" is a sign without digits. Blanks are accepted around a number,
  // as in " 7 " above, but not within it.
  for (const char* level : {"abc", "1.5", "99999999999", "-", "1 2"}) {
    TCapture capture;
    capture.Answer.Body =
        std::string(
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><AppRequest_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><screens><Control xmlns="urn:microsoft-dynamics-nav/xmlports/quillet-server-screens"><Level>)") +
        level +
        R"(</Level><Name/><Type>Header</Type><Caption/></Control></screens><audios/></AppRequest_Result></s:Body></s:Envelope>)";
    Controls screens;
    Audios audios;
    // EXPECT_THROW does not end the test, so the remaining values still run, and the streamed
    // level tells which one failed.
    EXPECT_THROW(Handheld_Port(capture.Call()).AppRequest("S", "A", {}, screens, audios),
                 TParseError)
        << level;
  }
}

} // namespace
} // namespace quillet::nav
