#include "render/template.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <kainjow/mustache.hpp>

#include "nalo/project.h"

namespace quillet::render {

namespace {

namespace mst = kainjow::mustache;

// The document head and the opening of the body.
constexpr std::string_view kHeaderPartial =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
    "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
    "<html>\n"
    "  <head>\n"
    "    <title>{{title}}</title>\n"
    "    <meta name=\"author\" content=\"{{CompanyName}}\" />\n"
    "    <meta name=\"release\" content=\"{{ProductNameAndVersion}}\" />\n"
    "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
    "{{#AppleMobileApp}}    <meta name=\"apple-mobile-web-app-capable\" content=\"yes\">\n"
    "    <meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black-translucent\">\n"
    "    <meta name=\"apple-mobile-web-app-title\" content=\"{{ProductName}}\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"57x57\" href=\"/r/apple-icon-57x57.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"60x60\" href=\"/r/apple-icon-60x60.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"72x72\" href=\"/r/apple-icon-72x72.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"76x76\" href=\"/r/apple-icon-76x76.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"114x114\" href=\"/r/apple-icon-114x114.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"120x120\" href=\"/r/apple-icon-120x120.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"144x144\" href=\"/r/apple-icon-144x144.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"152x152\" href=\"/r/apple-icon-152x152.png\">\n"
    "    <link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/r/apple-icon-180x180.png\">\n"
    "{{/AppleMobileApp}}    <meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1, maximum-scale=1\" />\n"
    "{{#MobileApp}}    <meta name=\"mobile-web-app-capable\" content=\"yes\">\n"
    "    <link rel=\"icon\" type=\"image/png\" sizes=\"192x192\" "
    "href=\"/android-icon-192x192.png\">\n"
    "{{/MobileApp}}{{#Tablet}}    <link rel=\"stylesheet\" type=\"text/css\" "
    "href=\"/r/style-tablet.css?v={{ProductVersion}}\" />\n"
    "{{/Tablet}}{{^Tablet}}    <link rel=\"stylesheet\" type=\"text/css\" "
    "href=\"/r/style.css?v={{ProductVersion}}\" />\n"
    "{{/Tablet}}{{#CSS}}    <link rel=\"stylesheet\" type=\"text/css\" href=\"{{CSSFilename}}\" "
    "/>\n"
    "{{/CSS}}    <link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" "
    "href=\"/r/favicon-32x32.png\">\n"
    "    <link rel=\"icon\" type=\"image/png\" sizes=\"96x96\" href=\"/r/favicon-96x96.png\">\n"
    "    <link rel=\"icon\" type=\"image/png\" sizes=\"16x16\" href=\"/r/favicon-16x16.png\">\n"
    "    <script>\n"
    "        function DoBodyLoad(){\n"
    "{{#SetFocus}}            (document.getElementById(\"{{&focus}}\") || "
    "document.getElementsByName(\"{{&focus}}\")[0]).focus();\n"
    "            document.onkeydown = DoKeyDown;\n"
    "{{#WindowsCE}}            window.attachEvent(\"onkeydown\", DoKeyDown);\n"
    "{{/WindowsCE}}{{/SetFocus}}        }\n"
    "\n"
    "{{#SetFocus}}        function DoKeyDown(e) {\n"
    "            var target = document.getElementById(\"{{&focus}}\") || "
    "document.getElementsByName(\"{{&focus}}\")[0];\n"
    "{{#WindowsCE}}            var sender = event.srcElement;\n"
    "            if (!(sender.tagName == \"INPUT\")) {\n"
    "              target.focus();\n"
    "              target.value = target.value;\n"
    "            }\n"
    "{{/WindowsCE}}{{^WindowsCE}}            var sender = (typeof( window.event ) != "
    "\"undefined\" ) ? e.srcElement : e.target;\n"
    "            if (!(sender instanceof HTMLInputElement))\n"
    "                target.focus();\n"
    "{{/WindowsCE}}        }\n"
    "{{/SetFocus}}    </script>\n"
    "\n"
    "  </head>\n"
    "{{#BackgroundImage}}\n"
    "  <body class=\"{{BodyClass}}\" background=\"{{BackgroundImageFilename}}\" "
    "onload=\"DoBodyLoad()\">\n"
    "{{/BackgroundImage}}\n"
    "{{^BackgroundImage}}\n"
    "  <body class=\"{{BodyClass}}\" onload=\"DoBodyLoad()\">\n"
    "{{/BackgroundImage}}\n"
    "{{#TopImage}}\n"
    "<center><img src=\"{{TopImageFilename}}\" /></center>{{/TopImage}}\n";

// The page footer and the closing tags.
constexpr std::string_view kFooterPartial =
    "{{#showfooter}}    <div class=\"footer{{#showindicator}}, indicator{{/showindicator}}\" "
    "id=\"footer\">\n"
    "       {{ProductNameAndVersion}}<br />{{CompanyCopyright}}\n"
    "      {{#showindicator}}<br /><strong>{{indicator}}</strong>{{/showindicator}}    </div>\n"
    "{{/showfooter}}  </body>\n"
    "</html>\n";

constexpr const char* kLineFeed = "LineFeed";

bool IsSectionTag(std::string_view aText) {
  return aText.size() > 5 && aText.starts_with("{{") && aText.ends_with("}}") &&
         (aText[2] == '#' || aText[2] == '^' || aText[2] == '/') &&
         aText.find("{{", 2) == std::string_view::npos;
}

// aText with its tags written with the delimiters "<%" and "%>".
std::string WithEngineDelimiters(std::string_view aText) {
  std::string result;
  while (!aText.empty()) {
    const auto open = aText.find("{{");
    const auto close = open == std::string_view::npos ? open : aText.find("}}", open + 2);
    if (close == std::string_view::npos) {
      result += aText;
      break;
    }
    result += aText.substr(0, open);
    result += "<%";
    result += aText.substr(open + 2, close - open - 2);
    result += "%>";
    aText.remove_prefix(close + 2);
  }
  return result;
}

// The partial in a form the engine renders exactly as the Mustache rules prescribe. The rules
// drop a line that holds nothing but one section tag (with its indentation and line end), judged
// by the template's text. The engine judges by the rendered output instead: it keeps such a line
// when its section is false, and drops any line with a section tag that renders empty. So the
// standalone lines are removed here, and every remaining line end is handed to the engine as the
// variable "LineFeed", which leaves it no line of its own to judge. The tags are rewritten with
// the delimiters "<%" and "%>" so that a line ending in a script's "{" cannot merge with the
// following tag into a triple brace.
std::string PrepareForEngine(std::string_view aPartial) {
  std::string result = "{{=<% %>=}}";
  while (!aPartial.empty()) {
    const auto end = aPartial.find('\n');
    const std::string_view line = aPartial.substr(0, end);
    aPartial.remove_prefix(end == std::string_view::npos ? aPartial.size() : end + 1);
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t");
    const std::string_view content =
        first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
    if (IsSectionTag(content)) {
      result += WithEngineDelimiters(content);
      continue;
    }
    result += WithEngineDelimiters(line);
    if (end != std::string_view::npos) {
      result += std::string("<%") + kLineFeed + "%>";
    }
  }
  return result;
}

mst::mustache Parse(std::string_view aPartial) {
  mst::mustache tpl{PrepareForEngine(aPartial)};
  if (!tpl.is_valid()) {
    throw std::logic_error("page frame partial does not parse: " + tpl.error_message());
  }
  tpl.set_custom_escape([](const std::string& aValue) { return EscapeHTML(aValue); });
  return tpl;
}

// A parsed partial and copies of it to render with: the engine's render() changes its object,
// so concurrent pages cannot share one, and copying the parsed partial for every page cost more
// than rendering it. A page takes an idle copy and gives it back; there are never more copies
// than pages rendered at the same time.
class TPartial {
public:
  explicit TPartial(std::string_view aPartial) : fParsed(Parse(aPartial)) {}

  std::string Render(const mst::data& aContext) {
    std::unique_ptr<mst::mustache> copy;
    {
      std::lock_guard lock(fLock);
      if (!fIdle.empty()) {
        copy = std::move(fIdle.back());
        fIdle.pop_back();
      }
    }
    if (!copy) {
      copy = std::make_unique<mst::mustache>(fParsed);
    }
    std::string result = copy->render(aContext);
    // A failed rendering leaves its error in the copy, which is dropped.
    if (!copy->is_valid()) {
      throw std::runtime_error("page frame cannot be rendered: " + copy->error_message());
    }
    std::lock_guard lock(fLock);
    fIdle.push_back(std::move(copy));
    return result;
  }

private:
  const mst::mustache fParsed;
  std::mutex fLock;
  std::vector<std::unique_ptr<mst::mustache>> fIdle;
};

// Parsed once per process (function-local statics initialise thread-safely).
TPartial& HeaderPartial() {
  static TPartial partial(kHeaderPartial);
  return partial;
}

TPartial& FooterPartial() {
  static TPartial partial(kFooterPartial);
  return partial;
}

mst::data Flag(bool aValue) {
  return mst::data(aValue ? mst::data::type::bool_true : mst::data::type::bool_false);
}

} // namespace

namespace {

// The entity of a character that escaping replaces; empty for one that stays.
std::string_view EscapeEntity(char aChar) {
  switch (aChar) {
  case '&':
    return "&amp;";
  case '"':
    return "&quot;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  default:
    return {};
  }
}

// The entity of a German letter; the letters are two-byte UTF-8 sequences, "\xC3" followed by
// aSecond. Empty for any other second byte.
std::string_view LetterEntity(char aSecond) {
  switch (aSecond) {
  case '\xA4':
    return "&auml;";
  case '\xB6':
    return "&ouml;";
  case '\xBC':
    return "&uuml;";
  case '\x84':
    return "&Auml;";
  case '\x96':
    return "&Ouml;";
  case '\x9C':
    return "&Uuml;";
  case '\x9F':
    return "&szlig;";
  default:
    return {};
  }
}

// Walks aText once and hands every run of characters that stay (aKeep) and every entity
// (aEntity) over in order; with the German letters too when aLetters is set.
template <class TKeep, class TEntity>
void Encode(std::string_view aText, bool aLetters, TKeep aKeep, TEntity aEntity) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    std::string_view entity = EscapeEntity(aText[i]);
    std::size_t length = 1;
    if (entity.empty() && aLetters && aText[i] == '\xC3' && i + 1 < aText.size()) {
      entity = LetterEntity(aText[i + 1]);
      length = 2;
    }
    if (entity.empty())
      continue;
    aKeep(aText.substr(run, i - run));
    aEntity(entity);
    i += length - 1;
    run = i + 1;
  }
  aKeep(aText.substr(run));
}

// aText encoded onto aOut, which grows once, by exactly what it takes: pages with captions of
// megabytes are built without copying them again and again.
void AppendEncoded(std::string& aOut, std::string_view aText, bool aLetters) {
  std::size_t length = 0;
  const auto count = [&length](std::string_view aPiece) { length += aPiece.size(); };
  Encode(aText, aLetters, count, count);
  aOut.reserve(aOut.size() + length);
  const auto append = [&aOut](std::string_view aPiece) { aOut.append(aPiece); };
  Encode(aText, aLetters, append, append);
}

} // namespace

void AppendEscapedHTML(std::string& aOut, std::string_view aText) {
  AppendEncoded(aOut, aText, false);
}

std::string EscapeHTML(std::string_view aText) {
  std::string result;
  AppendEscapedHTML(result, aText);
  return result;
}

std::string EscapeJavaScriptString(std::string_view aText) {
  static const char* const digits = "0123456789ABCDEF";
  std::string result;
  result.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(aText[i]);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == ' ' || byte == '-' || byte == '_' ||
                       byte == '.';
    if (plain || byte >= 0x80) {
      // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a string literal in older engines.
      if (byte == 0xE2 && i + 2 < aText.size() && aText[i + 1] == '\x80' &&
          (aText[i + 2] == '\xA8' || aText[i + 2] == '\xA9')) {
        result += aText[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
        continue;
      }
      result += aText[i];
      continue;
    }
    result += "\\x";
    result += digits[byte >> 4];
    result += digits[byte & 15];
  }
  return result;
}

void TTemplate::AppendEncodedText(std::string& aOut, std::string_view aText) {
  AppendEncoded(aOut, aText, true);
}

std::string TTemplate::EncodeText(std::string_view aText) {
  std::string result;
  AppendEncodedText(result, aText);
  return result;
}

std::string TTemplate::RenderFrame(std::string_view aContent) const {
  return RenderFrame({aContent});
}

std::string TTemplate::RenderFrame(std::initializer_list<std::string_view> aContent) const {
  const auto& project = nalo::Project();
  using http::TDeviceType;
  using http::TOSType;
  const TOSType os = UserAgent.OS.Typ;
  const TDeviceType device = UserAgent.Device.Typ;

  mst::data context;
  context.set(kLineFeed, "\n");
  context.set("CompanyName", project.Company().Name());
  context.set("CompanyCopyright", project.Company().Copyright());
  context.set("ProductNameAndVersion", project.Product().NameAndVersion());
  context.set("ProductName", project.Product().Name());
  context.set("ProductVersion", project.Product().Version().ToString());
  context.set("BodyClass", BodyClass);
  context.set("title", Title);
  context.set("SetFocus", Flag(!Focus.empty()));
  if (!Focus.empty()) {
    // NAV names the field; the name goes into the script's string literals. Buttons have a name
    // and no id, so the script finds them by name.
    context.set("focus", EscapeJavaScriptString(Focus));
  }
  context.set("showfooter", Flag(ShowFooter));
  context.set("indicator", Indicator);
  context.set("showindicator", Flag(!Indicator.empty()));
  context.set("AppleMobileApp", Flag(os == TOSType::osIOS));
  context.set("MobileApp", Flag(os != TOSType::osIOS && (device == TDeviceType::dtTablet ||
                                                         device == TDeviceType::dtMobile)));
  context.set("Tablet", Flag(device == TDeviceType::dtTablet));
  context.set("WindowsCE", Flag(os == TOSType::osWindowsCE));
  context.set("BackgroundImage", Flag(!Logo.BackgroundFilename.empty()));
  context.set("BackgroundImageFilename", Logo.BackgroundFilename);
  context.set("CSS", Flag(!CSSFilename.empty()));
  context.set("CSSFilename", CSSFilename);
  context.set("TopImage", Flag(!Logo.TopFilename.empty()));
  context.set("TopImageFilename", Logo.TopFilename);

  const std::string header = HeaderPartial().Render(context);
  const std::string footer = FooterPartial().Render(context);
  std::size_t length = header.size() + footer.size();
  for (std::string_view part : aContent)
    length += part.size();
  // One buffer of the page's size: the content is copied once.
  std::string page;
  page.reserve(length);
  page += header;
  for (std::string_view part : aContent)
    page += part;
  page += footer;
  return page;
}

} // namespace quillet::render
