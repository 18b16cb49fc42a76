#pragma once
// Barcode and QR pictures for the print runs: symbols encoded by libzint, laid out by us as
// 1-bit-per-pixel BMP files that the office inserts into a workbook.
//
// A symbol that cannot be made (empty, too long, characters the symbology lacks) gives
// nothing; the run then leaves its cell empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::print {

// A black-and-white picture, one byte per pixel (1 black, 0 white), rows top to bottom.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool black(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] != 0; }
};

// How a linear barcode is laid out (the template's keys of one barcode family).
struct BarcodeStyle {
  // The width the bars aim at in pixels ("…条码像素宽"): the module is the largest whole
  // number of pixels that keeps the bars within it, at least 1.
  int pixelWidth = 150;
  // Bar height in pixels ("…条码像素高"), clamped to 20-150.
  int barHeight = 40;
  // Human-readable text under the bars ("条码不要字符" 1 turns it off); `mask` replaces the
  // encoded text there when not empty.
  bool humanReadable = true;
  std::string mask;
  // Rules across the full width above and below, in pixels (0 for none).
  int topRule = 0;
  int bottomRule = 0;
  // Every pixel becomes magnification × magnification pixels (used when above 1).
  int magnification = 1;
  // "…条码方向": 1 turns the picture 90° clockwise, 3 90° counter-clockwise, others leave it.
  int direction = 0;
};

// The fixed parts of the layout: white modules at each end of a linear code, the rows of the
// human-readable text band under the bars, and the QR module size and margin.
inline constexpr int kLinearQuietModules = 10;
inline constexpr int kBarcodeTextRows = 18;
inline constexpr int kQrModulePixels = 16;
inline constexpr int kQrQuietModules = 4;

// A linear picture is, top to bottom: the top rule, the bars, the text band (when
// `humanReadable`), the bottom rule; quiet zones of kLinearQuietModules at both ends. A picture
// that would exceed 40 million pixels (a free magnification or pixel width) is not made.
//
// Code 128: 1-60 characters of 7-bit ASCII (control characters encoded by their values).
// Quiet zones of 10 modules at both ends.
std::optional<Bitmap> code128Picture(std::string_view text, const BarcodeStyle& style);
// Codabar (NW7): `text` with its start and stop characters (A-D), at most 30 characters after
// upper-casing.
std::optional<Bitmap> codabarPicture(std::string_view text, const BarcodeStyle& style);
// QR: error correction M, the smallest version that holds `bytes` (taken as they are, e.g.
// GBK), mask pattern 0, 16 pixels per module, a quiet zone of 4 modules.
std::optional<Bitmap> qrPicture(std::string_view bytes);

// The BMP file of a picture (1 bit per pixel, black and white palette, 300 dpi).
std::string bmpBytes(const Bitmap& bitmap);
bool writeBmp(const Bitmap& bitmap, const std::string& path);
// Reads a BMP written by writeBmp (for tests and checks); nothing when it is not one.
std::optional<Bitmap> readBmp(std::string_view bytes);

}  // namespace orvane::print
