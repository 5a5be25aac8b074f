#pragma once

#include "nav/controls.h"
#include "render/template_builder.h"

#include <string>
#include <string_view>
#include <vector>

// Turns NAV's answer of one app step into page rows.
namespace quillet::render {

// "Text" tbitText, "Dec" tbitNumber, "Date" tbitDate, "Password" tbitPassword (exact case);
// anything else tbitText.
TTemplateBuilderInputType InputTypeOf(std::string_view aType);

// What the effects of the app step (prints, spoken prompts) left for its page.
struct TControlEffects {
  // One entry per print control, in NAV's order: the error message the page shows in its place,
  // empty when the print went through.
  std::vector<std::string> PrintFailures;
  // The URLs of the spoken prompts, in NAV's order; empty ones are left out.
  std::vector<std::string> AudioURLs;
};

// Adds every control to the page in NAV's order (the first input or action takes the focus);
// a print control adds its failure message, if any; the spoken prompts become the page's audio.
// Writes nothing but the page: the prints and prompts were made before.
void RenderControls(TTemplateBuilder& aBuilder, const nav::TDynamicsNAVControls& aControls,
                    const TControlEffects& aEffects);

} // namespace quillet::render
