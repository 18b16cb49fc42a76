/*
 * Turns text into monochrome barcode pictures and converts pictures to and from 1-bit BMP bytes.
 * code128Picture and codabarPicture check the text and have zint encode it into a module matrix
 * (encode). linearPicture then adds quiet zones, rules, bars and an optional text band drawn with
 * the built-in 5×7 font, and finally magnifies and turns the result; qrPicture lays a square
 * matrix out at a fixed module size. A Bitmap holds one byte per pixel, row-major from the top, 1
 * for ink and 0 for paper; bmpBytes, writeBmp and readBmp move it to and from disk form.
 * sizeAllowed bounds every layout and BMP size before pixel memory is allocated.
 */
#include "print/barcode.h"

#include <zint.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "util/file_io.h"

namespace orvane::print {

namespace {

// zint encodes; everything from the module matrix on (module size, quiet zones, text, rules,
// magnification, turning) is laid out here, so a picture depends on our rules only.
struct SymbolDeleter {
  // Lets Symbol free the zint structure on every return path, including the early nullopt returns.
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// One symbol's modules, row by row (true = dark).
struct Modules {
  int width = 0;
  int rows = 0;
  std::vector<bool> dark;
  // No bounds check; callers stay within width by rows.
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

// zint keeps the matrix bit-packed, eight modules to a byte, the first module in bit 0.
// Its output arrays are bounded (200 rows of 1,152 modules); a symbol that claims more is
// not trusted.
std::optional<Modules> encode(zint_symbol& symbol, std::string_view bytes) {
  // Empty input and input over 4096 bytes are refused before zint sees them, which also keeps the
  // int cast below exact.
  if (bytes.empty() || bytes.size() > 4096) return std::nullopt;
  const int status = ZBarcode_Encode(&symbol, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  // zint statuses below ZINT_ERROR are only warnings, and the symbol is used as encoded.
  if (status >= ZINT_ERROR) return std::nullopt;
  // Both limits come from the type of encoded_data itself, so the loop below can never index
  // outside it, whatever numbers the zint header uses.
  constexpr int kMaxRows = static_cast<int>(sizeof symbol.encoded_data / sizeof symbol.encoded_data[0]);
  constexpr int kMaxWidth = static_cast<int>(sizeof symbol.encoded_data[0]) * 8;
  if (symbol.rows < 1 || symbol.rows > kMaxRows || symbol.width < 1 || symbol.width > kMaxWidth)
    return std::nullopt;
  Modules m;
  m.width = symbol.width;
  m.rows = symbol.rows;
  m.dark.resize(static_cast<std::size_t>(m.width) * m.rows);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.width; ++x)
      m.dark[static_cast<std::size_t>(y) * m.width + x] = ((symbol.encoded_data[y][x >> 3] >> (x & 7)) & 1) != 0;
  return m;
}

// An empty pointer comes back when zint cannot allocate; every caller tests for it.
Symbol newSymbol(int symbology) {
  Symbol s(ZBarcode_Create());
  if (!s) return s;
  s->symbology = symbology;
  s->input_mode = DATA_MODE;  // bytes as they are: no UTF-8 reading, no conversion
  // zint's own text is turned off because the text band is drawn by drawText, so it follows the
  // layout rules here.
  s->show_hrt = 0;
  return s;
}

// A picture larger than this is refused rather than allocated: the template's magnification
// and pixel width are free integers.
constexpr long long kMaxPixels = 40'000'000;

// Each side is bounded before the product is formed, so width * height is at most 1.6e15 and
// cannot overflow long long.
bool sizeAllowed(long long width, long long height) {
  return width >= 1 && height >= 1 && width <= kMaxPixels && height <= kMaxPixels &&
         width * height <= kMaxPixels;
}

// The human-readable text: 5×7 glyphs of printable ASCII, one column of space between
// characters. Each glyph is seven rows of five cells, '#' for ink.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr const char* kGlyphs[95] = {
    "..... ..... ..... ..... ..... ..... .....",  // space
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",  // !
    ".#.#. .#.#. ..... ..... ..... ..... .....",  // "
    ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",  // #
    "..#.. .#### #.#.. .###. ..#.# ####. ..#..",  // $
    "##... ##..# ...#. ..#.. .#... #..## ...##",  // %
    ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",  // &
    "..#.. ..#.. ..... ..... ..... ..... .....",  // '
    "...#. ..#.. .#... .#... .#... ..#.. ...#.",  // (
    ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",  // )
    "..... ..#.. #.#.# .###. #.#.# ..#.. .....",  // *
    "..... ..#.. ..#.. ##### ..#.. ..#.. .....",  // +
    "..... ..... ..... ..... .##.. ..#.. .#...",  // ,
    "..... ..... ..... ##### ..... ..... .....",  // -
    "..... ..... ..... ..... ..... .##.. .##..",  // .
    "..... ....# ...#. ..#.. .#... #.... .....",  // /
    ".###. #...# #..## #.#.# ##..# #...# .###.",  // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",  // 1
    ".###. #...# ....# ...#. ..#.. .#... #####",  // 2
    "##### ...#. ..#.. ...#. ....# #...# .###.",  // 3
    "...#. ..##. .#.#. #..#. ##### ...#. ...#.",  // 4
    "##### #.... ####. ....# ....# #...# .###.",  // 5
    "..##. .#... #.... ####. #...# #...# .###.",  // 6
    "##### ....# ...#. ..#.. .#... .#... .#...",  // 7
    ".###. #...# #...# .###. #...# #...# .###.",  // 8
    ".###. #...# #...# .#### ....# ...#. .##..",  // 9
    "..... .##.. .##.. ..... .##.. .##.. .....",  // :
    "..... .##.. .##.. ..... .##.. ..#.. .#...",  // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#.",  // <
    "..... ..... ##### ..... ##### ..... .....",  // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#...",  // >
    ".###. #...# ....# ...#. ..#.. ..... ..#..",  // ?
    ".###. #...# ....# .##.# #.#.# #.#.# .###.",  // @
    ".###. #...# #...# ##### #...# #...# #...#",  // A
    "####. #...# #...# ####. #...# #...# ####.",  // B
    ".###. #...# #.... #.... #.... #...# .###.",  // C
    "###.. #..#. #...# #...# #...# #..#. ###..",  // D
    "##### #.... #.... ####. #.... #.... #####",  // E
    "##### #.... #.... ####. #.... #.... #....",  // F
    ".###. #...# #.... #.### #...# #...# .####",  // G
    "#...# #...# #...# ##### #...# #...# #...#",  // H
    ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",  // I
    "..### ...#. ...#. ...#. ...#. #..#. .##..",  // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...#",  // K
    "#.... #.... #.... #.... #.... #.... #####",  // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...#",  // M
    "#...# #...# ##..# #.#.# #..## #...# #...#",  // N
    ".###. #...# #...# #...# #...# #...# .###.",  // O
    "####. #...# #...# ####. #.... #.... #....",  // P
    ".###. #...# #...# #...# #.#.# #..#. .##.#",  // Q
    "####. #...# #...# ####. #.#.. #..#. #...#",  // R
    ".#### #.... #.... .###. ....# ....# ####.",  // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",  // T
    "#...# #...# #...# #...# #...# #...# .###.",  // U
    "#...# #...# #...# #...# #...# .#.#. ..#..",  // V
    "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",  // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...#",  // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",  // Y
    "##### ....# ...#. ..#.. .#... #.... #####",  // Z
    ".###. .#... .#... .#... .#... .#... .###.",  // [
    "..... #.... .#... ..#.. ...#. ....# .....",  // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###.",  // ]
    "..#.. .#.#. #...# ..... ..... ..... .....",  // ^
    "..... ..... ..... ..... ..... ..... #####",  // _
    ".#... ..#.. ..... ..... ..... ..... .....",  // `
    "..... ..... .###. ....# .#### #...# .####",  // a
    "#.... #.... #.##. ##..# #...# #...# ####.",  // b
    "..... ..... .###. #.... #.... #...# .###.",  // c
    "....# ....# .##.# #..## #...# #...# .####",  // d
    "..... ..... .###. #...# ##### #.... .###.",  // e
    "..##. .#..# .#... ###.. .#... .#... .#...",  // f
    "..... .#### #...# #...# .#### ....# .###.",  // g
    "#.... #.... #.##. ##..# #...# #...# #...#",  // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",  // i
    "...#. ..... ..##. ...#. ...#. #..#. .##..",  // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#.",  // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",  // l
    "..... ..... ##.#. #.#.# #.#.# #...# #...#",  // m
    "..... ..... #.##. ##..# #...# #...# #...#",  // n
    "..... ..... .###. #...# #...# #...# .###.",  // o
    "..... ..... ####. #...# ####. #.... #....",  // p
    "..... ..... .##.# #..## .#### ....# ....#",  // q
    "..... ..... #.##. ##..# #.... #.... #....",  // r
    "..... ..... .###. #.... .###. ....# ####.",  // s
    ".#... .#... ###.. .#... .#... .#..# ..##.",  // t
    "..... ..... #...# #...# #...# #..## .##.#",  // u
    "..... ..... #...# #...# #...# .#.#. ..#..",  // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#.",  // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...#",  // x
    "..... ..... #...# #...# .#### ....# .###.",  // y
    "..... ..... ##### ...#. ..#.. .#... #####",  // z
    "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.",  // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",  // |
    ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#...",  // }
    "..... ..... .#... #.#.# ...#. ..... .....",  // ~
};

// Glyph rows sit in the string six characters apart, five cells plus a space, so row 2, column 3
// is character 15.
bool glyphInk(unsigned char c, int column, int row) {
  if (c < 0x20 || c > 0x7E) return false;  // control characters and other bytes: a blank cell
  return kGlyphs[c - 0x20][row * (kGlyphWidth + 1) + column] == '#';
}

// Rows past the bottom edge are skipped, and a count of 0 draws nothing.
void fillRows(Bitmap& b, int top, int count) {
  for (int y = top; y < top + count && y < b.height; ++y)
    std::fill_n(b.pixels.begin() + static_cast<std::ptrdiff_t>(y) * b.width, b.width, std::uint8_t{1});
}

// Draws `text` centred in the band of kBarcodeTextRows rows from `top`: twice the glyph size
// when it fits the width, else at glyph size; what still does not fit is cut at both ends.
void drawText(Bitmap& b, int top, std::string_view text) {
  if (text.empty()) return;
  const long long cells = static_cast<long long>(text.size());
  int scale = 2;
  // n cells take n * 6 * scale columns less the gap after the last one. Ten characters take 118
  // columns at scale 2; on a 100-pixel width that is too wide, so scale 1 gives 59 columns and
  // left = (100 - 59) / 2 = 20.
  if (cells * (kGlyphWidth + 1) * scale - scale > b.width) scale = 1;
  const long long textWidth = cells * (kGlyphWidth + 1) * scale - scale;
  // When even scale 1 is wider than the bitmap, left is negative; the per-pixel test below then
  // drops the columns outside on both sides.
  const long long left = (b.width - textWidth) / 2;
  // Centres the glyphs vertically in the text band, with any odd row left below them.
  const int glyphTop = top + (kBarcodeTextRows - kGlyphHeight * scale) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long long cellLeft = left + static_cast<long long>(i) * (kGlyphWidth + 1) * scale;
    // Later cells lie further right, so once one starts past the edge none of the rest can show.
    if (cellLeft >= b.width) break;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (!glyphInk(static_cast<unsigned char>(text[i]), column, row)) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const long long x = cellLeft + column * scale + dx;
            const int y = glyphTop + row * scale + dy;
            if (x < 0 || x >= b.width || y < 0 || y >= b.height) continue;
            b.pixels[static_cast<std::size_t>(y) * b.width + static_cast<std::size_t>(x)] = 1;
          }
      }
  }
}

// Nearest-neighbour scaling: every source pixel becomes an m by m block. The caller has already
// passed the scaled size through sizeAllowed, so the int products fit.
Bitmap magnify(const Bitmap& src, int m) {
  Bitmap out;
  out.width = src.width * m;
  out.height = src.height * m;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = src.pixels[static_cast<std::size_t>(y / m) * src.width + x / m];
  return out;
}

// A quarter turn: clockwise maps (x, y) to (height-1-y, x); counter-clockwise to (y, width-1-x).
Bitmap turn(const Bitmap& src, bool clockwise) {
  // Width and height swap and the pixel count stays the same. Every source pixel is written
  // exactly once, so nothing is left from the resize: clockwise on a 3-wide, 2-high picture sends
  // (0,0) to (1,0).
  Bitmap out;
  out.width = src.height;
  out.height = src.width;
  out.pixels.resize(src.pixels.size());
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const int nx = clockwise ? src.height - 1 - y : y;
      const int ny = clockwise ? x : src.width - 1 - x;
      out.pixels[static_cast<std::size_t>(ny) * out.width + nx] = src.pixels[static_cast<std::size_t>(y) * src.width + x];
    }
  return out;
}

// Lays out a one-row symbol: quiet zones of kLinearQuietModules, the top rule, the bars, the
// text band, the bottom rule; then magnification and turning.
std::optional<Bitmap> linearPicture(const Modules& symbol, std::string_view encodedText, const BarcodeStyle& style) {
  if (symbol.rows < 1) return std::nullopt;
  // Pixels per module are floored and at least 1: a pixelWidth of 300 over 101 modules gives 2.
  // The final width also includes the quiet zones, so it can differ from pixelWidth either way.
  const long long module = std::max<long long>(1, style.pixelWidth / symbol.width);
  const long long totalModules = symbol.width + 2LL * kLinearQuietModules;
  const long long width = totalModules * module;
  // Heights from the style are clamped to fixed ranges rather than rejected: the bars keep 20 to
  // 150 rows and a rule 0 to 150.
  const int barHeight = std::clamp(style.barHeight, 20, 150);
  const int topRule = std::clamp(style.topRule, 0, 150);
  const int bottomRule = std::clamp(style.bottomRule, 0, 150);
  const int textRows = style.humanReadable ? kBarcodeTextRows : 0;
  const int height = topRule + barHeight + textRows + bottomRule;
  // A magnification of 0 or less means no magnification.
  const int magnification = style.magnification > 1 ? style.magnification : 1;
  // Checked in two steps so that the products cannot overflow.
  if (!sizeAllowed(width, height) || magnification > kMaxPixels ||
      !sizeAllowed(width * magnification, static_cast<long long>(height) * magnification))
    return std::nullopt;

  Bitmap b;
  b.width = static_cast<int>(width);
  b.height = height;
  // Starts all paper (0); the rules, bars and text set ink afterwards.
  b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);
  fillRows(b, 0, topRule);
  // One bar row is built once and copied into every bar line, since every line of a one-row symbol
  // is identical.
  std::vector<std::uint8_t> barRow(static_cast<std::size_t>(b.width), 0);
  for (int x = 0; x < symbol.width; ++x)
    if (symbol.at(x, 0))
      std::fill_n(barRow.begin() + static_cast<std::ptrdiff_t>((kLinearQuietModules + x) * module), module, std::uint8_t{1});
  for (int y = topRule; y < topRule + barHeight; ++y)
    std::copy(barRow.begin(), barRow.end(), b.pixels.begin() + static_cast<std::ptrdiff_t>(y) * b.width);
  // A non-empty mask changes only the printed text; the bars still encode encodedText.
  if (textRows > 0) drawText(b, topRule + barHeight, style.mask.empty() ? encodedText : std::string_view(style.mask));
  fillRows(b, height - bottomRule, bottomRule);

  // Magnification comes before turning, so the turn works on the final pixels. Direction 1 turns
  // clockwise, 3 counter-clockwise, and any other value leaves the picture unturned.
  if (magnification > 1) b = magnify(b, magnification);
  if (style.direction == 1) return turn(b, true);
  if (style.direction == 3) return turn(b, false);
  return b;
}

// BMP header fields are little-endian, so the low byte goes first.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// No bounds check here; readBmp reads these fields only after it has checked the buffer for the
// full 54-byte headers.
std::uint32_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t get32(std::string_view b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre300Dpi = 11811;  // 300 / 0.0254, rounded

// A 1-bit row is padded to a multiple of 32 bits: width 100 needs (100 + 31) / 32 * 4 = 16 bytes.
std::size_t rowBytes(long long width) { return static_cast<std::size_t>((width + 31) / 32 * 4); }

}  // namespace

std::optional<Bitmap> code128Picture(std::string_view text, const BarcodeStyle& style) {
  // Code 128 input is refused beyond 60 characters and for any byte of 0x80 or above.
  if (text.empty() || text.size() > 60) return std::nullopt;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  Symbol symbol = newSymbol(BARCODE_CODE128);
  if (!symbol) return std::nullopt;
  const std::optional<Modules> modules = encode(*symbol, text);
  if (!modules) return std::nullopt;
  return linearPicture(*modules, text, style);
}

std::optional<Bitmap> codabarPicture(std::string_view text, const BarcodeStyle& style) {
  if (text.empty() || text.size() > 30) return std::nullopt;
  // Lower-case letters are raised before encoding, and the raised text is also what the text band
  // prints.
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  Symbol symbol = newSymbol(BARCODE_CODABAR);
  if (!symbol) return std::nullopt;
  const std::optional<Modules> modules = encode(*symbol, upper);
  if (!modules) return std::nullopt;
  return linearPicture(*modules, upper, style);
}

std::optional<Bitmap> qrPicture(std::string_view bytes) {
  Symbol symbol = newSymbol(BARCODE_QRCODE);
  if (!symbol) return std::nullopt;
  symbol->option_1 = 2;       // error correction M
  symbol->option_2 = 0;       // the smallest version that holds the data
  symbol->option_3 = 1 << 8;  // mask pattern 0 (zint takes the pattern plus one in bits 8-11)
  const std::optional<Modules> modules = encode(*symbol, bytes);
  // Only a square matrix is laid out as QR; anything else gives nullopt.
  if (!modules || modules->rows != modules->width) return std::nullopt;
  const int side = (modules->width + 2 * kQrQuietModules) * kQrModulePixels;
  Bitmap b;
  b.width = side;
  b.height = side;
  b.pixels.assign(static_cast<std::size_t>(side) * side, 0);
  for (int my = 0; my < modules->rows; ++my)
    for (int mx = 0; mx < modules->width; ++mx) {
      if (!modules->at(mx, my)) continue;
      const int left = (kQrQuietModules + mx) * kQrModulePixels;
      const int top = (kQrQuietModules + my) * kQrModulePixels;
      for (int y = top; y < top + kQrModulePixels; ++y)
        std::fill_n(b.pixels.begin() + static_cast<std::ptrdiff_t>(y) * side + left, kQrModulePixels, std::uint8_t{1});
    }
  return b;
}

// Palette index 0 is black and 1 white, the usual order of monochrome bitmaps; rows are
// stored bottom-up, each padded to four bytes, the leftmost pixel in the high bit.
std::string bmpBytes(const Bitmap& bitmap) {
  if (bitmap.width < 1 || bitmap.height < 1 || !sizeAllowed(bitmap.width, bitmap.height) ||
      bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
    return {};
  const std::size_t stride = rowBytes(bitmap.width);
  // 14-byte file header, 40-byte info header and two 4-byte palette entries: pixel data starts at
  // byte 62.
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 8;
  const std::size_t imageSize = stride * static_cast<std::size_t>(bitmap.height);
  std::string out;
  out.reserve(offset + imageSize);
  out += "BM";
  // Total file size: the headers and palette plus the padded rows.
  put32(out, static_cast<std::uint32_t>(offset + imageSize));
  put32(out, 0);
  put32(out, offset);
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<std::uint32_t>(bitmap.width));
  put32(out, static_cast<std::uint32_t>(bitmap.height));
  put16(out, 1);  // planes
  put16(out, 1);  // bits per pixel
  put32(out, 0);  // no compression
  put32(out, static_cast<std::uint32_t>(imageSize));
  put32(out, kPixelsPerMetre300Dpi);
  put32(out, kPixelsPerMetre300Dpi);
  put32(out, 2);  // colours used
  put32(out, 2);  // colours important
  put32(out, 0x00000000);  // black (blue, green, red, reserved)
  put32(out, 0x00FFFFFF);  // white
  std::string row(stride, '\0');
  for (int y = bitmap.height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), '\0');
    const std::uint8_t* pixels = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width;
    for (int x = 0; x < bitmap.width; ++x)
      if (pixels[x] == 0) row[static_cast<std::size_t>(x) / 8] = static_cast<char>(row[static_cast<std::size_t>(x) / 8] | (0x80 >> (x % 8)));
    out += row;
  }
  return out;
}

bool writeBmp(const Bitmap& bitmap, const std::string& path) {
  const std::string bytes = bmpBytes(bitmap);
  // An empty result from bmpBytes marks a bitmap it refused, and then nothing is written.
  return !bytes.empty() && util::replaceFile(path, bytes);
}

std::optional<Bitmap> readBmp(std::string_view bytes) {
  // Fields are read at fixed offsets: width 18, height 22, planes 26, bits per pixel 28,
  // compression 30. Only one plane, 1 bit per pixel and no compression are accepted.
  if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes.substr(0, 2) != "BM") return std::nullopt;
  const std::uint32_t offset = get32(bytes, 10);
  const std::uint32_t infoSize = get32(bytes, 14);
  const auto width = static_cast<std::int32_t>(get32(bytes, 18));
  const auto rawHeight = static_cast<std::int32_t>(get32(bytes, 22));
  if (infoSize < kInfoHeaderSize || get16(bytes, 26) != 1 || get16(bytes, 28) != 1 || get32(bytes, 30) != 0)
    return std::nullopt;
  // A negative height marks rows stored top-down.
  const bool topDown = rawHeight < 0;
  const long long height = topDown ? -static_cast<long long>(rawHeight) : rawHeight;
  // Zero or negative widths and oversized pictures are refused here, before anything is allocated.
  if (!sizeAllowed(width, height)) return std::nullopt;
  const std::size_t palette = kFileHeaderSize + static_cast<std::size_t>(infoSize);
  // Two 4-byte palette entries must follow the info header, whatever size the info header gives
  // itself.
  if (palette > bytes.size() || bytes.size() - palette < 8) return std::nullopt;
  // Which index is black: the darker of the two palette entries.
  auto luma = [&](std::size_t at) {
    const auto c = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(bytes[at + i])); };
    return c(0) + c(1) + c(2);
  };
  // Summing blue, green and red picks the darker entry as ink, so a palette stored white-first
  // reads the same; on a tie, index 0 is taken as black.
  const int blackIndex = luma(palette) <= luma(palette + 4) ? 0 : 1;
  const std::size_t stride = rowBytes(width);
  // Dividing instead of multiplying stride by height avoids overflow: 1,000 bytes after the offset
  // with a 16-byte stride hold at most 62 rows.
  if (offset > bytes.size() || (bytes.size() - offset) / stride < static_cast<std::size_t>(height)) return std::nullopt;
  Bitmap b;
  b.width = width;
  b.height = static_cast<int>(height);
  b.pixels.resize(static_cast<std::size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y) {
    // In a bottom-up file, picture row 0 is the last row stored.
    const std::size_t stored = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(b.height - 1 - y);
    const std::string_view row = bytes.substr(offset + stored * stride, stride);
    for (int x = 0; x < b.width; ++x) {
      // The leftmost pixel is the high bit, matching bmpBytes, so a written bitmap reads back
      // unchanged.
      const int index = (static_cast<unsigned char>(row[static_cast<std::size_t>(x) / 8]) >> (7 - x % 8)) & 1;
      b.pixels[static_cast<std::size_t>(y) * b.width + x] = index == blackIndex ? 1 : 0;
    }
  }
  return b;
}

}  // namespace orvane::print
