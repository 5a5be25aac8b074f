// The INI reader: every section and key it finds can be read, and the text it writes reads back
// to the same sections, keys and values.
#include "config/ini_file.h"
#include "fuzz_check.h"

namespace {

using quillet::config::TIniFile;
using quillet::fuzz::Check;

void CheckSameContent(const TIniFile& aRead, const TIniFile& aReread) {
  Check(aRead.ReadSections() == aReread.ReadSections(), "sections differ after writing");
  for (const std::string& section : aRead.ReadSections()) {
    Check(aRead.ReadSection(section) == aReread.ReadSection(section), "keys differ after writing");
    for (const std::string& key : aRead.ReadSection(section))
      Check(aRead.ReadString(section, key, "") == aReread.ReadString(section, key, "\x01"),
            "a value differs after writing");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const TIniFile ini = TIniFile::FromText(quillet::fuzz::Text(aData, aSize));
  for (const std::string& section : ini.ReadSections()) {
    // A section exists when it holds a key; ReadSections lists empty ones too.
    Check(ini.SectionExists(section) == !ini.ReadSection(section).empty(),
          "a section's existence disagrees with its keys");
    for (const std::string& key : ini.ReadSection(section)) {
      Check(ini.ValueExists(section, key), "a listed key does not exist");
      Check(ini.ReadString(section, key, "").size() <= TIniFile::MaxValueLength,
            "a value beyond the length limit");
      ini.ReadInteger(section, key, 0);
      ini.ReadBool(section, key, false);
    }
  }
  CheckSameContent(ini, TIniFile::FromText(ini.ToText()));
  return 0;
}
