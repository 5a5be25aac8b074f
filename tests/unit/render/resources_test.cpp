#include "render/template_builder.h"

#include "support/read_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace quillet::render {
namespace {

const std::filesystem::path kResources = std::filesystem::path(QUILLET_SOURCE_DIR) / "resources";

std::string ReadResource(const std::string& aName) {
  return quillet::test::ReadFile(kResources / aName);
}

// Goes from the last byte to the first, so the last one ends up highest: 40 1F 00 00 gives 0x1F40
// = 8000. Up to 4 bytes fit the result.
std::uint32_t LittleEndian(const std::string& aData, std::size_t aOffset, int aBytes) {
  std::uint32_t value = 0;
  for (int i = aBytes - 1; i >= 0; --i) {
    // Without the cast a byte from 0x80 up could be sign-extended and spoil the higher bits.
    value = (value << 8) | static_cast<unsigned char>(aData.at(aOffset + i));
  }
  return value;
}

std::uint32_t BigEndian32(const std::string& aData, std::size_t aOffset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(aData.at(aOffset + i));
  }
  return value;
}

// Every "/r/" URL that pages of any kind of terminal refer to.
std::set<std::string> ReferencedResources() {
  std::string pages;
  for (const auto os : {http::TOSType::osIOS, http::TOSType::osAndroid, http::TOSType::osWindows}) {
    for (const auto device : {http::TDeviceType::dtTablet, http::TDeviceType::dtMobile}) {
      TTemplateBuilder builder;
      builder.UserAgent.OS.Typ = os;
      builder.UserAgent.Device.Typ = device;
      builder.AudioOnReady = true;
      pages += builder.Render();
    }
  }
  TTemplateBuilder messages;
  messages.Info("i");
  messages.Success("s");
  messages.Warning("w");
  messages.Error("e");
  pages += messages.Render();
  std::set<std::string> names;
  const std::regex url("\"/r/([^\"?]+)");
  for (auto it = std::sregex_iterator(pages.begin(), pages.end(), url);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(Resources, EveryReferencedFileIsShipped) {
  const auto names = ReferencedResources();
  EXPECT_EQ(names.size(), 19u); // 2 style sheets, 9 touch icons, 3 favicons, 5 sounds
  for (const auto& name : names) {
    EXPECT_TRUE(std::filesystem::is_regular_file(kResources / name)) << name;
  }
  // Linked at the site root by the frame, and "/r/favicon.ico" for browsers that ask the root.
  EXPECT_TRUE(std::filesystem::is_regular_file(kResources / "android-icon-192x192.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(kResources / "favicon.ico"));
}

TEST(Resources, IconsHaveTheSizeTheirNameSays) {
  const std::regex sized(".*-(\\d+)x(\\d+)\\.png");
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kResources)) {
    const std::string name = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, sized)) {
      continue;
    }
    SCOPED_TRACE(name);
    const std::string png = ReadResource(name);
    // 8 bytes of signature and 25 of the IHDR chunk; width and height lie inside, at 16 and 20.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian32(png, 16), std::stoul(match[1]));
    EXPECT_EQ(BigEndian32(png, 20), std::stoul(match[2]));
    ++checked;
  }
  // The count keeps the test from passing when the pattern matches no file.
  EXPECT_EQ(checked, 13);
  const std::string ico = ReadResource("favicon.ico");
  ASSERT_GT(ico.size(), 6u);
  EXPECT_EQ(LittleEndian(ico, 0, 2), 0u);
  EXPECT_EQ(LittleEndian(ico, 2, 2), 1u); // an icon, not a cursor
  EXPECT_GE(LittleEndian(ico, 4, 2), 1u);
}

TEST(Resources, MessageSoundsAreShort8kHz8BitMonoPCM) {
  std::set<std::string> contents;
  for (const std::string kind : {"ready", "info", "success", "warning", "error"}) {
    SCOPED_TRACE(kind);
    const std::string wav = ReadResource("msg-" + kind + ".wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LittleEndian(wav, 20, 2), 1u);    // PCM
    EXPECT_EQ(LittleEndian(wav, 22, 2), 1u);    // mono
    EXPECT_EQ(LittleEndian(wav, 24, 4), 8000u); // samples per second
    EXPECT_EQ(LittleEndian(wav, 34, 2), 8u);    // bits per sample
    // The search starts behind a 16-byte format chunk, and other chunks may come before "data".
    // Its length in bytes equals the number of samples, as 8-bit mono takes one byte each.
    const auto data = wav.find("data", 36);
    ASSERT_NE(data, std::string::npos);
    const auto samples = LittleEndian(wav, data + 4, 4);
    EXPECT_GT(samples, 400u);  // at least 50 ms
    EXPECT_LT(samples, 8000u); // under a second
    contents.insert(wav);
  }
  EXPECT_EQ(contents.size(), 5u); // five different sounds
}

} // namespace
} // namespace quillet::render
