/*
 * Turns the controls and audio prompts of NAV's answer into calls on the template builder,
 * controls first, in their given order. Print controls send a PDF to a printer during rendering
 * and leave a message on the page only when that fails. Printing and failure reporting come in as
 * callbacks, so this code decides just how a failure shows.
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
  // Unknown types, and known ones in another spelling such as "date", become plain text fields.
  return tbitText;
}

std::string PrintErrorText(std::string_view aPDFFileName, std::string_view aPrinterName) {
  std::string text = "Ausdruck der PDF-Datei \"";
  text += aPDFFileName;
  text += "\" auf Drucker \"";
  text += aPrinterName;
  text += "\" nicht möglich!";
  return text;
}

void RenderControls(TTemplateBuilder& aBuilder, const nav::TDynamicsNAVControls& aControls,
                    const nav::TDynamicsNAVAudios& aAudios, const TPrintPDF& aPrintPDF,
                    const TReportFailure& aReportFailure) {
  bool focusGiven = false;
  // The first input or button in the list gets the focus; later ones leave it alone.
  const auto takeFocus = [&](const std::string& aName) {
    if (!focusGiven)
      aBuilder.Focus = aName;
    focusGiven = true;
  };

  for (const auto& control : aControls) {
    // Typ must match the object's real class, because static_cast does not check it.
    switch (control->Typ) {
    case nav::dnctHeader:
      aBuilder.Header(control->Caption, control->Class);
      break;
    case nav::dnctLabel: {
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
      takeFocus(action.Name);
      break;
    }
    case nav::dnctMessage: {
      const auto& message = static_cast<const nav::TDynamicsNAVControlMessage&>(*control);
      aBuilder.Msg(message.Typ, message.Caption, message.Class);
      break;
    }
    case nav::dnctPrint: {
      const auto& print = static_cast<const nav::TDynamicsNAVControlPrint&>(*control);
      // Always fit to the page: labels come from NAV in every paper size.
      std::string failure;
      // A false result gives the fixed German text, an exception the text that aReportFailure
      // returns; an empty one puts nothing on the page.
      try {
        if (!aPrintPDF(print.PDFFileName, print.PrinterName, true))
          failure = PrintErrorText(print.PDFFileName, print.PrinterName);
      } catch (const std::exception& e) {
        failure = aReportFailure(e);
      }
      if (!failure.empty())
        aBuilder.Msg("error", failure);
      break;
    }
    }
  }
  for (const auto& audio : aAudios) {
    // One try per prompt: a failing one does not keep the later ones from being added.
    try {
      aBuilder.Speech(audio.Speech);
    } catch (const std::exception& e) {
      // The page shows NAV's answer without this prompt; only the log learns why.
      aReportFailure(e);
    }
  }
}

} // namespace quillet::render
