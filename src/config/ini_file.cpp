/*
 * Keeps an INI file in memory as sections and entries in file order. Loading runs from bytes
 * through DecodeFile to Parse; reads of values go through FindEntry, and changes stay in memory
 * until SaveToFile writes what ToText builds. Names are trimmed and compared without regard to
 * case. fSectionIndex maps a folded section name to its position in fSections, so both must change
 * together. Comment lines and lines that Parse skips are not kept, so a file that is loaded and
 * saved loses them.
 */
#include "config/ini_file.h"

#include "platform/retry_on_interrupt.h"
#include "text/ascii.h"
#include "text/encoding.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace quillet::config {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into aText and must not outlive it. Text of nothing but blanks gives an
// empty view.
std::string_view Trim(std::string_view aText) {
  const auto first = aText.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = aText.find_last_not_of(kBlanks);
  return aText.substr(first, last - first + 1);
}

// Makes the key of fSectionIndex. It has to agree with SameName on which names are equal, since
// WriteString and EraseSection compare with SameName while FindSection uses the index.
std::string FoldName(std::string_view aName) {
  return text::AsciiLowerCopy(aName);
}

bool SameName(std::string_view aLeft, std::string_view aRight) {
  return text::EqualsIgnoringCase(aLeft, aRight);
}

// The first aMax characters (code points) of a UTF-8 text.
std::string_view TruncateChars(std::string_view aText, std::size_t aMax) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(aText[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls before
    // a lead byte and splits no character. With aMax 2, "aäb" (four bytes) is cut at index 3 and
    // gives "aä".
    if ((byte & 0xC0) != 0x80 && chars++ == aMax) {
      return aText.substr(0, i);
    }
  }
  return aText;
}

std::string Utf16ToUtf8(std::string_view aBytes, bool aBigEndian) {
  std::string result;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto b0 = static_cast<unsigned char>(aBytes[i]);
    const auto b1 = static_cast<unsigned char>(aBytes[i + 1]);
    return aBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  // Stepping by whole units ignores an odd byte at the end.
  for (std::size_t i = 0; i + 1 < aBytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < aBytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step skips the low half, which is used up.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Only a surrogate without its partner is still in this range here; it has no valid UTF-8 form
    // and becomes the replacement character.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::AppendUtf8(result, cp);
  }
  return result;
}

// File bytes to UTF-8: a byte-order mark names the encoding; without one, text that is not
// valid UTF-8 was written in the Windows ANSI code page.
std::string DecodeFile(std::string_view aBytes) {
  // The mark is cut off before parsing; left in place, it would hide the "[" of a header on the
  // first line.
  if (aBytes.starts_with("\xEF\xBB\xBF")) {
    return text::BytesToUtf8(aBytes.substr(3));
  }
  if (aBytes.starts_with("\xFF\xFE")) {
    return Utf16ToUtf8(aBytes.substr(2), false);
  }
  if (aBytes.starts_with("\xFE\xFF")) {
    return Utf16ToUtf8(aBytes.substr(2), true);
  }
  if (text::IsValidUtf8(aBytes)) {
    return std::string(aBytes);
  }
  return text::Windows1252ToUtf8(aBytes);
}

// Takes the whole text or nothing: "12a" and "0x" fail. aResult is set only on success.
bool ParseInteger(std::string_view aText, int& aResult) {
  if (aText.size() > 2 && aText[0] == '0' && (aText[1] == 'x' || aText[1] == 'X')) {
    const std::string_view digits = aText.substr(2);
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
      return false;
    }
    // Eight hexadecimal digits cover the whole 32 bits, as "0xFFFFFFFF" is -1.
    aResult = static_cast<std::int32_t>(value);
    return true;
  }
  // std::from_chars accepts a minus but no plus, so the plus is removed here. Without the second
  // test "+-5" would pass as -5.
  std::string_view digits = aText;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) {
      return false;
    }
  }
  // Parsed wider than int, so that "2147483648" is read in full and then refused by the range
  // check.
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return false;
  }
  aResult = static_cast<int>(value);
  return true;
}

// The minimum of two keeps a lone quote character from being taken for both ends of a pair.
bool IsQuoted(std::string_view aText) {
  return aText.size() >= 2 && (aText.front() == '"' || aText.front() == '\'') &&
         aText.back() == aText.front();
}

// A value in matching quotes is read without them, as Windows profile files do; the quotes
// keep blanks at its ends.
std::string_view Unquote(std::string_view aValue) {
  return IsQuoted(aValue) ? aValue.substr(1, aValue.size() - 2) : aValue;
}

// The value as written to the file, so that reading it gives aValue again.
std::string Quote(std::string_view aValue) {
  // Parse trims blanks and strips one pair of quotes, so both cases need an outer pair. The value
  // "a" with its own quotes is written as ""a"" and read back with them intact.
  const bool needed = IsQuoted(aValue) ||
                      (!aValue.empty() && (kBlanks.find(aValue.front()) != std::string_view::npos ||
                                           kBlanks.find(aValue.back()) != std::string_view::npos));
  return needed ? "\"" + std::string(aValue) + "\"" : std::string(aValue);
}

// The first CR or LF from aStart on, or npos. A plain loop: find_first_of searches its set once
// per character, which dominated reading and writing large session files.
std::size_t FindLineBreak(std::string_view aText, std::size_t aStart = 0) {
  for (std::size_t i = aStart; i < aText.size(); ++i) {
    if (aText[i] == '\r' || aText[i] == '\n') {
      return i;
    }
  }
  return std::string_view::npos;
}

bool HasLineBreak(std::string_view aText) {
  return FindLineBreak(aText) != std::string_view::npos;
}

} // namespace

TIniFile::TIniFile(std::string aFileName) : fFileName(std::move(aFileName)) {
  const int fd = ::open(fFileName.c_str(), O_RDONLY | O_CLOEXEC);
  // A file or folder that does not exist leaves the object empty; any other failure to open raises
  // TIniError.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return;
  }
  auto fail = [&] {
    throw TIniError("The file \"" + fFileName + "\" cannot be read: " + std::strerror(errno));
  };
  if (fd < 0) {
    fail();
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = platform::RetryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      // close may change errno, from which fail() takes its message.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail();
    }
    if (n == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Parse(DecodeFile(content));
}

TIniFile TIniFile::FromText(std::string_view aText) {
  TIniFile file;
  file.Parse(DecodeFile(aText));
  return file;
}

// Adds to the sections already held. Entries before the first header and lines without "=" are
// skipped.
void TIniFile::Parse(std::string_view aText) {
  TSection* section = nullptr;
  std::size_t start = 0;
  while (start <= aText.size()) {
    auto end = FindLineBreak(aText, start);
    if (end == std::string_view::npos) {
      end = aText.size();
    }
    const std::string_view line = Trim(aText.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one line break; a CR or LF alone ends a line too.
    if (end < aText.size() && aText[end] == '\r' && start < aText.size() && aText[start] == '\n') {
      ++start;
    }

    if (line.empty() || line.starts_with(';')) {
      continue;
    }
    if (line.starts_with('[')) {
      // For "[Common]" the bracket is at 7, so six characters are taken. Without a closing bracket
      // the count is huge and substr stops at the end of the line: "[Common" also gives "Common".
      const std::string_view name = Trim(line.substr(1, line.find(']') - 1));
      // A header that occurs again continues the earlier section instead of opening a second one.
      section = FindSection(name);
      if (section == nullptr) {
        AddSection(name);
        // Taken after the insertion, because a growing fSections may move its elements.
        section = &fSections.back();
      }
      continue;
    }
    const auto equals = line.find('=');
    if (section == nullptr || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
      continue;
    }
    // The first of several equal keys wins: after "a=1" a line "A=2" is ignored.
    bool known = false;
    for (const auto& entry : section->Entries) {
      known = known || SameName(entry.Key, key);
    }
    if (!known) {
      // Only the first "=" separates, so "k=a=b" has the value "a=b".
      section->Entries.push_back(
          TEntry{std::string(key), std::string(Unquote(Trim(line.substr(equals + 1))))});
    }
  }
}

// Expects a trimmed name. The pointer holds only until sections are added or removed.
const TIniFile::TSection* TIniFile::FindSection(std::string_view aSection) const {
  const auto found = fSectionIndex.find(FoldName(aSection));
  return found == fSectionIndex.end() ? nullptr : &fSections[found->second];
}

// Call it only for a name that is not there yet: emplace keeps an existing index entry, and the
// new section could not be found by name.
void TIniFile::AddSection(std::string_view aName) {
  fSectionIndex.emplace(FoldName(aName), fSections.size());
  fSections.push_back(TSection{std::string(aName), {}});
}

// Needed after sections are removed, as those behind them move to lower positions.
void TIniFile::Reindex() {
  fSectionIndex.clear();
  for (std::size_t i = 0; i < fSections.size(); ++i) {
    fSectionIndex.emplace(FoldName(fSections[i].Name), i);
  }
}

TIniFile::TSection* TIniFile::FindSection(std::string_view aSection) {
  // as_const picks the const overload; without it this function would call itself.
  return const_cast<TSection*>(std::as_const(*this).FindSection(aSection));
}

const TIniFile::TEntry* TIniFile::FindEntry(std::string_view aSection,
                                            std::string_view aKey) const {
  const TSection* section = FindSection(Trim(aSection));
  if (section == nullptr) {
    return nullptr;
  }
  const std::string_view key = Trim(aKey);
  for (const auto& entry : section->Entries) {
    if (SameName(entry.Key, key)) {
      return &entry;
    }
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view aSection, std::string_view aKey,
                                 std::string_view aDefault) const {
  const TEntry* entry = FindEntry(aSection, aKey);
  // The limit applies to the default as well. The stored value stays whole, and ToText writes it
  // whole.
  return std::string(TruncateChars(entry != nullptr ? entry->Value : aDefault, MaxValueLength));
}

int TIniFile::ReadInteger(std::string_view aSection, std::string_view aKey, int aDefault) const {
  const TEntry* entry = FindEntry(aSection, aKey);
  int value = 0;
  if (entry == nullptr || !ParseInteger(TruncateChars(entry->Value, MaxValueLength), value)) {
    return aDefault;
  }
  return value;
}

bool TIniFile::ReadBool(std::string_view aSection, std::string_view aKey, bool aDefault) const {
  // Any number but 0 is true. A word such as "true" is no integer and gives aDefault.
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view aSection) const {
  const TSection* section = FindSection(Trim(aSection));
  // A header without entries counts as absent here, though ReadSections lists it.
  return section != nullptr && !section->Entries.empty();
}

bool TIniFile::ValueExists(std::string_view aSection, std::string_view aKey) const {
  return FindEntry(aSection, aKey) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& section : fSections) {
    names.push_back(section.Name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view aSection) const {
  std::vector<std::string> keys;
  if (const TSection* section = FindSection(Trim(aSection))) {
    for (const auto& entry : section->Entries) {
      keys.push_back(entry.Key);
    }
  }
  return keys;
}

void TIniFile::WriteString(std::string_view aSection, std::string_view aKey,
                           std::string_view aValue) {
  const std::string_view sectionName = Trim(aSection);
  const std::string_view key = Trim(aKey);
  // Refuses names that Parse would read differently: "]" ends a section name, "=" ends a key, and
  // a key starting with "[" or ";" would turn into a header or comment. All checks come before the
  // first change, so a throw leaves the object as it was.
  if (sectionName.empty() || HasLineBreak(sectionName) ||
      sectionName.find(']') != std::string_view::npos) {
    throw TIniError("Invalid INI section name \"" + std::string(aSection) + "\"");
  }
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
      key.starts_with('[') || key.starts_with(';')) {
    throw TIniError("Invalid INI key name \"" + std::string(aKey) + "\"");
  }
  // Parse would take the rest of the value for a line of its own.
  if (HasLineBreak(aValue)) {
    throw TIniError("The value of the INI key \"" + std::string(key) + "\" holds a line break");
  }
  // Files are mostly written one section after the other: the last section first.
  TSection* section = !fSections.empty() && SameName(fSections.back().Name, sectionName)
                          ? &fSections.back()
                          : FindSection(sectionName);
  if (section == nullptr) {
    AddSection(sectionName);
    section = &fSections.back();
  }
  for (auto& entry : section->Entries) {
    if (SameName(entry.Key, key)) {
      // Overwriting in place keeps the key's position in the file.
      entry.Value = aValue;
      return;
    }
  }
  section->Entries.push_back(TEntry{std::string(key), std::string(aValue)});
}

void TIniFile::WriteInteger(std::string_view aSection, std::string_view aKey, int aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

void TIniFile::WriteBool(std::string_view aSection, std::string_view aKey, bool aValue) {
  WriteString(aSection, aKey, aValue ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view aSection, std::string_view aKey) {
  TSection* section = FindSection(Trim(aSection));
  if (section == nullptr) {
    return;
  }
  const std::string_view key = Trim(aKey);
  // The section itself stays, even when its last entry goes.
  std::erase_if(section->Entries, [&](const TEntry& aEntry) { return SameName(aEntry.Key, key); });
}

void TIniFile::EraseSection(std::string_view aSection) {
  const std::string_view name = Trim(aSection);
  std::erase_if(fSections, [&](const TSection& aSection) { return SameName(aSection.Name, name); });
  Reindex();
}

void TIniFile::Clear() {
  fSections.clear();
  fSectionIndex.clear();
}

std::string TIniFile::ToText() const {
  std::string text;
  for (const auto& section : fSections) {
    // Puts an empty line between sections, but none before the first.
    if (!text.empty()) {
      text += "\r\n";
    }
    text += '[';
    text += section.Name;
    text += "]\r\n";
    for (const auto& entry : section.Entries) {
      text += entry.Key;
      text += '=';
      text += Quote(entry.Value);
      text += "\r\n";
    }
  }
  return text;
}

void TIniFile::SaveToFile(const std::string& aFileName) const {
  const std::string text = ToText();
  auto fail = [&](const char* aWhat) {
    throw TIniError("The file \"" + aFileName + "\" cannot be " + aWhat + ": " +
                    std::strerror(errno));
  };
  // Files written here hold session data: readable by the owner only.
  const int fd = ::open(aFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail("created");
  }
  std::size_t written = 0;
  // write may take fewer bytes than offered, so each round goes on behind those already written.
  while (written < text.size()) {
    const ssize_t n = platform::RetryOnInterrupt(
        [&] { return ::write(fd, text.data() + written, text.size() - written); });
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail("written");
    }
    written += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only on closing, so this result counts as well.
  if (::close(fd) != 0) {
    fail("written");
  }
}

} // namespace quillet::config
