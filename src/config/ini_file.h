#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::config {

class TIniError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An INI file in memory, read and written with the rules of Windows profile files:
// section and key names match without regard to (ASCII) case, blanks around names and values
// are removed, a value in matching single or double quotes is read without them, a value is read
// up to 2047 characters, the first entry of a name wins, and a
// section exists when it holds at least one key. Files are read as UTF-8 with or without a
// byte-order mark (UTF-16 files with a mark and 8-bit Windows-1252 files are converted), and
// written as UTF-8 without a mark, with CR LF line ends. Sections and keys keep the order in
// which they were read or added.
class TIniFile {
public:
  static constexpr std::size_t MaxValueLength = 2047;

  // An empty file object without a file name.
  TIniFile() = default;
  // Reads aFileName when it exists; a missing file (or folder) gives an empty object. A file that
  // exists but cannot be read raises TIniError.
  explicit TIniFile(std::string aFileName);
  virtual ~TIniFile() = default;

  static TIniFile FromText(std::string_view aText);

  const std::string& FileName() const { return fFileName; }

  // The value, or aDefault when the key is missing.
  std::string ReadString(std::string_view aSection, std::string_view aKey,
                         std::string_view aDefault) const;
  // Decimal, or hexadecimal after "0x"; anything else (also empty or out of range) is aDefault.
  int ReadInteger(std::string_view aSection, std::string_view aKey, int aDefault) const;
  // An integer: 0 is false, every other integer true; words such as "true" give aDefault.
  bool ReadBool(std::string_view aSection, std::string_view aKey, bool aDefault) const;

  bool SectionExists(std::string_view aSection) const;
  bool ValueExists(std::string_view aSection, std::string_view aKey) const;
  // Names as written in the file, in file order.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view aSection) const;

  // Replaces the value of an existing key in place, or appends the key (and the section).
  // Names must be non-empty and must not hold line breaks, "=" (keys) or "]" (sections); values
  // must not hold line breaks: such text could not be read back and raises TIniError.
  void WriteString(std::string_view aSection, std::string_view aKey, std::string_view aValue);
  void WriteInteger(std::string_view aSection, std::string_view aKey, int aValue);
  void WriteBool(std::string_view aSection, std::string_view aKey, bool aValue);
  void DeleteKey(std::string_view aSection, std::string_view aKey);
  void EraseSection(std::string_view aSection);
  void Clear();

  // The whole file: "[Section]" lines followed by "key=value" lines, a blank line between
  // sections, every line ending in CR LF. Values with blanks at their ends or in matching quotes
  // are written in double quotes, so that they read back unchanged.
  std::string ToText() const;
  // Writes ToText() to aFileName (replacing its content); raises TIniError on failure.
  void SaveToFile(const std::string& aFileName) const;

private:
  struct TEntry {
    std::string Key;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };

  void Parse(std::string_view aText);
  const TSection* FindSection(std::string_view aSection) const;
  TSection* FindSection(std::string_view aSection);
  const TEntry* FindEntry(std::string_view aSection, std::string_view aKey) const;

  void AddSection(std::string_view aName);
  void Reindex();

  std::string fFileName;
  std::vector<TSection> fSections;
  // Case-folded section name to its place in fSections: a file of many sections (a session
  // file holds one per session) is read and written in time linear in its size.
  std::unordered_map<std::string, std::size_t> fSectionIndex;
};

} // namespace quillet::config
