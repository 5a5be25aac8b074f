#include "setup/template_file.h"

#include "text/encoding.h"

#include <kainjow/mustache.hpp>

#include <fstream>
#include <iterator>

namespace quillet::setup {

namespace {

// Expects the bytes after the byte-order mark. Surrogates without a partner become U+FFFD, so
// AppendUtf8 gets no surrogate from here.
std::string Utf16ToUtf8(std::string_view aBytes, bool aBigEndian) {
  auto unit = [&](std::size_t aIndex) -> char32_t {
    const auto first = static_cast<unsigned char>(aBytes[aIndex]);
    const auto second = static_cast<unsigned char>(aBytes[aIndex + 1]);
    return aBigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  std::string result;
  const std::size_t count = aBytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t code = unit(i * 2);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit((i + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra ++i skips
        // the low half.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // Only the high half is used up; the unit after it is read on its own in the next round.
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // Reached by a low surrogate without a high one before it, and by a high surrogate that is
      // the last unit.
      code = 0xFFFD;
    }
    text::AppendUtf8(result, code);
  }
  // An odd final byte is half a unit; it shows as U+FFFD instead of vanishing.
  if (aBytes.size() % 2 != 0) {
    text::AppendUtf8(result, 0xFFFD);
  }
  return result;
}

bool StartsWith(std::string_view aText, std::string_view aPrefix) {
  return aText.substr(0, aPrefix.size()) == aPrefix;
}

kainjow::mustache::data ToData(const std::vector<std::pair<std::string, std::string>>& aValues) {
  kainjow::mustache::data data{kainjow::mustache::data::type::object};
  for (const auto& [name, value] : aValues) {
    data.set(name, value);
  }
  return data;
}

} // namespace

// The marks are tested before the UTF-8 check because EF BB BF is itself valid UTF-8 and would
// otherwise stay in the text as U+FEFF.
std::string DecodeTemplateBytes(std::string_view aBytes) {
  if (StartsWith(aBytes, "\xEF\xBB\xBF")) {
    return text::BytesToUtf8(aBytes.substr(3));
  }
  if (StartsWith(aBytes, "\xFF\xFE")) {
    return Utf16ToUtf8(aBytes.substr(2), false);
  }
  if (StartsWith(aBytes, "\xFE\xFF")) {
    return Utf16ToUtf8(aBytes.substr(2), true);
  }
  if (text::IsValidUtf8(aBytes)) {
    return std::string(aBytes);
  }
  return text::Windows1252ToUtf8(aBytes);
}

std::string ReadTemplateFile(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) {
    throw TTemplateError("The template \"" + aFile.string() + "\" cannot be read.");
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw TTemplateError("The template \"" + aFile.string() + "\" cannot be read.");
  }
  return DecodeTemplateBytes(bytes);
}

std::string RegistryStringEscape(const std::string& aText) {
  std::string result;
  result.reserve(aText.size());
  for (const char c : aText) {
    switch (c) {
    case '\\':
      result += "\\\\";
      break;
    case '"':
      result += "\\\"";
      break;
    case '\r':
    // Each character is replaced by itself, so a CR LF pair gives two blanks.
    case '\n':
      result += ' ';
      break;
    default:
      result += c;
    }
  }
  return result;
}

std::string RenderTemplate(const std::string& aSource, const TTemplateContext& aContext,
                           const TTemplateEscape& aEscape, const std::string& aTemplateName) {
  kainjow::mustache::mustache tmpl{aSource};
  if (!tmpl.is_valid()) {
    throw TTemplateError("The template \"" + aTemplateName +
                         "\" is invalid: " + tmpl.error_message());
  }
  tmpl.set_custom_escape(aEscape);
  kainjow::mustache::data context = ToData(aContext.Values);
  for (const auto& [name, items] : aContext.Lists) {
    kainjow::mustache::list list;
    for (const auto& item : items) {
      list.push_back(ToData(item.Values));
    }
    context.set(name, kainjow::mustache::data{list});
  }
  std::string result = tmpl.render(context);
  if (!tmpl.is_valid()) {
    throw TTemplateError("The template \"" + aTemplateName +
                         "\" cannot be rendered: " + tmpl.error_message());
  }
  return result;
}

// "a\r\nb\rc" gives three lines, each with CR LF; "a\n\nb" keeps its empty middle line, and empty
// text stays empty.
std::string NormalizeLineEndsCRLF(std::string_view aText) {
  std::string result;
  result.reserve(aText.size() + aText.size() / 16);
  std::size_t i = 0;
  while (i < aText.size()) {
    const std::size_t end = aText.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      result.append(aText.substr(i));
      result += "\r\n";
      break;
    }
    result.append(aText.substr(i, end - i));
    result += "\r\n";
    i = end + 1;
    if (aText[end] == '\r' && i < aText.size() && aText[i] == '\n') {
      ++i;
    }
  }
  return result;
}

} // namespace quillet::setup
