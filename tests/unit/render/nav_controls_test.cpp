#include "render/nav_controls.h"
#include "support/control_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::render {
namespace {

using test::ExpectInOrder;

TEST(RenderControls, EveryKindInOrderAndTheFirstInputTakesTheFocus) {
  nav::TDynamicsNAVControls controls;
  test::AddControl<nav::TDynamicsNAVControlHeader>(controls, "", "Wareneingang").Class = "title";
  auto& label = test::AddControl<nav::TDynamicsNAVControlLabel>(controls, "", "Lager \xC3\xBC");
  label.Value = "HAUPT";
  test::AddControl<nav::TDynamicsNAVControlLabel>(controls, "", "Nur Text");
  test::AddControl<nav::TDynamicsNAVControlInput>(controls, "qty", "Menge").Typ = "Dec";
  auto& loc = test::AddControl<nav::TDynamicsNAVControlInput>(controls, "loc", "Platz");
  loc.Value = "A-01";
  test::AddControl<nav::TDynamicsNAVControlMessage>(controls, "", "Achtung").Typ = "warning";
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "ok", "Weiter").Value = "3";

  TTemplateBuilder page;
  page.HandleInputTypes = true;
  RenderControls(page, controls, {});
  EXPECT_EQ(page.Focus, "qty");
  const std::string html = page.Render();
  ExpectInOrder(html, {"<audio", "/r/msg-warning.wav", "</audio>",
                       "class=\"section title\">Wareneingang<",
                       "class=\"label name\">Lager &uuml;</td><td class=\"label value\">"
                       "<strong>HAUPT</strong>",
                       "colspan=\"2\" class=\"label\">Nur Text<",
                       "name=\"qty\" id=\"qty\" type=\"text\" inputmode=\"decimal\"",
                       "name=\"loc\" id=\"loc\" type=\"text\" size=\"9\" value=\"A-01\"",
                       "<div class=\"warning\">Achtung</div>", "name=\"ok[3]\">Weiter<"});
}

TEST(RenderControls, AnActionBeforeAnInputTakesTheFocus) {
  nav::TDynamicsNAVControls controls;
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "ok", "OK");
  test::AddControl<nav::TDynamicsNAVControlInput>(controls, "qty", "Menge");
  TTemplateBuilder page;
  RenderControls(page, controls, {});
  EXPECT_EQ(page.Focus, "ok");
}

// The page script finds the focused button by its name; a button with a value is named
// name[value], so a menu of value buttons focuses its first one.
TEST(RenderControls, AnActionWithAValueTakesTheFocusByItsButtonName) {
  nav::TDynamicsNAVControls controls;
  test::AddControl<nav::TDynamicsNAVControlHeader>(controls, "", "Auftrag w\xC3\xA4hlen");
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "pick", "K-2001").Value = "K-2001";
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "pick", "K-2002").Value = "K-2002";
  TTemplateBuilder page;
  RenderControls(page, controls, {});
  EXPECT_EQ(page.Focus, "pick[K-2001]");
  const std::string html = page.Render();
  ExpectInOrder(html, {"getElementsByName(\"pick\\x5BK-2001\\x5D\")[0]).focus()",
                       "<button class=\"submit\" type=\"submit\" name=\"pick[K-2001]\">"});
}

TEST(RenderControls, InputTypes) {
  const struct {
    const char* Text;
    TTemplateBuilderInputType Type;
  } cases[] = {{"Text", tbitText},         {"Dec", tbitNumber}, {"Date", tbitDate},
               {"Password", tbitPassword}, {"dec", tbitText},   {"", tbitText},
               {"Number", tbitText}};
  for (const auto& c : cases)
    EXPECT_EQ(InputTypeOf(c.Text), c.Type) << c.Text;
}

// Each print control shows its own failure where NAV put it; the prompts come as audio.
TEST(RenderControls, EffectsAppearWhereTheirControlsAre) {
  nav::TDynamicsNAVControls controls;
  test::AddControl<nav::TDynamicsNAVControlPrint>(controls, "etikett", "");
  test::AddControl<nav::TDynamicsNAVControlHeader>(controls, "", "Mitte");
  test::AddControl<nav::TDynamicsNAVControlPrint>(controls, "lieferschein", "");
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "weiter", "Weiter");

  TTemplateBuilder page;
  RenderControls(page, controls,
                 {{"", "Drucker aus"}, {"/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav", ""}});
  const std::string html = page.Render();
  ExpectInOrder(html, {"/r/msg-error.wav", "/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav",
                       "class=\"section\">Mitte<", "<div class=\"error\">Drucker aus</div>",
                       "name=\"weiter\">Weiter<"});
  // One failure only, and the empty prompt URL is left out: two audio elements.
  EXPECT_EQ(html.find("class=\"error\""), html.rfind("class=\"error\"")) << html;
  std::size_t audios = 0;
  for (std::size_t at = html.find("<audio"); at != std::string::npos;
       at = html.find("<audio", at + 1))
    ++audios;
  EXPECT_EQ(audios, 2u) << html;
}

} // namespace
} // namespace quillet::render
