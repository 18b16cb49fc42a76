// Barcode and QR pictures: what a scanner reads from them (decoded by the real zbarimg), their
// layout rules, and the BMP files they are saved as.
#include "print/barcode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"
#include "util/encoding.h"
#include "zbar_decode.h"

namespace orvane::print {
namespace {

using test::TempDir;

// Writes the picture and decodes it with only `symbology` enabled.
std::string scan(const TempDir& dir, const Bitmap& picture, const std::string& symbology,
                 const std::vector<std::string>& extra = {}) {
  static int serial = 0;
  const std::string path = dir / ("p" + std::to_string(++serial) + ".bmp");
  if (!writeBmp(picture, path)) return "<not written>";
  std::vector<std::string> options = {"-Sdisable", "-S" + symbology + ".enable"};
  options.insert(options.end(), extra.begin(), extra.end());
  const test::ZbarResult r = test::zbarDecode(path, options);
  if (r.status != 0) return "<zbarimg status " + std::to_string(r.status) + ">";
  return r.output;
}

bool columnBlack(const Bitmap& b, int x) {
  for (int y = 0; y < b.height; ++y)
    if (!b.black(x, y)) return false;
  return true;
}
bool rowBlack(const Bitmap& b, int y) {
  for (int x = 0; x < b.width; ++x)
    if (!b.black(x, y)) return false;
  return true;
}
int firstBlackInRow(const Bitmap& b, int y) {
  for (int x = 0; x < b.width; ++x)
    if (b.black(x, y)) return x;
  return -1;
}
int inkIn(const Bitmap& b, int top, int rows) {
  int n = 0;
  for (int y = top; y < top + rows; ++y)
    for (int x = 0; x < b.width; ++x) n += b.black(x, y) ? 1 : 0;
  return n;
}

// zbar does not read bars of one pixel, so the scanned pictures have modules of two pixels
// or more; the one-pixel layout is scanned magnified, which keeps every ratio.
TEST(BarcodePicture, Code128ScansAsItsText) {
  TempDir dir;
  BarcodeStyle style;
  style.pixelWidth = 400;
  const char* const texts[] = {
      "1234567890",   // digit pairs
      "ORV-2024/07",  // upper case and punctuation
      "orvane sh01",  // lower case needs the other code set
      "AB\tC\x1F" "D",  // control characters by their values, not as '?' or dropped
  };
  for (const std::string text : texts) {
    const std::optional<Bitmap> picture = code128Picture(text, style);
    ASSERT_TRUE(picture) << text;
    ASSERT_GE(firstBlackInRow(*picture, 0), 2 * kLinearQuietModules) << text;
    EXPECT_EQ(scan(dir, *picture, "code128"), text + "\n") << text;
  }
}

TEST(BarcodePicture, SixtyCharactersInANarrowWidthKeepOnePixelModules) {
  TempDir dir;
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwx";
  ASSERT_EQ(text.size(), 60u);
  BarcodeStyle style;
  style.pixelWidth = 150;
  const std::optional<Bitmap> picture = code128Picture(text, style);
  ASSERT_TRUE(picture);
  // Far more modules than 150 pixels: the quiet zone is 10 pixels and the start symbol's
  // first bar (two modules) 2 pixels.
  const int start = firstBlackInRow(*picture, 0);
  EXPECT_EQ(start, kLinearQuietModules);
  EXPECT_TRUE(picture->black(start + 1, 0));
  EXPECT_FALSE(picture->black(start + 2, 0));
  style.magnification = 2;
  const std::optional<Bitmap> magnified = code128Picture(text, style);
  ASSERT_TRUE(magnified);
  EXPECT_EQ(scan(dir, *magnified, "code128"), text + "\n");
}

TEST(BarcodePicture, ModuleIsTheWholePixelsThatKeepTheBarsWithinTheWidth) {
  // "AB" in one code set: start, A, B, check (11 modules each) and stop (13) = 57 modules.
  const struct {
    int pixelWidth;
    int module;
  } cases[] = {{150, 2}, {171, 3}, {56, 1}, {0, 1}, {-5, 1}};
  for (const auto& c : cases) {
    BarcodeStyle style;
    style.pixelWidth = c.pixelWidth;
    const std::optional<Bitmap> picture = code128Picture("AB", style);
    ASSERT_TRUE(picture) << c.pixelWidth;
    EXPECT_EQ(picture->width, (57 + 2 * kLinearQuietModules) * c.module) << c.pixelWidth;
    EXPECT_EQ(firstBlackInRow(*picture, 0), kLinearQuietModules * c.module) << c.pixelWidth;
    // The start symbol begins with a bar of two modules.
    EXPECT_EQ(firstBlackInRow(*picture, 0) + 2 * c.module, [&] {
      int x = firstBlackInRow(*picture, 0);
      while (picture->black(x, 0)) ++x;
      return x;
    }()) << c.pixelWidth;
  }
}

TEST(BarcodePicture, CodabarScansWithStartAndStop) {
  TempDir dir;
  for (const std::string text : {"A12345B", "c-$:/.+d"}) {  // lower-case start/stop are upper-cased
    BarcodeStyle style;
    style.pixelWidth = 300;
    const std::optional<Bitmap> picture = codabarPicture(text, style);
    ASSERT_TRUE(picture) << text;
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(scan(dir, *picture, "codabar"), upper + "\n") << text;
  }
}

TEST(BarcodePicture, QrKeepsGbkBytesAsTheyAre) {
  TempDir dir;
  const std::string gbk = util::utf16ToGbk(u"收件人：张三 电话 13800138000");
  ASSERT_FALSE(gbk.empty());
  const std::optional<Bitmap> picture = qrPicture(gbk);
  ASSERT_TRUE(picture);
  // -Sbinary: zbar hands the bytes back without guessing their character set.
  EXPECT_EQ(scan(dir, *picture, "qrcode", {"-Sbinary"}), gbk);
}

// The format information beside the top-left finder: five data bits (level, mask) after the
// fixed mask 10101. Level M is 00; mask pattern 0 is 000.
TEST(BarcodePicture, QrIsLevelMWithMaskZeroAtTheSmallestVersion) {
  const std::optional<Bitmap> picture = qrPicture("ORV123456789");
  ASSERT_TRUE(picture);
  // Twelve bytes fit version 1 (21 modules) at level M.
  EXPECT_EQ(picture->width, (21 + 2 * kQrQuietModules) * kQrModulePixels);
  EXPECT_EQ(picture->height, picture->width);
  const auto module = [&](int x, int y) {
    const int half = kQrModulePixels / 2;
    return picture->black((kQrQuietModules + x) * kQrModulePixels + half,
                          (kQrQuietModules + y) * kQrModulePixels + half);
  };
  int bits = 0;
  for (int x : {0, 1, 2, 3, 4}) bits = bits << 1 | (module(x, 8) ? 1 : 0);
  EXPECT_EQ(bits ^ 0b10101, 0b00000);
  // The quiet zone is white all round.
  EXPECT_FALSE(columnBlack(*picture, 0));
  EXPECT_EQ(inkIn(*picture, 0, kQrQuietModules * kQrModulePixels), 0);
}

TEST(BarcodePicture, TurnedPicturesStillScan) {
  TempDir dir;
  BarcodeStyle style;
  style.pixelWidth = 300;
  style.topRule = 3;
  const std::optional<Bitmap> upright = code128Picture("ORV0001", style);
  ASSERT_TRUE(upright);
  for (const int direction : {1, 3}) {
    style.direction = direction;
    const std::optional<Bitmap> turned = code128Picture("ORV0001", style);
    ASSERT_TRUE(turned) << direction;
    EXPECT_EQ(turned->width, upright->height) << direction;
    EXPECT_EQ(turned->height, upright->width) << direction;
    // Clockwise the top rule ends up on the right, counter-clockwise on the left.
    EXPECT_TRUE(columnBlack(*turned, direction == 1 ? turned->width - 1 : 0)) << direction;
    EXPECT_FALSE(columnBlack(*turned, direction == 1 ? 0 : turned->width - 1)) << direction;
    EXPECT_EQ(scan(dir, *turned, "code128"), "ORV0001\n") << direction;
  }
}

TEST(BarcodePicture, HeightIsTheClampedBarsPlusTextAndRules) {
  const struct {
    int barHeight;
    bool humanReadable;
    int topRule, bottomRule;
    int height;
  } cases[] = {
      {10, false, 0, 0, 20},  // bars never lower than 20
      {400, false, 0, 0, 150},
      {40, false, 0, 0, 40},
      {40, true, 0, 0, 40 + kBarcodeTextRows},
      {400, true, 3, 2, 150 + kBarcodeTextRows + 5},
      {40, false, -4, 0, 40},  // a negative rule draws nothing
  };
  for (const auto& c : cases) {
    BarcodeStyle style;
    style.barHeight = c.barHeight;
    style.humanReadable = c.humanReadable;
    style.topRule = c.topRule;
    style.bottomRule = c.bottomRule;
    const std::optional<Bitmap> picture = code128Picture("123", style);
    ASSERT_TRUE(picture) << c.barHeight;
    EXPECT_EQ(picture->height, c.height) << c.barHeight << " " << c.humanReadable;
  }
}

TEST(BarcodePicture, RulesSpanTheWidthAndTextSitsUnderTheBars) {
  BarcodeStyle style;
  style.barHeight = 30;
  style.topRule = 2;
  style.bottomRule = 3;
  const std::optional<Bitmap> picture = code128Picture("ORV42", style);
  ASSERT_TRUE(picture);
  const Bitmap& b = *picture;
  EXPECT_TRUE(rowBlack(b, 0));
  EXPECT_TRUE(rowBlack(b, 1));
  EXPECT_FALSE(b.black(0, 2));  // the quiet zone under the rule is white
  for (int y = b.height - 3; y < b.height; ++y) EXPECT_TRUE(rowBlack(b, y)) << y;
  EXPECT_FALSE(b.black(0, b.height - 4));

  const int textTop = 2 + 30;
  EXPECT_GT(inkIn(b, textTop, kBarcodeTextRows), 0);
  style.mask = "MASKED";
  const std::optional<Bitmap> masked = code128Picture("ORV42", style);
  ASSERT_TRUE(masked);
  EXPECT_NE(masked->pixels, b.pixels);  // the mask, not the number, is written under the bars
  style.humanReadable = false;
  const std::optional<Bitmap> bare = code128Picture("ORV42", style);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->height, b.height - kBarcodeTextRows);
}

TEST(BarcodePicture, MagnificationScalesEveryPixel) {
  TempDir dir;
  BarcodeStyle style;
  const std::optional<Bitmap> once = code128Picture("ORV77", style);
  style.magnification = 2;
  const std::optional<Bitmap> twice = code128Picture("ORV77", style);
  ASSERT_TRUE(once && twice);
  ASSERT_EQ(twice->width, once->width * 2);
  ASSERT_EQ(twice->height, once->height * 2);
  for (int y = 0; y < twice->height; ++y)
    for (int x = 0; x < twice->width; ++x)
      ASSERT_EQ(twice->black(x, y), once->black(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(scan(dir, *twice, "code128"), "ORV77\n");
}

TEST(BarcodePicture, WhatCannotBeMadeGivesNothing) {
  BarcodeStyle huge;
  huge.magnification = 100000;  // a template value, not a reason to allocate terabytes
  BarcodeStyle wide;
  wide.pixelWidth = 2'000'000'000;
  EXPECT_FALSE(code128Picture("", BarcodeStyle{}));
  EXPECT_FALSE(code128Picture(std::string(61, '1'), BarcodeStyle{}));
  EXPECT_TRUE(code128Picture(std::string(60, '1'), BarcodeStyle{}));
  EXPECT_FALSE(code128Picture("AB\x80", BarcodeStyle{}));
  EXPECT_FALSE(code128Picture(util::utf16ToGbk(u"单号"), BarcodeStyle{}));
  EXPECT_FALSE(code128Picture("123", huge));
  EXPECT_FALSE(code128Picture("123", wide));
  EXPECT_FALSE(codabarPicture("12345", BarcodeStyle{}));  // no start and stop characters
  EXPECT_FALSE(codabarPicture("A" + std::string(29, '1') + "B", BarcodeStyle{}));
  EXPECT_TRUE(codabarPicture("A" + std::string(28, '1') + "B", BarcodeStyle{}));
  EXPECT_FALSE(codabarPicture("", BarcodeStyle{}));
  EXPECT_FALSE(qrPicture(""));
  EXPECT_FALSE(qrPicture(std::string(3000, 'x')));  // beyond version 40 at level M
}

TEST(BmpFile, OneBitBottomUpRowsPaddedAt300Dpi) {
  // 33 pixels wide: five bytes of pixels, padded to eight.
  Bitmap b;
  b.width = 33;
  b.height = 2;
  b.pixels.assign(66, 0);
  b.pixels[0] = 1;       // top row, first pixel
  b.pixels[33 + 32] = 1;  // bottom row, last pixel
  const std::string bytes = bmpBytes(b);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const auto u16 = [&](std::size_t at) { return u32(at) & 0xFFFF; };
  ASSERT_EQ(bytes.size(), 14u + 40u + 8u + 2u * 8u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(10), 62u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 33u);
  EXPECT_EQ(u32(22), 2u);  // positive: bottom-up
  EXPECT_EQ(u16(28), 1u);
  EXPECT_EQ(u32(38), 11811u);  // 300 dpi
  EXPECT_EQ(u32(42), 11811u);
  EXPECT_EQ(u32(54), 0x000000u);  // index 0 black
  EXPECT_EQ(u32(58), 0xFFFFFFu);  // index 1 white
  // Stored first: the bottom row, white (bits 1) but for its last pixel; then the top row.
  EXPECT_EQ(bytes.substr(62, 8), std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8));
  EXPECT_EQ(bytes.substr(70, 8), std::string("\x7F\xFF\xFF\xFF\x80\x00\x00\x00", 8));

  const std::optional<Bitmap> back = readBmp(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 33);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->pixels, b.pixels);
}

TEST(BmpFile, WriteReplacesWholeFilesAndReadRefusesOthers) {
  TempDir dir;
  const std::optional<Bitmap> picture = qrPicture("X");
  ASSERT_TRUE(picture);
  const std::string path = dir / "qr.bmp";
  test::writeFile(path, "old");
  ASSERT_TRUE(writeBmp(*picture, path));
  const std::string bytes = test::readFile(path);
  EXPECT_EQ(bytes, bmpBytes(*picture));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
  EXPECT_FALSE(writeBmp(*picture, dir / "missing/qr.bmp"));
  EXPECT_FALSE(writeBmp(Bitmap{}, dir / "empty.bmp"));
  Bitmap inconsistent;
  inconsistent.width = 10;
  inconsistent.height = 10;
  inconsistent.pixels.resize(5);
  EXPECT_EQ(bmpBytes(inconsistent), "");

  const auto patched = [&](std::size_t at, std::string_view with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  const std::string refused[] = {
      "",
      bytes.substr(0, 40),                         // header cut short
      bytes.substr(0, bytes.size() - 1),           // pixel rows cut short
      patched(0, "PK"),                            // not a bitmap
      patched(28, std::string("\x08\x00", 2)),     // 8 bits per pixel
      patched(30, std::string("\x01\x00", 2)),     // compressed
      patched(18, std::string("\xFF\xFF\xFF\x7F", 4)),  // absurd width
      patched(22, std::string("\x00\x00\x00\x80", 4)),  // absurd (negative) height
      patched(10, std::string("\xFF\xFF\xFF\xFF", 4)),  // pixels beyond the end
  };
  for (const std::string& b : refused) EXPECT_FALSE(readBmp(b)) << b.size();
}

}  // namespace
}  // namespace orvane::print
