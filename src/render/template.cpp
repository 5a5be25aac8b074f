#include "render/template.h"

#include <array>
#include <mutex>
#include <optional>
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

mst::data Flag(bool aValue) {
  return mst::data(aValue ? mst::data::type::bool_true : mst::data::type::bool_false);
}

// What a frame varies by from page to page: its sections, each shown or not, and its texts.
enum TFrameSection : unsigned {
  fsSetFocus,
  fsShowFooter,
  fsShowIndicator,
  fsAppleMobileApp,
  fsMobileApp,
  fsTablet,
  fsWindowsCE,
  fsBackgroundImage,
  fsCSS,
  fsTopImage,
  kFrameSectionCount
};
constexpr const char* kSectionNames[kFrameSectionCount] = {
    "SetFocus",  "showfooter",      "showindicator", "AppleMobileApp", "MobileApp", "Tablet",
    "WindowsCE", "BackgroundImage", "CSS",           "TopImage"};
constexpr std::size_t kFrameShapeCount = std::size_t{1} << kFrameSectionCount;

enum TFrameText : unsigned {
  ftBodyClass,
  ftTitle,
  ftFocus,
  ftIndicator,
  ftBackgroundImageFilename,
  ftCSSFilename,
  ftTopImageFilename,
  kFrameTextCount
};
constexpr const char* kTextNames[kFrameTextCount] = {
    "BodyClass",   "title",           "focus", "indicator", "BackgroundImageFilename",
    "CSSFilename", "TopImageFilename"};

// One page's sections (bit i: section i is shown) and texts.
struct TFrameValues {
  unsigned Sections = 0;
  std::string_view Texts[kFrameTextCount];
};

// A partial rendered for one combination of sections: pieces of fixed text, and between them the
// places of the page's texts, each escaped as the partial's tag asks or taken as it stands.
class TFrameShape {
public:
  // aRendered: the partial rendered with every text replaced by its marker (TextMarker).
  explicit TFrameShape(std::string_view aRendered) {
    while (!aRendered.empty()) {
      const auto start = aRendered.find(kMarkerStart);
      fPieces.push_back({std::string(aRendered.substr(0, start)), kFrameTextCount, false});
      if (start == std::string_view::npos)
        break;
      aRendered.remove_prefix(start + 1);
      const auto end = aRendered.find(kMarkerEnd);
      if (aRendered.empty() || end == std::string_view::npos)
        throw std::logic_error("page frame partial: a text's marker is cut");
      const auto text = static_cast<unsigned>(aRendered.front() - 'A');
      const std::string_view tail = aRendered.substr(1, end - 1);
      if (text >= kFrameTextCount || (tail != "&" && tail != "&amp;"))
        throw std::logic_error("page frame partial: a text's marker is changed");
      fPieces.push_back({{}, text, tail != "&"});
      aRendered.remove_prefix(end + 1);
    }
  }

  // How the partial renders a text: its marker, which holds a character that escaping changes.
  static std::string TextMarker(unsigned aText) {
    return std::string(1, kMarkerStart) + static_cast<char>('A' + aText) + "&" + kMarkerEnd;
  }

  // The size of the shape with aValues put in, escaping aside.
  std::size_t Size(const TFrameValues& aValues) const {
    std::size_t size = 0;
    for (const TPiece& piece : fPieces)
      size += piece.Text == kFrameTextCount ? piece.Fixed.size() : aValues.Texts[piece.Text].size();
    return size;
  }

  void AppendTo(std::string& aOut, const TFrameValues& aValues) const {
    for (const TPiece& piece : fPieces) {
      if (piece.Text == kFrameTextCount)
        aOut += piece.Fixed;
      else if (piece.Escaped)
        AppendEscapedHTML(aOut, aValues.Texts[piece.Text]);
      else
        aOut += aValues.Texts[piece.Text];
    }
  }

private:
  static constexpr char kMarkerStart = '\x01';
  static constexpr char kMarkerEnd = '\x02';

  struct TPiece {
    std::string Fixed;
    unsigned Text; // kFrameTextCount: a piece of fixed text
    bool Escaped;
  };
  std::vector<TPiece> fPieces;
};

// A parsed partial and its shapes. A page's frame is its shape for the page's sections with the
// page's texts put in: the engine renders each combination of sections once per process, with
// markers for the texts, and the product's identity as it stands. Rendering the partial for
// every page cost more than the rest of the page together.
class TPartial {
public:
  explicit TPartial(std::string_view aPartial) : fParsed(Parse(aPartial)) {}

  const TFrameShape& Shape(unsigned aSections) {
    std::call_once(fMade[aSections], [&] { fShapes[aSections].emplace(Render(aSections)); });
    return *fShapes[aSections];
  }

private:
  std::string Render(unsigned aSections) const {
    const auto& project = nalo::Project();
    mst::data context;
    context.set(kLineFeed, "\n");
    context.set("CompanyName", project.Company().Name());
    context.set("CompanyCopyright", project.Company().Copyright());
    context.set("ProductNameAndVersion", project.Product().NameAndVersion());
    context.set("ProductName", project.Product().Name());
    context.set("ProductVersion", project.Product().Version().ToString());
    for (unsigned section = 0; section < kFrameSectionCount; ++section)
      context.set(kSectionNames[section], Flag((aSections >> section & 1U) != 0));
    for (unsigned text = 0; text < kFrameTextCount; ++text)
      context.set(kTextNames[text], TFrameShape::TextMarker(text));
    // The engine's render() changes its object: each rendering works on a copy.
    mst::mustache copy(fParsed);
    std::string result = copy.render(context);
    if (!copy.is_valid())
      throw std::runtime_error("page frame cannot be rendered: " + copy.error_message());
    return result;
  }

  const mst::mustache fParsed;
  std::array<std::once_flag, kFrameShapeCount> fMade;
  std::array<std::optional<TFrameShape>, kFrameShapeCount> fShapes;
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
  using http::TDeviceType;
  using http::TOSType;
  const TOSType os = UserAgent.OS.Typ;
  const TDeviceType device = UserAgent.Device.Typ;

  TFrameValues values;
  const auto show = [&values](TFrameSection aSection, bool aShown) {
    if (aShown)
      values.Sections |= 1U << aSection;
  };
  show(fsSetFocus, !Focus.empty());
  show(fsShowFooter, ShowFooter);
  show(fsShowIndicator, !Indicator.empty());
  show(fsAppleMobileApp, os == TOSType::osIOS);
  show(fsMobileApp, os != TOSType::osIOS &&
                        (device == TDeviceType::dtTablet || device == TDeviceType::dtMobile));
  show(fsTablet, device == TDeviceType::dtTablet);
  show(fsWindowsCE, os == TOSType::osWindowsCE);
  show(fsBackgroundImage, !Logo.BackgroundFilename.empty());
  show(fsCSS, !CSSFilename.empty());
  show(fsTopImage, !Logo.TopFilename.empty());
  // NAV names the field; the name goes into the script's string literals. Buttons have a name
  // and no id, so the script finds them by name.
  const std::string focus = Focus.empty() ? std::string() : EscapeJavaScriptString(Focus);
  values.Texts[ftBodyClass] = BodyClass;
  values.Texts[ftTitle] = Title;
  values.Texts[ftFocus] = focus;
  values.Texts[ftIndicator] = Indicator;
  values.Texts[ftBackgroundImageFilename] = Logo.BackgroundFilename;
  values.Texts[ftCSSFilename] = CSSFilename;
  values.Texts[ftTopImageFilename] = Logo.TopFilename;

  const TFrameShape& header = HeaderPartial().Shape(values.Sections);
  const TFrameShape& footer = FooterPartial().Shape(values.Sections);
  std::size_t length = header.Size(values) + footer.Size(values);
  for (std::string_view part : aContent)
    length += part.size();
  // One buffer of about the page's size (escaped texts may grow it once).
  std::string page;
  page.reserve(length);
  header.AppendTo(page, values);
  for (std::string_view part : aContent)
    page += part;
  footer.AppendTo(page, values);
  return page;
}

} // namespace quillet::render
