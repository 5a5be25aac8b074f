/*
 * Checks QR codes at three stages: the module bitmap of QRCodeToBitmap, the scaled picture of
 * DrawQRCode and the finished file of QRCodeJPEGFile. The bitmap tests look at version,
 * error-correction level, quiet zone and finders. The drawing test compares the middle of each
 * module's block with that bitmap, and the file tests write the JPEG to a temporary folder and
 * read it back with DecodeQRCode.
 */
#include "media/qr_code.h"

#include "support/temp_dir.h"
#include "tools.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace quillet::media {
namespace {

using test::AsString;
using test::DecodeQRCode;
using test::WriteTestFile;

struct TModeCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters and
  // digits.
  const char* Name;
  std::string Text; // UTF-8
  TQRCodeMode Mode;
  // Differs from Text where Latin-1 mode shortens a letter: the two UTF-8 bytes C3 BC come back as
  // the single byte FC.
  std::string EncodedBytes; // what a reader gets from the code
};

class QRCodeModes : public ::testing::TestWithParam<TModeCase> {};

TEST_P(QRCodeModes, ChoosesTheModeAndDecodesToItsBytes) {
  const TModeCase& c = GetParam();
  EXPECT_EQ(ChooseQRCodeMode(c.Text), c.Mode);
  // Asked of the built code as well, so that the encoder cannot drift from what ChooseQRCodeMode
  // answers.
  EXPECT_EQ(QRCodeToBitmap(c.Text).Mode, c.Mode);

  quillet::test::TempDir dir;
  const auto file = dir.Path() / "code.jpg";
  WriteTestFile(file, QRCodeJPEGFile(c.Text, 200, 200));
  EXPECT_EQ(DecodeQRCode(file), c.EncodedBytes);
}

// One character can decide for the whole text: the euro sign is not in Latin-1, so its text stays
// UTF-8, ü included. Lower-case letters and the tab are outside the alphanumeric set and lead to
// byte mode. Literals are split before an "e" because a hex escape would take it in as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, QRCodeModes,
    ::testing::Values(TModeCase{"Numeric", "0123456789", TQRCodeMode::qmNumeric, "0123456789"},
                      TModeCase{"Alphanumeric", "HELLO WORLD $%*+-./:", TQRCodeMode::qmAlphanumeric,
                                "HELLO WORLD $%*+-./:"},
                      TModeCase{"LowerCaseUrl", "http://lager.example:8080/lager/",
                                TQRCodeMode::qmByteLatin1, "http://lager.example:8080/lager/"},
                      TModeCase{"Latin1Umlaut",
                                "M\xC3\xBCller Stra\xC3\x9F"
                                "e",
                                TQRCodeMode::qmByteLatin1,
                                "M\xFCller Stra\xDF"
                                "e"},
                      TModeCase{"Utf8Euro", "5 \xE2\x82\xAC f\xC3\xBCr Kaffee",
                                TQRCodeMode::qmByteUtf8, "5 \xE2\x82\xAC f\xC3\xBCr Kaffee"},
                      TModeCase{"LoginWithTab", "lager1\tGeheim!", TQRCodeMode::qmByteLatin1,
                                "lager1\tGeheim!"}),
    [](const ::testing::TestParamInfo<TModeCase>& aInfo) { return aInfo.param.Name; });

// The two error-correction bits of the format information next to the top-left finder.
bool IsLevelL(const TQRCodeBitmap& aCode) {
  // Coordinates count from the bitmap's edge, so the quiet zone is added to reach columns 0 and 1
  // of row 8. The same mask turns the bits of M, Q and H into 10, 01 and 00, so two dark modules
  // mean L alone.
  const int q = kQRCodeQuietZone;
  // Level L is 01, masked with 10: both modules dark.
  return aCode.Bitmap.At(q + 0, q + 8) == TGrayBitmap::kBlack &&
         aCode.Bitmap.At(q + 1, q + 8) == TGrayBitmap::kBlack;
}

// Each pair fills version 1 exactly and then exceeds it by one character. The short and the empty
// text leave room to spare, which shows that the level is not raised to use it up.
TEST(QRCode, SmallestVersionAtLevelL) {
  struct TCase {
    std::string Text;
    int Version;
  };
  // Capacities of version 1 at level L: 41 digits, 25 alphanumeric characters, 17 bytes.
  const TCase cases[] = {
      {std::string(41, '7'), 1}, {std::string(42, '7'), 2},
      {std::string(25, 'A'), 1}, {std::string(26, 'A'), 2},
      {std::string(17, 'a'), 1}, {std::string(18, 'a'), 2},
      {"HELLO WORLD", 1},        {"", 1},
  };
  for (const TCase& c : cases) {
    const TQRCodeBitmap code = QRCodeToBitmap(c.Text);
    EXPECT_EQ(code.Version, c.Version) << c.Text;
    EXPECT_TRUE(IsLevelL(code)) << c.Text;
    // Version 1 has 21 modules and version 2 has 25; with four light modules on either side that
    // makes 29 and 33.
    const int side = 17 + 4 * c.Version + 2 * kQRCodeQuietZone;
    EXPECT_EQ(code.Bitmap.Width, side);
    EXPECT_EQ(code.Bitmap.Height, side);
  }
}

TEST(QRCode, BitmapHasQuietZoneAndFinders) {
  const TQRCodeBitmap code = QRCodeToBitmap("HELLO WORLD");
  // Stops the test here on another size, since the fixed coordinates below hold only for 29
  // modules.
  ASSERT_EQ(code.Bitmap.Width, 29);
  for (int i = 0; i < 29; ++i) {
    for (int border = 0; border < kQRCodeQuietZone; ++border) {
      EXPECT_EQ(code.Bitmap.At(i, border), TGrayBitmap::kWhite);
      EXPECT_EQ(code.Bitmap.At(border, i), TGrayBitmap::kWhite);
      EXPECT_EQ(code.Bitmap.At(i, 28 - border), TGrayBitmap::kWhite);
      EXPECT_EQ(code.Bitmap.At(28 - border, i), TGrayBitmap::kWhite);
    }
  }
  // Corners of the three finder patterns are dark, the corner without one is not a finder.
  EXPECT_EQ(code.Bitmap.At(4, 4), TGrayBitmap::kBlack);
  // The code itself spans 4 to 24, that is 4 + 21 - 1, so this is its top-right corner.
  EXPECT_EQ(code.Bitmap.At(24, 4), TGrayBitmap::kBlack);
  EXPECT_EQ(code.Bitmap.At(4, 24), TGrayBitmap::kBlack);
  // One module in from the corner lies the light ring between the finder's dark frame and its dark
  // core.
  EXPECT_EQ(code.Bitmap.At(5, 5), TGrayBitmap::kWhite);
}

TEST(QRCode, DrawingScalesByWholePixelsFromTheTopLeft) {
  const std::string text = "HELLO WORLD";
  const TGrayBitmap modules = QRCodeToBitmap(text).Bitmap;
  const int m = modules.Width;
  struct TCase {
    int Width, Height, Drawn;
  };
  // The factor comes from the smaller side; 29 modules on 200 pixels are 6 or 7 wide.
  const TCase cases[] = {
      {200, 200, 200}, {300, 200, 200}, {200, 300, 200}, {58, 100, 58}, {20, 20, 20}};
  // The sizes cover a square, spare room on the right, spare room below, exactly two pixels per
  // module, and fewer pixels than modules.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    const TGrayBitmap image = DrawQRCode(text, c.Width, c.Height);
    ASSERT_EQ(image.Width, c.Width);
    ASSERT_EQ(image.Height, c.Height);
    // Cutting off the fraction may lose a pixel when the division is not exact, hence the
    // tolerance of one below. The later checks use this computed side, not the one in the table.
    const int drawn = static_cast<int>(m * (std::min(c.Width, c.Height) / static_cast<double>(m)));
    EXPECT_LE(std::abs(drawn - c.Drawn), 1);
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        // What the square code leaves over must be white: at 300x200 that is the strip from column
        // 200 on.
        if (x >= drawn || y >= drawn) {
          ASSERT_EQ(image.At(x, y), TGrayBitmap::kWhite) << x << "," << y;
        }
      }
    }
    // At 20x20 a module is narrower than a pixel, so neither block widths nor middles can be
    // checked.
    if (drawn < m) {
      continue;
    }
    // Every module is a block of 6 or 7 (or exactly factor) pixels of its colour.
    int previousModule = -1, runStart = 0;
    // Runs one step past the last pixel: there the module number becomes m, which closes the run
    // of the last module. With 200 pixels, module 0 covers x from 0 to 6, since 7 * 29 / 200 is
    // already 1.
    for (int x = 0; x <= drawn; ++x) {
      const int module = x < drawn ? x * m / drawn : m;
      if (module != previousModule) {
        if (previousModule >= 0) {
          const int width = x - runStart;
          EXPECT_GE(width, drawn / m);
          EXPECT_LE(width, drawn / m + 1);
        }
        previousModule = module;
        runStart = x;
      }
    }
    for (int my = 0; my < m; ++my) {
      for (int mx = 0; mx < m; ++mx) {
        // The middle of a block stays clear of its edges, where rounding could pick the neighbour:
        // of 200 pixels, module 0 is read at 3 and module 28 at 196.
        const int px = static_cast<int>((mx + 0.5) * drawn / m);
        const int py = static_cast<int>((my + 0.5) * drawn / m);
        ASSERT_EQ(image.At(px, py), modules.At(mx, my)) << mx << "," << my;
      }
    }
  }
}

TEST(QRCode, JpegIsBaselineGreyAtTheRequestedSize) {
  const std::vector<std::byte> bytes = QRCodeJPEGFile("https://lager.example/setup/", 200, 200);
  const std::string jpeg = AsString(bytes);
  ASSERT_GT(jpeg.size(), 100u);

  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
  ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                jpeg.size(), &width, &height, &subsampling, &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(subsampling, TJSAMP_GRAY);
  EXPECT_EQ(colorspace, TJCS_GRAY);
  // Searching the whole file works because in compressed data an FF byte is followed by 00 or a
  // restart marker, so picture data cannot look like a frame header.
  EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos) << "no baseline frame header";
  EXPECT_EQ(jpeg.find("\xFF\xC2"), std::string::npos) << "progressive frame header";
  quillet::test::TempDir dir;
  WriteTestFile(dir.Path() / "code.jpg", bytes);
  EXPECT_EQ(DecodeQRCode(dir.Path() / "code.jpg"), "https://lager.example/setup/");
}

TEST(QRCode, BadSizesAndTextsTooLongAreErrors) {
  EXPECT_THROW(QRCodeJPEGFile("text", 0, 200), std::runtime_error);
  EXPECT_THROW(QRCodeJPEGFile("text", 200, -1), std::runtime_error);
  // Version 40 at level L holds 2953 bytes.
  EXPECT_THROW(QRCodeJPEGFile(std::string(2954, 'a'), 200, 200), TQRCodeTooLongError);
  // One character more than version 40 holds in alphanumeric mode at level L, so the limit has to
  // follow the mode. In byte mode 2953 characters still fit, as the last check shows.
  EXPECT_THROW(QRCodeJPEGFile(std::string(4297, 'A'), 200, 200), TQRCodeTooLongError);
  EXPECT_NO_THROW(QRCodeToBitmap(std::string(2953, 'a')));
}

} // namespace
} // namespace quillet::media
