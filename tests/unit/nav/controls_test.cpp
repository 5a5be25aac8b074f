// How received control and audio records become the typed screen model.
#include "nav/appresult.h"
#include "nav/controls.h"

#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

// Builds a record as it would arrive from NAV. The caption is derived from the name, so a test can
// tell whether name and caption of the same record stayed together.
Control Make(const std::string& aType, const std::string& aName,
             Array_Of_Property aProperties = {}) {
  Control control;
  control.Type_ = aType;
  control.Name_ = aName;
  control.Caption = "Caption of " + aName;
  control.Property_ = std::move(aProperties);
  // Reads the member, not the parameter: aProperties has been moved from by now.
  control.PropertySpecified = !control.Property_.empty();
  return control;
}

// Ten records go in and six come out. "label" and "INPUT" fail on case alone, while the empty type
// and "Picture" are unknown; they are skipped without an error, and the remaining controls keep
// their order.
TEST(ControlModel, KindsAreMatchedExactlyAndUnknownOnesDropped) {
  Controls received{Make("Header", "h"), Make("label", "lower"), Make("Label", "l"),
                    Make("", "empty"),   Make("Input", "i"),     Make("INPUT", "upper"),
                    Make("Action", "a"), Make("Message", "m"),   Make("Print", "p"),
                    Make("Picture", "x")};
  TDynamicsNAVAppResult result = TDynamicsNAVAppResult::FromAnswer(received, {});
  const TDynamicsNAVControls& controls = result.Controls();
  // Also protects the loop below, which indexes the six expected entries by the position of the
  // control.
  ASSERT_EQ(controls.size(), 6u);
  const std::pair<const char*, TDynamicsNAVControlType> expected[] = {
      {"h", dnctHeader}, {"l", dnctLabel},   {"i", dnctInput},
      {"a", dnctAction}, {"m", dnctMessage}, {"p", dnctPrint}};
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(controls[i]->Name, expected[i].first);
    EXPECT_EQ(controls[i]->Typ, expected[i].second);
    EXPECT_EQ(controls[i]->Caption, std::string("Caption of ") + expected[i].first);
  }
  // The Typ value alone would not prove that the object has the derived class, which holds the
  // print fields.
  EXPECT_NE(dynamic_cast<TDynamicsNAVControlPrint*>(controls[5].get()), nullptr);
}

// One property list applied to one kind, and what the control holds afterwards.
struct TPropertyCase {
  const char* Name;
  const char* Kind;
  Array_Of_Property Properties;
  // Receives the finished control as its base type; As gives access to the fields of the concrete
  // kind.
  std::function<void(const TDynamicsNAVControl&)> Check;
};

// A cast to a reference throws std::bad_cast if the control is of another kind, so a wrong class
// fails the test instead of being read as something it is not.
template <typename T> const T& As(const TDynamicsNAVControl& aControl) {
  return dynamic_cast<const T&>(aControl);
}

class ControlProperties : public testing::TestWithParam<TPropertyCase> {};

// Runs one table row: the properties are copied into a record, the factory turns it into a
// control, and the row's own Check judges the outcome.
TEST_P(ControlProperties, Apply) {
  const TPropertyCase& c = GetParam();
  auto control = CreateDynamicsNAVControl(Make(c.Kind, "n", c.Properties));
  // Has to be fatal, since the next line dereferences the pointer.
  ASSERT_NE(control, nullptr);
  c.Check(*control);
}

// Properties are applied in the order listed, and ones that do not belong to the kind are ignored
// without an error. A new property needs a row for its effect and, if it is limited to one kind, a
// row showing that other kinds ignore it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlProperties,
    testing::Values(TPropertyCase{"DefaultsAreEmpty",
                                  "Print",
                                  {},
                                  [](const TDynamicsNAVControl& c) {
                                    // With no properties at all the texts are empty and the flag
                                    // is false, so callers never see an unset value.
                                    auto& p = As<TDynamicsNAVControlPrint>(c);
                                    EXPECT_EQ(p.Class, "");
                                    EXPECT_EQ(p.PDFFileName, "");
                                    EXPECT_EQ(p.PrinterName, "");
                                    EXPECT_FALSE(p.FitPage);
                                  }},
                    TPropertyCase{"ClassOnHeader",
                                  "Header",
                                  {{"Class", "big"}, {"Value", "v"}},
                                  [](const TDynamicsNAVControl& c) { EXPECT_EQ(c.Class, "big"); }},
                    TPropertyCase{"NamesAreCaseSensitive",
                                  "Label",
                                  {{"class", "x"}, {"value", "v"}, {"VALUE", "w"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // Neither "class" nor "VALUE" matches; a comparison that
                                    // ignores case would leave "x" and "w" here.
                                    EXPECT_EQ(c.Class, "");
                                    EXPECT_EQ(As<TDynamicsNAVControlLabel>(c).Value, "");
                                  }},
                    TPropertyCase{"EmptyNameIgnoredEvenWithValue",
                                  "Input",
                                  {{"", "x"}},
                                  [](const TDynamicsNAVControl& c) {
                                    EXPECT_EQ(As<TDynamicsNAVControlInput>(c).Value, "");
                                  }},
                    TPropertyCase{"LaterValueWins",
                                  "Label",
                                  {{"Value", "erst"}, {"Value", "zweit"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // Each occurrence overwrites the previous one: "erst" is set
                                    // first and then replaced by "zweit".
                                    EXPECT_EQ(As<TDynamicsNAVControlLabel>(c).Value, "zweit");
                                  }},
                    TPropertyCase{"ShowValueOne",
                                  "Label",
                                  {{"ShowValue", "1"}},
                                  [](const TDynamicsNAVControl& c) {
                                    EXPECT_TRUE(As<TDynamicsNAVControlLabel>(c).ShowValue);
                                  }},
                    TPropertyCase{"ShowValueOtherTexts",
                                  "Label",
                                  {{"ShowValue", "1"}, {"ShowValue", "true"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // The flag is assigned anew for each occurrence: "1" turns it
                                    // on, then "true", which is not "1", turns it off again.
                                    EXPECT_FALSE(As<TDynamicsNAVControlLabel>(c).ShowValue);
                                  }},
                    TPropertyCase{"ShowValueYes",
                                  "Label",
                                  {{"ShowValue", "yes"}},
                                  [](const TDynamicsNAVControl& c) {
                                    EXPECT_FALSE(As<TDynamicsNAVControlLabel>(c).ShowValue);
                                  }},
                    TPropertyCase{"ShowValueTwoAndBlank",
                                  "Label",
                                  {{"ShowValue", " 1"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // The text is compared untrimmed, so " 1" with its leading
                                    // blank does not count as "1".
                                    EXPECT_FALSE(As<TDynamicsNAVControlLabel>(c).ShowValue);
                                  }},
                    TPropertyCase{"InputValueAndType",
                                  "Input",
                                  {{"Value", "12,5"}, {"Type", "Dec"}, {"Class", "qty"}},
                                  [](const TDynamicsNAVControl& c) {
                                    auto& i = As<TDynamicsNAVControlInput>(c);
                                    EXPECT_EQ(i.Value, "12,5");
                                    // The input's own Typ is the text of the Type property and
                                    // hides the base member of the same name. The check on c.Typ
                                    // below goes through the base reference and therefore sees the
                                    // control kind.
                                    EXPECT_EQ(i.Typ, "Dec");
                                    EXPECT_EQ(i.Class, "qty");
                                    EXPECT_EQ(c.Typ, dnctInput);
                                  }},
                    TPropertyCase{"ActionValue",
                                  "Action",
                                  {{"Value", "KUEHL"}, {"MsgType", "error"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // The MsgType in this list belongs to messages and must not
                                    // disturb the action's value.
                                    EXPECT_EQ(As<TDynamicsNAVControlAction>(c).Value, "KUEHL");
                                  }},
                    TPropertyCase{"MessageKind",
                                  "Message",
                                  {{"MsgType", "warning"}, {"Value", "x"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // Typ is doubled here as well: in the derived class it holds
                                    // the MsgType text, while c.Typ in the base still gives the
                                    // kind.
                                    EXPECT_EQ(As<TDynamicsNAVControlMessage>(c).Typ, "warning");
                                    EXPECT_EQ(c.Typ, dnctMessage);
                                  }},
                    TPropertyCase{"MsgTypeOnLabelIgnored",
                                  "Label",
                                  {{"MsgType", "error"}, {"Type", "Dec"}},
                                  [](const TDynamicsNAVControl& c) {
                                    auto& l = As<TDynamicsNAVControlLabel>(c);
                                    // Neither foreign property may spill into the fields a label
                                    // does have.
                                    EXPECT_EQ(l.Value, "");
                                    EXPECT_FALSE(l.ShowValue);
                                  }},
                    TPropertyCase{
                        "PrintProperties",
                        "Print",
                        {{"PDFFn", "/srv/ls.pdf"}, {"PrinterName", "Lager 1"}, {"FitPage", "1"}},
                        [](const TDynamicsNAVControl& c) {
                          auto& p = As<TDynamicsNAVControlPrint>(c);
                          // The received name is "PDFFn", unlike the field it fills; the two have
                          // to be mapped explicitly.
                          EXPECT_EQ(p.PDFFileName, "/srv/ls.pdf");
                          EXPECT_EQ(p.PrinterName, "Lager 1");
                          EXPECT_TRUE(p.FitPage);
                        }},
                    TPropertyCase{"FitPageZero",
                                  "Print",
                                  {{"FitPage", "0"}},
                                  [](const TDynamicsNAVControl& c) {
                                    // FitPage is present but not "1", so it stays off; presence
                                    // alone does not switch it on.
                                    EXPECT_FALSE(As<TDynamicsNAVControlPrint>(c).FitPage);
                                  }}),
    [](const testing::TestParamInfo<TPropertyCase>& aInfo) {
      // As these names become test names, they must be unique and free of blanks.
      return std::string(aInfo.param.Name);
    });

// Expected lists the texts of the resulting audios: none, or a single joined one.
struct TAudioCase {
  Audios Received;
  std::vector<std::string> Expected;
};

// EntryNo does not sort: entry 2 "A" followed by entry 1 "B" gives "AB". Nothing is inserted
// between texts, so "Bitte " has to bring its own blank. If all texts are empty, the result has no
// audio at all, not one with an empty text.
TEST(ControlModel, AudioTextsAreJoinedWithoutSeparatorInArrivalOrder) {
  const TAudioCase cases[] = {
      {{}, {}},
      {{{1, ""}, {2, ""}}, {}},
      {{{2, "A"}, {1, "B"}}, {"AB"}},
      {{{1, "Bitte "}, {2, ""}, {3, "scannen."}}, {"Bitte scannen."}},
  };
  for (const TAudioCase& c : cases) {
    TDynamicsNAVAppResult result = TDynamicsNAVAppResult::FromAnswer({}, c.Received);
    std::vector<std::string> got;
    for (const TDynamicsNAVAudio& audio : result.Audios())
      got.push_back(audio.Speech);
    // Comparing whole vectors checks the number of audios together with their texts.
    EXPECT_EQ(got, c.Expected);
    EXPECT_TRUE(result.Controls().empty());
  }
}

} // namespace
} // namespace quillet::nav
