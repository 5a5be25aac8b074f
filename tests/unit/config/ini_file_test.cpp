/*
 * Fixes the rules by which TIniFile reads and writes ini text. The reading tests parse a text with
 * FromText and ask for values with a default that reveals whether an entry was found. The writing
 * tests fill an object in memory and check ToText directly or parse it again, since a value that
 * is accepted must come back unchanged. The last two tests go through real files for permissions
 * and failures.
 */
#include "config/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using quillet::config::TIniError;
using quillet::config::TIniFile;

TEST(IniRead, NamesIgnoreCaseAndValuesAreTrimmed) {
  // The text mixes the three line ends CR LF, LF and CR. A line is split at its first equals sign,
  // so Code=A=B gives "A=B". Comments, lines without an equals sign and lines without a name yield
  // no entry.
  const TIniFile ini = TIniFile::FromText("[Common]\r\n"
                                          "  Port =  8080  \r\n"
                                          "SERVERNAME=lager\n"
                                          "; a comment=1\n"
                                          "Empty=\n"
                                          "NoEquals\n"
                                          "=orphan\n"
                                          "[ environment1 ]\r"
                                          "Code=A=B\r");
  EXPECT_EQ(ini.ReadString("common", "PORT", "x"), "8080");
  EXPECT_EQ(ini.ReadString("Common", "servername", "x"), "lager");
  // An empty value is a value: the result is "" and not the default "x", unlike the entries that
  // do not exist.
  EXPECT_EQ(ini.ReadString("Common", "Empty", "x"), "");
  EXPECT_EQ(ini.ReadString("Common", "; a comment", "x"), "x");
  EXPECT_EQ(ini.ReadString("Common", "NoEquals", "x"), "x");
  EXPECT_EQ(ini.ReadString("Environment1", "code", "x"), "A=B");
  EXPECT_EQ(ini.ReadString("Missing", "Code", "default"), "default");
  // Names are listed in file order and in the spelling of the file, even though lookups ignore
  // case.
  EXPECT_EQ(ini.ReadSection("COMMON"), (std::vector<std::string>{"Port", "SERVERNAME", "Empty"}));
}

TEST(IniRead, MatchingQuotesAreRemoved) {
  // One pair of equal quotes around the whole value is removed after trimming, which is how ' x '
  // keeps its blanks. Different quotes, a single quote character and quotes inside the value stay.
  const TIniFile ini = TIniFile::FromText("[A]\nDouble=\"CRONUS AG\"\nSingle=' x '\n"
                                          "Mixed=\"x'\nOne=\"\nInner=a \"b\" c\n");
  EXPECT_EQ(ini.ReadString("A", "Double", ""), "CRONUS AG");
  EXPECT_EQ(ini.ReadString("A", "Single", ""), " x ");
  EXPECT_EQ(ini.ReadString("A", "Mixed", ""), "\"x'");
  EXPECT_EQ(ini.ReadString("A", "One", ""), "\"");
  EXPECT_EQ(ini.ReadString("A", "Inner", ""), "a \"b\" c");
}

TEST(IniRead, FirstEntryOfANameWins) {
  // [a] continues [A] instead of opening a new section: its Key=3 loses to the earlier 1, while
  // Other=4 is added.
  const TIniFile ini = TIniFile::FromText("[A]\nKey=1\nkey=2\n[B]\nX=1\n[a]\nKey=3\nOther=4\n");
  EXPECT_EQ(ini.ReadString("A", "Key", ""), "1");
  EXPECT_EQ(ini.ReadString("A", "Other", ""), "4");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
}

TEST(IniRead, KeysBeforeAnySectionBelongToNone) {
  const TIniFile ini = TIniFile::FromText("Key=1\n[A]\n");
  // The entry is dropped, so even an empty section name does not reach it.
  EXPECT_EQ(ini.ReadString("", "Key", "none"), "none");
  EXPECT_FALSE(ini.SectionExists("A"));
}

TEST(IniRead, ValuesAreReadUpTo2047Characters) {
  const std::string longValue(3000, 'x');
  const std::string umlauts(2100, 'a');
  // Wide has 2101 characters, ä and 2100 times a. Cut to 2047 it keeps ä and 2046 times a, which
  // is 2048 bytes.
  const TIniFile ini = TIniFile::FromText(
      "[A]\nLong=" + longValue + "\nExact=" + std::string(2047, 'y') + "\nWide=\xC3\xA4" + umlauts);
  EXPECT_EQ(ini.ReadString("A", "Long", ""), std::string(2047, 'x'));
  EXPECT_EQ(ini.ReadString("A", "Exact", ""), std::string(2047, 'y'));
  // Characters, not bytes: the two-byte "ä" counts once.
  EXPECT_EQ(ini.ReadString("A", "Wide", ""), "\xC3\xA4" + std::string(2046, 'a'));
}

TEST(IniRead, IntegersDecimalOrHexadecimal) {
  // The value must be a number as a whole; "12abc", "1 2" and "1.5" fall back to the default -1.
  // The range is that of int: 2147483647 is accepted, and one more gives the default instead of
  // wrapping around.
  const struct {
    const char* Value;
    int Expected;
  } cases[] = {
      {"8080", 8080},     {"0x1F90", 8080},   {"0X1f90", 8080},    {"-5", -5},
      {"+7", 7},          {"0x", -1},         {"0xZZ", -1},        {"12abc", -1},
      {"abc", -1},        {"", -1},           {"1 2", -1},         {"2147483647", 2147483647},
      {"2147483648", -1}, {"0xFFFFFFFF", -1}, {"0x100000000", -1}, {"0x7FFFFFFF", 2147483647},
      {"007", 7},         {"1.5", -1},
  };
  for (const auto& c : cases) {
    const TIniFile ini = TIniFile::FromText(std::string("[A]\nKey=") + c.Value + "\n");
    EXPECT_EQ(ini.ReadInteger("A", "Key", -1), c.Expected) << c.Value;
  }
  EXPECT_EQ(TIniFile::FromText("[A]\n").ReadInteger("A", "Key", 42), 42);
}

TEST(IniRead, BooleansAreIntegers) {
  // Each value is read with both defaults. Equal results mean that the value decided, as with "-1"
  // or "0x0"; different results mean that it was no number and the default came through.
  const struct {
    const char* Value;
    bool DefaultFalse;
    bool DefaultTrue;
  } cases[] = {
      {"1", true, true},    {"0", false, false},   {"-1", true, true},
      {"2", true, true},    {"true", false, true}, {"false", false, true},
      {"yes", false, true}, {"", false, true},     {"0x0", false, false},
  };
  for (const auto& c : cases) {
    const TIniFile ini = TIniFile::FromText(std::string("[A]\nKey=") + c.Value + "\n");
    EXPECT_EQ(ini.ReadBool("A", "Key", false), c.DefaultFalse) << c.Value;
    EXPECT_EQ(ini.ReadBool("A", "Key", true), c.DefaultTrue) << c.Value;
  }
}

TEST(IniRead, SectionExistsOnlyWithAKey) {
  // A comment does not make a section exist, but a key with an empty value does.
  const TIniFile ini = TIniFile::FromText("[Empty]\n; only a comment\n[Full]\nKey=\n");
  EXPECT_FALSE(ini.SectionExists("Empty"));
  EXPECT_TRUE(ini.SectionExists("full"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_TRUE(ini.ValueExists("Full", "KEY"));
  EXPECT_FALSE(ini.ValueExists("Full", "Other"));
}

TEST(IniRead, EncodingsByByteOrderMark) {
  const std::string expected = "M\xC3\xBCller"; // Müller
  // The UTF-16 texts contain zero bytes, so their length is passed along; otherwise the string
  // would end at the first one. It is 2 bytes for the mark and 15 characters of 2 bytes each, 32
  // in all. Without a mark, \xFC followed by l is not valid UTF-8, so that text is read as
  // Windows-1252.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF[A]\r\nName=M\xC3\xBCller\r\n"},
      {"UTF-8 without mark", "[A]\r\nName=M\xC3\xBCller\r\n"},
      {"Windows-1252", "[A]\r\nName=M\xFCller\r\n"},
      {"UTF-16LE", std::string("\xFF\xFE[\0A\0]\0\n\0N\0a\0m\0e\0=\0M\0\xFC\0l\0l\0e\0r\0", 32)},
      {"UTF-16BE", std::string("\xFE\xFF\0[\0A\0]\0\n\0N\0a\0m\0e\0=\0M\0\xFC\0l\0l\0e\0r", 32)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIniFile::FromText(c.Bytes).ReadString("a", "name", ""), expected) << c.Name;
  }
}

TEST(IniWrite, KeepsInsertionOrderAndReplacesInPlace) {
  TIniFile ini;
  ini.WriteInteger("Common", "Count", 2);
  ini.WriteString("Session0", "ID", "{A}");
  ini.WriteString("Session0", "Username", "anna");
  ini.WriteString("Session1", "ID", "{B}");
  // Names match regardless of case, so this replaces the 2 in its place and adds no second entry.
  ini.WriteInteger("common", "count", 1);
  ini.EraseSection("SESSION1");
  // Flag joins the end of its own section, although it is written after Session1 was created. A
  // flag is stored as 1.
  ini.WriteBool("Session0", "Flag", true);
  EXPECT_EQ(ini.ToText(), "[Common]\r\nCount=1\r\n"
                          "\r\n"
                          "[Session0]\r\nID={A}\r\nUsername=anna\r\nFlag=1\r\n");
  // The key keeps the spelling it was first written with.
  EXPECT_EQ(ini.ReadSection("Common"), std::vector<std::string>{"Count"});
}

TEST(IniWrite, TextReadsBackTheSame) {
  TIniFile ini;
  // Written plainly, several of these would change on reading: "  padded " would lose its blanks
  // and "\"quoted\"" its quotes. The writer has to protect them so that reading restores the exact
  // text.
  const char* values[] = {"  padded ", "\"quoted\"", "'single'", "\"", "a\"", "\t", "x = y"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ini.WriteString("Values", "V" + std::to_string(i), values[i]);
  }
  const TIniFile valuesBack = TIniFile::FromText(ini.ToText());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(valuesBack.ReadString("Values", "V" + std::to_string(i), "-"), values[i]);
    // The object that was written to must return the plain value too, without any quoting meant
    // for the file.
    EXPECT_EQ(ini.ReadString("Values", "V" + std::to_string(i), "-"), values[i]);
  }
  // The literal is split because the e that follows would otherwise be read as another hexadecimal
  // digit of \x9F.
  ini.WriteString("S", "Name",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e = [x]; y");
  ini.WriteString("S", "Empty", "");
  // Deleting a key that does not exist is allowed and changes nothing.
  ini.DeleteKey("S", "Missing");
  const TIniFile back = TIniFile::FromText(ini.ToText());
  EXPECT_EQ(back.ReadString("S", "Name", ""), "Gr\xC3\xBC\xC3\x9F"
                                              "e = [x]; y");
  EXPECT_TRUE(back.ValueExists("S", "Empty"));
  ini.DeleteKey("s", "name");
  EXPECT_FALSE(ini.ValueExists("S", "Name"));
}

TEST(IniWrite, RefusesTextThatCouldNotBeReadBack) {
  TIniFile ini;
  // Written as it is, this value would come back as two lines, the second being an entry
  // Password=x. The names refused below would likewise be read as something else, for instance
  // "Key=1" as the key "Key".
  EXPECT_THROW(ini.WriteString("S", "Key", "line\r\nPassword=x"), TIniError);
  EXPECT_THROW(ini.WriteString("S", "Key=1", "v"), TIniError);
  EXPECT_THROW(ini.WriteString("S", "", "v"), TIniError);
  EXPECT_THROW(ini.WriteString("S", "[X]", "v"), TIniError);
  EXPECT_THROW(ini.WriteString("S]", "Key", "v"), TIniError);
  EXPECT_THROW(ini.WriteString("S\n", "Key", "v"), TIniError);
  EXPECT_THROW(ini.WriteString("", "Key", "v"), TIniError);
  // A refused write leaves no trace, not even an empty section.
  EXPECT_EQ(ini.ToText(), "");
}

TEST(IniFile, SavesAndLoadsAFileReadableByItsOwnerOnly) {
  quillet::test::TempDir dir;
  const std::string path = (dir.Path() / "Sessions-LAGER.ini").string();
  TIniFile ini;
  ini.WriteString("Common", "Count", "0");
  ini.SaveToFile(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // 0600 after masking out the file type bits: neither group nor others may read the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const TIniFile loaded(path);
  EXPECT_EQ(loaded.FileName(), path);
  EXPECT_EQ(loaded.ReadInteger("Common", "Count", -1), 0);
}

TEST(IniFile, MissingFileIsEmptyUnreadableFileRaises) {
  quillet::test::TempDir dir;
  // A file that does not exist gives an empty object, whereas a path that exists but cannot be
  // read as a file raises an error.
  const TIniFile missing((dir.Path() / "none.ini").string());
  EXPECT_TRUE(missing.ReadSections().empty());
  EXPECT_THROW(TIniFile{dir.Path().string()}, TIniError); // a folder
  TIniFile ini;
  // Saving does not create missing folders.
  EXPECT_THROW(ini.SaveToFile((dir.Path() / "no" / "such.ini").string()), TIniError);
}

} // namespace
