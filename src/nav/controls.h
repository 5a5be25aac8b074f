#pragma once

#include "nav/messages.h"

#include <memory>
#include <string>
#include <vector>

// The screen controls of one app step, as NAV sends them, typed by kind.
namespace quillet::nav {

enum class TDynamicsNAVControlType {
  dnctHeader,
  dnctLabel,
  dnctInput,
  dnctAction,
  dnctMessage,
  dnctPrint
};
using enum TDynamicsNAVControlType;

class TDynamicsNAVControl {
public:
  explicit TDynamicsNAVControl(TDynamicsNAVControlType aTyp) : Typ(aTyp) {}
  virtual ~TDynamicsNAVControl() = default;

  std::string Name;            // form field name of inputs and buttons
  TDynamicsNAVControlType Typ; // the kind; what the renderer switches on
  std::string Caption;
  std::string Class; // an extra style class for the rendered element

  // Applies every property with a non-empty name, in list order.
  void EvalProperties(const Array_Of_Property& aProperties);
  // Applies one property; names are compared exactly, unknown names are ignored.
  virtual void EvalProperty(const Property_& aProperty);
};

class TDynamicsNAVControlHeader : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlHeader() : TDynamicsNAVControl(dnctHeader) {}
};

class TDynamicsNAVControlLabel : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlLabel() : TDynamicsNAVControl(dnctLabel) {}
  bool ShowValue = false;
  std::string Value;
  void EvalProperty(const Property_& aProperty) override;
};

class TDynamicsNAVControlInput : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlInput() : TDynamicsNAVControl(dnctInput) {}
  std::string Value; // prefilled value
  std::string Typ;   // the input type text ("Text", "Dec", "Date", "Password"); hides the kind
  void EvalProperty(const Property_& aProperty) override;
};

class TDynamicsNAVControlAction : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlAction() : TDynamicsNAVControl(dnctAction) {}
  std::string Value; // submitted with the button
  void EvalProperty(const Property_& aProperty) override;
};

class TDynamicsNAVControlMessage : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlMessage() : TDynamicsNAVControl(dnctMessage) {}
  std::string Typ; // the message kind ("info", "success", "warning", "error"); hides the kind
  void EvalProperty(const Property_& aProperty) override;
};

class TDynamicsNAVControlPrint : public TDynamicsNAVControl {
public:
  TDynamicsNAVControlPrint() : TDynamicsNAVControl(dnctPrint) {}
  std::string PDFFileName;
  std::string PrinterName;
  bool FitPage = false;
  void EvalProperty(const Property_& aProperty) override;
};

using TDynamicsNAVControls = std::vector<std::unique_ptr<TDynamicsNAVControl>>;

// The typed control for a received record, or nullptr when its "Type" names no known kind.
std::unique_ptr<TDynamicsNAVControl> CreateDynamicsNAVControl(const Control& aControl);

} // namespace quillet::nav
