/*
 * Turns the generic control records received from NAV into typed control objects. The factory
 * picks the class from the record's kind, copies name and caption, then feeds the record's
 * properties one by one to the object. Each override lets the base class look at a property first
 * and then picks out the names it knows, so unknown names are silently ignored.
 */
#include "nav/controls.h"

namespace quillet::nav {

namespace {

// NAV's Boolean properties are true only as the text "1".
bool PropertyFlag(const std::string& aValue) {
  // Any other text, including "true" and an empty value, counts as false.
  return aValue == "1";
}

} // namespace

void TDynamicsNAVControl::EvalProperties(const Array_Of_Property& aProperties) {
  // Properties apply in the order received, so when a name occurs twice the later value wins.
  for (const Property_& property : aProperties)
    if (!property.Name_.empty())
      EvalProperty(property);
}

void TDynamicsNAVControl::EvalProperty(const Property_& aProperty) {
  if (aProperty.Name_ == "Class")
    Class = aProperty.Value;
}

void TDynamicsNAVControlLabel::EvalProperty(const Property_& aProperty) {
  // Without this call the control would lose its Class, which only the base stores; the same holds
  // for the other overrides.
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "ShowValue")
    ShowValue = PropertyFlag(aProperty.Value);
  else if (aProperty.Name_ == "Value")
    Value = aProperty.Value;
}

void TDynamicsNAVControlInput::EvalProperty(const Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "Value")
    Value = aProperty.Value;
  else if (aProperty.Name_ == "Type")
    Typ = aProperty.Value;
}

void TDynamicsNAVControlAction::EvalProperty(const Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "Value")
    Value = aProperty.Value;
}

void TDynamicsNAVControlMessage::EvalProperty(const Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "MsgType")
    Typ = aProperty.Value;
}

void TDynamicsNAVControlPrint::EvalProperty(const Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "PDFFn")
    PDFFileName = aProperty.Value;
  else if (aProperty.Name_ == "PrinterName")
    PrinterName = aProperty.Value;
  else if (aProperty.Name_ == "FitPage")
    FitPage = PropertyFlag(aProperty.Value);
}

// Kinds are compared exactly, including case, so "label" is as unknown as any other text and gives
// nullptr; TDynamicsNAVAppResult::FromAnswer leaves such records out.
std::unique_ptr<TDynamicsNAVControl> CreateDynamicsNAVControl(const Control& aControl) {
  std::unique_ptr<TDynamicsNAVControl> control;
  const std::string& kind = aControl.Type_;
  if (kind == "Header")
    control = std::make_unique<TDynamicsNAVControlHeader>();
  else if (kind == "Label")
    control = std::make_unique<TDynamicsNAVControlLabel>();
  else if (kind == "Input")
    control = std::make_unique<TDynamicsNAVControlInput>();
  else if (kind == "Action")
    control = std::make_unique<TDynamicsNAVControlAction>();
  else if (kind == "Message")
    control = std::make_unique<TDynamicsNAVControlMessage>();
  else if (kind == "Print")
    control = std::make_unique<TDynamicsNAVControlPrint>();
  else
    return nullptr;
  control->Name = aControl.Name_;
  control->Caption = aControl.Caption;
  // Runs on the finished object, so that the override of the concrete class receives each
  // property.
  control->EvalProperties(aControl.Property_);
  return control;
}

} // namespace quillet::nav
