/*
 * Walks the controls once and appends the matching row to the page builder for each type handled.
 * Two pieces of state run through the walk: whether the focus has been given, and how many print
 * controls have passed, which pairs each print with its entry in PrintFailures. The audio follows
 * after all controls.
 */
#include "render/nav_controls.h"

namespace quillet::render {

TTemplateBuilderInputType InputTypeOf(std::string_view aType) {
  if (aType == "Dec")
    return tbitNumber;
  if (aType == "Date")
    return tbitDate;
  if (aType == "Password")
    return tbitPassword;
  return tbitText;
}

void RenderControls(TTemplateBuilder& aBuilder, const nav::TDynamicsNAVControls& aControls,
                    const TControlEffects& aEffects) {
  bool focusGiven = false;
  std::size_t prints = 0;
  const auto takeFocus = [&](const std::string& aName) {
    // The flag decides, not whether Focus is empty, so the first input or action replaces a focus
    // the builder already had, and later ones change nothing.
    if (!focusGiven)
      aBuilder.Focus = aName;
    focusGiven = true;
  };

  for (const auto& control : aControls) {
    switch (control->Typ) {
    case nav::dnctHeader:
      aBuilder.Header(control->Caption, control->Class);
      break;
    case nav::dnctLabel: {
      // The static casts are unchecked: Typ must agree with the control's real class.
      const auto& label = static_cast<const nav::TDynamicsNAVControlLabel&>(*control);
      aBuilder.Text(label.Caption, label.Value, true, label.Class);
      break;
    }
    case nav::dnctInput: {
      const auto& input = static_cast<const nav::TDynamicsNAVControlInput&>(*control);
      aBuilder.Input(input.Caption, input.Name, input.Value, InputTypeOf(input.Typ), input.Class);
      takeFocus(input.Name);
      break;
    }
    case nav::dnctAction: {
      const auto& action = static_cast<const nav::TDynamicsNAVControlAction&>(*control);
      aBuilder.Button(action.Caption, action.Name, action.Value, action.Class);
      // The script finds a button by its name, which holds the value.
      takeFocus(TTemplateBuilder::ButtonName(action.Name, action.Value));
      break;
    }
    case nav::dnctMessage: {
      const auto& message = static_cast<const nav::TDynamicsNAVControlMessage&>(*control);
      aBuilder.Msg(message.Typ, message.Caption, message.Class);
      break;
    }
    case nav::dnctPrint: {
      // A list shorter than the number of prints is allowed; a print without an entry adds no row.
      const std::string* failure =
          prints < aEffects.PrintFailures.size() ? &aEffects.PrintFailures[prints] : nullptr;
      // Counts successful prints too, or a later failure would appear at the wrong control: with
      // entries "" and "x", only the second print shows a message.
      ++prints;
      if (failure != nullptr && !failure->empty())
        aBuilder.Msg("error", *failure);
      break;
    }
    }
  }
  for (const auto& url : aEffects.AudioURLs)
    aBuilder.Audio(url);
}

} // namespace quillet::render
