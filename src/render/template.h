#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "http/user_agent.h"

namespace quillet::render {

// The page's logo images (URLs); empty means none.
struct TTemplateLogo {
  std::string TopFilename;        // shown centred at the top of the body
  std::string BackgroundFilename; // the body's background image
};

// The frame of every page: the "header" partial (document head and the opening of the body) and
// the "footer" partial (page footer and closing tags), rendered with the product identity and the
// page's settings. The content between them is HTML written by the page builder; it is placed as
// it stands and never read as template source, so a caption containing "{{" stays text.
//
// A template serves one page on one thread. The partials are parsed once per process and shared
// read-only; each rendering works on its own copy.
class TTemplate {
public:
  TTemplate() = default;
  virtual ~TTemplate() = default;
  TTemplate(const TTemplate&) = default;
  TTemplate& operator=(const TTemplate&) = default;

  // Frame settings, read when the page is rendered. All strings are UTF-8.
  std::string Title;
  std::string BodyClass;   // the body's class attribute (the environment's code)
  std::string Focus;       // id of the element focused on load; empty: no focus handling
  bool ShowFooter = false; // render the footer block
  std::string Indicator;   // bold text in the footer; non-empty adds the class "indicator"
  http::TUserAgent UserAgent{};
  TTemplateLogo Logo;
  std::string CSSFilename; // URL of an additional style sheet; empty: none

  // The complete page.
  virtual std::string Render() = 0;

  // The rendered header partial, aContent as it stands, the rendered footer partial.
  std::string RenderFrame(std::string_view aContent) const;
  // The same with the content in parts, one after the other.
  std::string RenderFrame(std::initializer_list<std::string_view> aContent) const;

  // A caption made safe for HTML: '"', '&', '<', '>' become entities, then the German letters
  // äöüÄÖÜß become their named entities. Other characters stay UTF-8.
  static std::string EncodeText(std::string_view aText);
  // EncodeText(aText) appended to aOut.
  static void AppendEncodedText(std::string& aOut, std::string_view aText);
};

// Escapes exactly '&', '"', '<' and '>' (attribute values, template variables). Other characters,
// umlauts included, stay as they are.
std::string EscapeHTML(std::string_view aText);
// EscapeHTML(aText) appended to aOut.
void AppendEscapedHTML(std::string& aOut, std::string_view aText);

// aText as the content of a JavaScript string literal inside a <script> element of an HTML page:
// every ASCII character but letters, digits, blank, '-', '_' and '.' becomes "\xHH", the line
// separators U+2028 and U+2029 become "\u2028" and "\u2029"; other UTF-8 stays as it is. So a
// quote or backslash cannot end the string, "</script>" cannot end the element, and no entity is
// left for the script to see literally.
std::string EscapeJavaScriptString(std::string_view aText);

} // namespace quillet::render
