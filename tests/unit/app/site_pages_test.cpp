/*
 * Renders the login page and the application list to HTML strings and checks fragments of them,
 * then reads form fields back into structures. A test first calls Configure, which builds the
 * environment and ties it and the parameters to the shared request. Login and Apps then render
 * into a fresh response through that request, so a change to the request, such as a page token,
 * shows in the next page. The form test goes the other way: it fills the parameters and lets both
 * readers pick their fields from one request.
 */
#include "app/app_environment.h"
#include "app/site_applications.h"
#include "app/site_login.h"
#include "http/params.h"
#include "http/response.h"
#include "support/recorded_server_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An environment of the given login type and form method, without speech.
class SitePages : public ::testing::Test {
protected:
  // Must run before Login, Apps or a form reader, since the request has no environment or
  // parameters until then. It may run again within a test: the old environment is destroyed and
  // the request pointed at the new one, while the page token and parameters already set stay.
  void Configure(env::TEnvironmentLoginType aLoginType, env::TEnvironmentFormMethod aMethod) {
    env::TConfiguredEnvironmentSettings settings;
    settings.Code = "Lager";
    settings.NAVWebserviceURI = "http://127.0.0.1:1/";
    settings.NAVWebserviceName = "Handheld";
    settings.NAVDefaultCompanyName = "CRONUS";
    settings.AudioOnSpeech = false;
    settings.AudioOnReady = false;
    settings.LoginType = aLoginType;
    settings.FormMethod = aMethod;
    fEnvironment = std::make_unique<TAppEnvironment>(settings, fEvents);
    // The request holds a plain pointer, so it has to be renewed after each replacement of
    // fEnvironment.
    fRequest.Environment = fEnvironment.get();
    fRequest.Params = &fParams;
  }

  std::string Login(const TSiteLoginInputData& aData) {
    http::TResponse response;
    ShowSiteLogin(aData, fRequest, response);
    return response.ContentText;
  }

  // The page data takes the address of aApps, which is enough for a temporary such as Apps({}),
  // because the HTML is copied out before the call ends.
  std::string Apps(const nav::TDynamicsNAVApps& aApps, bool aInputWrong = false) {
    http::TResponse response;
    ShowSiteApplications({aInputWrong, &aApps}, fRequest, response);
    return response.ContentText;
  }

  test::TRecordedServerEvents fEvents; // outlives the environment
  std::unique_ptr<TAppEnvironment> fEnvironment;
  http::TParams fParams;
  env::TEnvironmentRequest fRequest;
};

TEST_F(SitePages, LoginPageIsAlwaysPostedAndShowsTheGivenError) {
  Configure(env::eltUserPassword, env::efmGet);
  // With a user already given, the script addresses the password field; without one, as in the
  // second page below, it addresses the user field.
  const std::string page = Login({"LAGER", true, "Lizenz abgelaufen", ""});
  EXPECT_THAT(page, HasSubstr("<form method=\"post\">"));
  EXPECT_THAT(page, HasSubstr("<div class=\"error\">Lizenz abgelaufen</div>"));
  EXPECT_THAT(page, HasSubstr("document.getElementById(\"password\")"));
  const std::string fresh = Login({"", false, "", ""});
  EXPECT_THAT(fresh, Not(HasSubstr("class=\"error\"")));
  EXPECT_THAT(fresh, HasSubstr("document.getElementById(\"user\")"));
  // The app list keeps the environment's method.
  EXPECT_THAT(Apps({}), HasSubstr("<form method=\"get\">"));
}

TEST_F(SitePages, LoginAgainPageNamesTheReasonAndKeepsTheUser) {
  for (const auto type : {env::eltUserPassword, env::eltUserPasswordSeparated}) {
    Configure(type, env::efmPost);
    const std::string page = Login({"LAGER", false, "", "Bitte neu anmelden."});
    EXPECT_THAT(page, HasSubstr("<div class=\"warning\">Bitte neu anmelden.</div>")) << type;
    EXPECT_THAT(page, Not(HasSubstr("class=\"error\""))) << type;
    EXPECT_THAT(page, HasSubstr("name=\"user\" id=\"user\" type=\"text\" size=\"9\" "
                                "value=\"LAGER\""))
        << type;
    EXPECT_THAT(page, HasSubstr("document.getElementById(\"password\")")) << type;
  }
}

TEST_F(SitePages, PagesCarryTheRequestsPageToken) {
  Configure(env::eltUserPassword, env::efmPost);
  fRequest.PageToken = "0123456789ABCDEF0123456789ABCDEF";
  const std::string hidden = "<input type=\"hidden\" name=\"system-page-token\" "
                             "value=\"0123456789ABCDEF0123456789ABCDEF\" />";
  EXPECT_THAT(Login({"", false, "", ""}), HasSubstr(hidden));
  EXPECT_THAT(Apps({}), HasSubstr(hidden));
  fRequest.PageToken.clear();
  // Looks for a hidden input of whatever name, so an empty token must leave out the whole field
  // and not just its value.
  EXPECT_THAT(Login({"", false, "", ""}), Not(HasSubstr("type=\"hidden\"")));
}

TEST_F(SitePages, AppListShowsDescriptionsAsText) {
  Configure(env::eltUserPassword, env::efmPost);
  nav::TDynamicsNAVApps apps;
  apps.Items.push_back({nav::dnatApp, "A", "Waren <ein> & aus"});
  apps.Items.push_back({nav::dnatGroup, "G", "Gruppe"});
  // Entries are numbered from 1 in list order, and 0 is kept for leaving the list. The angle
  // brackets in the expected texts pin the whole text of an element.
  const std::string page = Apps(apps, true);
  EXPECT_THAT(page, HasSubstr("<title>Lager</title>"));
  EXPECT_THAT(page, HasSubstr(">1 - Waren &lt;ein&gt; &amp; aus<"));
  EXPECT_THAT(page, HasSubstr(">2 - Gruppe<"));
  EXPECT_THAT(page, HasSubstr(">0 - Abmelden<"));
  EXPECT_THAT(page, HasSubstr("<div class=\"error\">Fehler bei der Eingabe.</div>"));
}

TEST_F(SitePages, EmptyListAndGroup) {
  Configure(env::eltUserPassword, env::efmPost);
  const std::string empty = Apps({});
  EXPECT_THAT(empty, HasSubstr("<div class=\"info\">Keine Anwendungen in Dynamics NAV "
                               "eingerichtet.</div>"));
  EXPECT_THAT(empty, HasSubstr(">0 - Abmelden<"));
  EXPECT_THAT(empty, HasSubstr("name=\"input\" id=\"input\" type=\"text\" inputmode=\"numeric\""));

  nav::TDynamicsNAVApps group;
  // The group's description alone turns the 0 entry from logging off into going back, even though
  // the group is empty too.
  group.OwnerGroupDesc = "Inventur";
  const std::string page = Apps(group);
  EXPECT_THAT(page, HasSubstr("class=\"section\">Inventur<"));
  EXPECT_THAT(page, HasSubstr(">0 - Zur&uuml;ck<"));
}

TEST_F(SitePages, FormReaders) {
  Configure(env::eltUserPassword, env::efmPost);
  // Covers three rules of reading: USER fills the user name despite its capitals, %3D is decoded
  // only after the split at "=", giving "a=b", and a button counts as pressed when its name is
  // sent, even with an empty value.
  fParams.AddEncoded("USER=M%C3%BCller&password=a%3Db&Next=&input=3");
  const TSiteLoginOutputData login = GetSiteLoginOutputData(fRequest);
  EXPECT_FALSE(login.Submit);
  EXPECT_TRUE(login.Next);
  EXPECT_EQ(login.Username, "M\xC3\xBCller");
  EXPECT_EQ(login.Password, "a=b");
  EXPECT_EQ(GetSiteApplicationsOutputData(fRequest).Input, "3");
}

} // namespace
} // namespace quillet::app
