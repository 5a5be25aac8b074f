// The simulator itself: NAV's HTTP behaviour, its command line, and the demo scenario that
// the demonstration and other tests rely on.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav_fixture.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/read_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace quillet::nav {
namespace {

using quillet::test::Http;
using quillet::test::HttpCall;
using quillet::test::ReadFile;
using test::TNavSim;

const char* kSessionInit =
    R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><SessionInit xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID/></SessionInit></soap:Body></soap:Envelope>)";

HttpCall SoapPost(const TNavSim& aSim, const std::string& aAction, const std::string& aBody,
                  const std::string& aAuthorization = "Basic QU5OQTpnZWhlaW06MQ==") {
  HttpCall call;
  call.Method = "POST";
  call.Url = aSim.BaseURL() + "MAIN/Codeunit/HH";
  call.Headers = {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"" + aAction + "\""};
  if (!aAuthorization.empty())
    call.Headers.push_back("Authorization: " + aAuthorization);
  call.Body = aBody;
  return call;
}

TEST(NavSim, SpeaksNavsHttp) {
  TNavSim sim;
  const std::string action = "urn:microsoft-dynamics-schemas/codeunit/Handheld:SessionInit";

  auto ok = Http(SoapPost(sim, action, kSessionInit));
  EXPECT_EQ(ok.Status, 200);
  EXPECT_NE(ok.Header("content-type").find("text/xml"), std::string::npos);
  EXPECT_NE(ok.Body.find(
                "<SessionInit_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"),
            std::string::npos);

  for (const std::string& authorization :
       {std::string(), std::string("Basic QU5OQTpmYWxzY2g="), std::string("Bearer x")}) {
    auto refused = Http(SoapPost(sim, action, kSessionInit, authorization));
    EXPECT_EQ(refused.Status, 401);
    EXPECT_EQ(refused.Header("www-authenticate").rfind("Basic realm=", 0), 0u);
  }

  // The SOAPAction must name the wrapper's operation: a NAV fault otherwise.
  auto mismatch =
      Http(SoapPost(sim, "urn:microsoft-dynamics-schemas/codeunit/Handheld:AppsGet", kSessionInit));
  EXPECT_EQ(mismatch.Status, 500);
  EXPECT_NE(mismatch.Body.find("<s:Fault><faultcode"), std::string::npos);
  EXPECT_NE(mismatch.Body.find("passt nicht"), std::string::npos);

  // Parameters out of order are refused as NAV's web-service layer does.
  std::string swapped =
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><AppsGet xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><groupCode/><sessionID/><apps/><ownerGroupDesc/><ownerGroupGroupCode/><standardAppCode/></AppsGet></soap:Body></soap:Envelope>)";
  auto order =
      Http(SoapPost(sim, "urn:microsoft-dynamics-schemas/codeunit/Handheld:AppsGet", swapped));
  EXPECT_EQ(order.Status, 500);
  EXPECT_NE(order.Body.find("an der Stelle von sessionID"), std::string::npos) << order.Body;

  HttpCall get;
  get.Url = sim.BaseURL() + "SystemService";
  EXPECT_EQ(Http(get).Status, 405);
  HttpCall json = SoapPost(sim, action, kSessionInit);
  json.Headers[0] = "Content-Type: application/json";
  EXPECT_EQ(Http(json).Status, 415);
  HttpCall unknownService = SoapPost(sim, action, kSessionInit);
  unknownService.Url = sim.BaseURL() + "MAIN/Codeunit/Anderer";
  EXPECT_EQ(Http(unknownService).Status, 404);

  // One line per call: operation, user, session, status, duration; never a password.
  std::string log = sim.Log();
  EXPECT_NE(log.find("navsim: SessionInit user=ANNA session={"), std::string::npos) << log;
  EXPECT_NE(log.find(" ms\n"), std::string::npos);
  EXPECT_EQ(log.find("geheim"), std::string::npos);
  EXPECT_EQ(log.find("falsch"), std::string::npos);
}

TEST(NavSim, RestartForgetsEverySessionAsNavDoes) {
  TNavSim sim({"--control"});
  TDynamicsNAV anna = sim.Client();
  anna.SetSessionID(anna.SessionInit());
  TDynamicsNAV other = sim.Client();
  other.SetSessionID(other.SessionInit());
  EXPECT_NO_THROW(anna.AppsGet(""));

  HttpCall restart;
  restart.Method = "POST";
  restart.Url = "http://127.0.0.1:" + std::to_string(sim.Port()) + "/navsim/restart";
  const auto answer = Http(restart);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find("2 sessions forgotten"), std::string::npos) << answer.Body;
  HttpCall get = restart;
  get.Method = "GET";
  EXPECT_EQ(Http(get).Status, 405);

  // Every call naming a session from before gets the fault of an unknown session; a new login
  // works at once.
  for (TDynamicsNAV* client : {&anna, &other}) {
    try {
      client->AppsGet("");
      FAIL() << "a forgotten session still answers";
    } catch (const TRemoteError& error) {
      EXPECT_EQ(std::string(error.what()), "Die Handheld-Sitzung " + client->SessionID() +
                                               " ist nicht vorhanden oder abgelaufen. Bitte "
                                               "melden Sie sich neu an.");
    }
  }
  anna.SetSessionID(anna.SessionInit());
  EXPECT_NO_THROW(anna.AppsGet(""));

  // Without --control the path is none of NAV's.
  TNavSim plain;
  restart.Url = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/navsim/restart";
  EXPECT_EQ(Http(restart).Status, 404);
}

TEST(NavSim, CommandLine) {
  {
    quillet::test::ChildProcess help(std::string(QUILLET_BIN_DIR) + "/quillet-navsim", {"--help"});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Stdout().find("--fault KIND"), std::string::npos);
  }
  {
    quillet::test::ChildProcess wrong(std::string(QUILLET_BIN_DIR) + "/quillet-navsim",
                                      {"--fault", "boom"});
    EXPECT_EQ(wrong.Wait(), 2);
    EXPECT_NE(wrong.Stderr().find("unknown --fault boom"), std::string::npos);
  }
  {
    quillet::test::TempDir dir;
    std::ofstream(dir.Path() / "bad.json")
        << R"({"groups": {"": {"entries": [{"type": "Application", "code": "FEHLT"}]}}})";
    quillet::test::ChildProcess broken(
        std::string(QUILLET_BIN_DIR) + "/quillet-navsim",
        {"--port", "0", "--scenario", (dir.Path() / "bad.json").string()});
    EXPECT_EQ(broken.Wait(), 1);
    EXPECT_NE(broken.Stderr().find("missing app FEHLT"), std::string::npos) << broken.Stderr();
  }
}

TEST(NavSim, UsersFromTheCommandLineReplaceTheScenarios) {
  TNavSim sim({"--user", "KARL:pa:ss", "--user", "OHNE:", "--standard-app", "START"});
  TDynamicsNAV nav = sim.Client("KARL", "pa:ss");
  EXPECT_TRUE(nav.CheckLogin("KARL", "pa:ss"));
  EXPECT_TRUE(nav.CheckLogin("OHNE", ""));
  EXPECT_FALSE(nav.CheckLogin("ANNA", "geheim:1"));
  nav.SetSessionID(nav.SessionInit());
  EXPECT_EQ(nav.AppsGet("").StandardAppCode, "START");
}

// The demo scenario as the documentation describes it.
class DemoScenario : public testing::Test {
protected:
  static void SetUpTestSuite() {
    fSim = std::make_unique<TNavSim>(std::vector<std::string>{
        "--scenario", std::string(QUILLET_SOURCE_DIR) + "/demo/navsim-scenario.json"});
  }
  static void TearDownTestSuite() { fSim.reset(); }

  static TDynamicsNAV Client(const std::string& aUser, const std::string& aPassword) {
    TDynamicsNAV nav = fSim->Client(aUser, aPassword);
    nav.SetWebserviceName("Handheld");
    nav.SetDefaultCompanyName("CRONUS%20AG");
    return nav;
  }

  static std::unique_ptr<TNavSim> fSim;
};
std::unique_ptr<TNavSim> DemoScenario::fSim;

std::vector<std::string> Names(const TDynamicsNAVAppResult& aResult) {
  std::vector<std::string> names;
  for (const auto& control : aResult.Controls())
    names.push_back(control->Name);
  return names;
}

TEST_F(DemoScenario, UsersAndAppList) {
  TDynamicsNAV nav = Client("LAGER", "lager");
  EXPECT_TRUE(nav.CheckLogin("LAGER", "lager"));
  EXPECT_TRUE(nav.CheckLogin("STAPLER", "stapler"));
  EXPECT_TRUE(nav.CheckLogin("GAST", ""));
  EXPECT_FALSE(nav.CheckLogin("LAGER", "falsch"));
  nav.SetSessionID(nav.SessionInit());
  TDynamicsNAVApps top = nav.AppsGet("");
  std::vector<std::string> codes;
  for (const auto& app : top.Items)
    codes.push_back(app.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"WE", "KOMM", "UMLAG", "INVENTUR", "SCHICHT"}));
  EXPECT_EQ(top.Items[3].Typ, dnatGroup);
  EXPECT_EQ(top.StandardAppCode, "");
  TDynamicsNAVApps korr = nav.AppsGet("INVKORR");
  EXPECT_EQ(korr.OwnerGroupDesc, "Korrekturen");
  EXPECT_EQ(korr.OwnerGroupGroupCode, "INVENTUR");
  ASSERT_EQ(korr.Items.size(), 1u);
  EXPECT_EQ(korr.Items[0].Code, "NACHZAEHL");

  TDynamicsNAV stapler = Client("STAPLER", "stapler");
  stapler.SetSessionID(stapler.SessionInit());
  EXPECT_EQ(stapler.AppsGet("").StandardAppCode, "UMLAG");
}

TEST_F(DemoScenario, GoodsReceiptFromOrderToPrintedDeliveryNote) {
  TDynamicsNAV nav = Client("LAGER", "lager");
  nav.SetSessionID(nav.SessionInit());
  EXPECT_EQ(Names(nav.AppRequest("WE", {})), (std::vector<std::string>{"", "", "beleg", "ok"}));
  try {
    nav.AppRequest("WE", {{"beleg", "B-999"}, {"ok", ""}});
    FAIL() << "no fault for an unknown order";
  } catch (const TRemoteError& error) {
    EXPECT_STREQ(error.what(), "Die Einkaufsbestellung B-999 ist nicht vorhanden.");
  }
  TDynamicsNAVAppResult empty = nav.AppRequest("WE", {{"beleg", ""}, {"ok", ""}});
  ASSERT_GE(empty.Controls().size(), 2u);
  EXPECT_EQ(empty.Controls()[1]->Typ, dnctMessage);

  TDynamicsNAVAppResult position = nav.AppRequest("WE", {{"beleg", "B-1001"}, {"ok", ""}});
  EXPECT_EQ(position.Controls()[0]->Caption, "Bestellung B-1001");
  TDynamicsNAVAppResult booked =
      nav.AppRequest("WE", {{"menge", ""}, {"lieferdatum", ""}, {"rest", "12"}});
  const TDynamicsNAVControlPrint* print = nullptr;
  for (const auto& control : booked.Controls())
    if (control->Typ == dnctPrint)
      print = dynamic_cast<const TDynamicsNAVControlPrint*>(control.get());
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->PrinterName, "Lager1");
  EXPECT_EQ(ReadFile(print->PDFFileName).rfind("%PDF-", 0), 0u);
  ASSERT_EQ(booked.Audios().size(), 1u);
  EXPECT_EQ(booked.Audios()[0].Speech, "Gebucht. Lieferschein wird gedruckt.");

  TDynamicsNAVAppResult end = nav.AppRequest("WE", {{"ende", ""}});
  ASSERT_EQ(end.Controls().size(), 1u);
  EXPECT_EQ(end.Controls()[0]->Name, "system-show-apps");
}

TEST_F(DemoScenario, EveryControlKindAppears) {
  TDynamicsNAV nav = Client("LAGER", "lager");
  nav.SetSessionID(nav.SessionInit());
  std::set<std::string> inputTypes, messageTypes;
  bool labelWithValue = false, labelWithout = false, actionWithValue = false, print = false;
  auto collect = [&](const TDynamicsNAVAppResult& aResult) {
    for (const auto& control : aResult.Controls()) {
      if (auto* input = dynamic_cast<const TDynamicsNAVControlInput*>(control.get()))
        inputTypes.insert(input->Typ);
      if (auto* message = dynamic_cast<const TDynamicsNAVControlMessage*>(control.get()))
        messageTypes.insert(message->Typ);
      if (auto* label = dynamic_cast<const TDynamicsNAVControlLabel*>(control.get()))
        (label->Value.empty() ? labelWithout : labelWithValue) = true;
      if (auto* action = dynamic_cast<const TDynamicsNAVControlAction*>(control.get()))
        actionWithValue |= !action->Value.empty();
      print |= control->Typ == dnctPrint;
    }
  };
  collect(nav.AppRequest("WE", {}));
  collect(nav.AppRequest("WE", {{"beleg", ""}, {"ok", ""}}));
  collect(nav.AppRequest("WE", {{"beleg", "B-1002"}, {"ok", ""}}));
  collect(nav.AppRequest("WE", {{"menge", "abc"}, {"buchen", ""}}));
  collect(nav.AppRequest("WE", {{"menge", "3"}, {"buchen", ""}}));
  collect(nav.AppRequest("KOMM", {}));
  collect(nav.AppRequest("NACHZAEHL", {}));
  collect(nav.AppRequest("NACHZAEHL", {{"pin", "4711"}, {"ok", ""}}));
  EXPECT_EQ(inputTypes, (std::set<std::string>{"Text", "Dec", "Date", "Password"}));
  EXPECT_EQ(messageTypes, (std::set<std::string>{"info", "success", "warning", "error"}));
  EXPECT_TRUE(labelWithValue);
  EXPECT_TRUE(labelWithout);
  EXPECT_TRUE(actionWithValue);
  EXPECT_TRUE(print);
}

TEST_F(DemoScenario, ShiftEndEndsItselfAndTransferFaultsOnUnknownBins) {
  TDynamicsNAV nav = Client("STAPLER", "stapler");
  nav.SetSessionID(nav.SessionInit());
  nav.AppRequest("SCHICHT", {});
  TDynamicsNAVAppResult end = nav.AppRequest("SCHICHT", {{"ja", ""}});
  ASSERT_EQ(end.Controls().size(), 1u);
  EXPECT_EQ(end.Controls()[0]->Typ, dnctAction);
  EXPECT_EQ(end.Controls()[0]->Name, "system-show-apps");

  nav.AppRequest("UMLAG", {});
  EXPECT_THROW(
      nav.AppRequest("UMLAG", {{"von", "Z-99"}, {"artikel", "1000"}, {"menge", "2"}, {"ok", ""}}),
      TRemoteError);
  TDynamicsNAVAppResult next = nav.AppRequest(
      "UMLAG", {{"von", "A-01-01"}, {"artikel", "1000"}, {"menge", "2"}, {"ok", ""}});
  EXPECT_EQ(dynamic_cast<const TDynamicsNAVControlLabel&>(*next.Controls()[1]).Value, "A-01-01");
}

} // namespace
} // namespace quillet::nav
