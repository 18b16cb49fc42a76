#pragma once
// The values waybill, label and invoice runs write into their templates, and the helpers they
// share: the value table of the consignment field names, the text guard, address lines,
// regrouped numbers, the sender/receiver/QR blocks, destination values, and barcode pictures.
//
// Rules a caller must know:
// - Records and template texts are GBK; everything returned here is UTF-8, ready for
//   SpreadsheetWorkbook::writeCell. Template keys are given here as UTF-8 and converted to GBK
//   for the lookup (templateInt/templateText/templateCell/templateSection).
// - Numbers are formatted locale-free ("%.2f" means util::formatFixed(x, 2)).
// - Nothing here keeps state between calls except the picture maker set at start-up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "print/barcode.h"
#include "print/print_context.h"
#include "print/printers.h"
#include "print/template_definition.h"

namespace orvane::print {

// Storage of the value table; indexes 0-107 are the consignment field names.
inline constexpr std::size_t kValueTableSize = 120;

// Indexes of the consignment field names a run treats specially.
namespace field {
inline constexpr int kSender = 0;
inline constexpr int kSenderUnit = 1;
inline constexpr int kSenderAddress = 2;
inline constexpr int kSenderPhone = 3;
inline constexpr int kSenderCity = 4;
inline constexpr int kSenderPost = 5;
inline constexpr int kSenderProvince = 6;
inline constexpr int kSenderCountry = 7;
inline constexpr int kReceiver = 8;
inline constexpr int kReceiverUnit = 9;
inline constexpr int kReceiverAddress = 10;
inline constexpr int kReceiverPhone = 11;
inline constexpr int kReceiverCity = 12;
inline constexpr int kReceiverPost = 13;
inline constexpr int kReceiverProvince = 14;
inline constexpr int kReceiverCountry = 15;
inline constexpr int kFreightCollect = 32;    // 到付运费
inline constexpr int kCollectOnDelivery = 33;  // 代收货款
inline constexpr int kAccount = 34;            // 客户帐号
inline constexpr int kCustomerFee = 41;        // 收客户费 (labels only)
inline constexpr int kReceiverAddress1 = 46;
inline constexpr int kSenderAddress1 = 49;
inline constexpr int kItemTypeWord = 52;  // 快件类型
inline constexpr int kDocumentTick = 53;  // 文件√ (then 包裹√, 防水袋√)
inline constexpr int kReceiverEmail = 61;
inline constexpr int kReceiverSms = 62;
inline constexpr int kSenderEmail = 60;
inline constexpr int kMonthlyTick = 80;  // 月结√ (then 现付√, 到付√)
inline constexpr int kDestinationCode = 98;
inline constexpr int kDestinationEnglish = 99;
inline constexpr int kSenderSms = 100;
}  // namespace field

// One UTF-8 value per consignment field name (index order of consignmentFieldNames()).
struct ValueTable {
  std::array<std::string, kValueTableSize> values;
  std::string& operator[](int index) { return values[static_cast<std::size_t>(index)]; }
  const std::string& operator[](int index) const { return values[static_cast<std::size_t>(index)]; }
};

// ---- Text helpers ---------------------------------------------------------------------------

// UTF-8 of a GBK text, at most `maxBytes` GBK bytes of it (cut at a whole character).
std::string gbkToUtf8(std::string_view gbk, std::size_t maxBytes = std::string_view::npos);
// GBK of a UTF-8 text (characters GBK lacks become '?').
std::string utf8ToGbkText(std::string_view utf8);
// UTF-8 of a fixed record field. Characters GBK lacks are kept in records as "&#N;"
// references; the printed text shows the characters themselves.
template <std::size_t N>
std::string fieldUtf8(const char (&field)[N], std::size_t maxBytes = std::string_view::npos) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return decodeCharacterReferences(gbkToUtf8(std::string_view(field, length), maxBytes));
}

// True for a non-empty text made only of digits, '+', '-' and '.'.
bool looksNumeric(std::string_view text);
// `value` with a leading "'" when looksNumeric(value), so the spreadsheet keeps it as text.
std::string textGuarded(std::string value);
// Every occurrence of `from` (not empty) replaced by `to`, scanning left to right.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
// ASCII and other letters upper-cased (Unicode tables, locale-free).
std::string upperText(std::string_view utf8);
// Both ends trimmed of ASCII white space.
std::string trimmed(std::string_view text);

// The text normalisation of imported and printed lines: markup removed, entities decoded,
// runs of spaces, tabs and line breaks collapsed to one space, both ends trimmed. GBK in and
// out.
std::string normalisedLine(std::string_view gbk);
// An address split into at most three lines of at most 30 GBK bytes each (line feeds split
// first; otherwise a line ends at its last space after the first byte, never inside a
// double-byte character), each line normalised; UTF-8.
std::array<std::string, 3> addressLines(std::string_view gbk);
// `text` cut into groups of the lengths listed in `pattern` ("4,4,4"), a space after each
// group, the rest appended unchanged; an empty pattern leaves the text unchanged. Lengths
// count bytes (numbers are ASCII).
std::string regroup(std::string_view text, std::string_view pattern);
// The postal code of a postcode text: upper-cased; digits and letters copied; a space is
// skipped only after 1 to 4 copied characters, otherwise it ends the code; any other
// character ends it; at most 15 characters.
std::string postalCodeOf(std::string_view text);
// A value without the text guard's apostrophe (for blocks, where it would be printed).
std::string unguarded(const std::string& value);
// A space after every character of a UTF-8 text.
std::string spacedOut(std::string_view utf8);

// A multi-line block filled from a pattern: each placeholder replaced everywhere by its value
// (in list order), then trimmed at both ends and its CR characters removed.
struct Placeholder {
  std::string_view name;  // UTF-8, e.g. "[发件人]"
  std::string value;      // UTF-8
};
std::string fillBlock(std::string_view patternUtf8, const std::vector<Placeholder>& placeholders);

// ---- Template lookups with UTF-8 keys -------------------------------------------------------

std::int32_t templateInt(const TemplateDefinition& definition, std::string_view keyUtf8);
std::string templateText(const TemplateDefinition& definition, std::string_view keyUtf8);  // UTF-8
std::optional<CellRef> templateCell(const TemplateDefinition& definition, std::string_view keyUtf8);
std::string templateSection(const TemplateDefinition& definition, std::string_view nameUtf8);  // UTF-8
// The list-section cell of a name, only when it is a valid cell.
std::optional<CellRef> placedCell(const TemplateDefinition& definition, std::string_view nameUtf8);

// ---- Words and names ------------------------------------------------------------------------

// "文件", "包裹", "防水袋" for ITEMTYPE 0-2 and "月结", "现付", "到付" for PAYWAY 0-2; a
// template key of the same name overrides the word when its value is not empty and shorter
// than 16 bytes. "" for other values. `definition` may be null.
std::string itemTypeWord(const TemplateDefinition* definition, int itemType);
std::string paymentWord(const TemplateDefinition* definition, int payWay);
// The settings' names (not overridable): the QR placeholders and label ticks use them.
std::string itemTypeName(int itemType);
std::string paymentName(int payWay);

// A goods name per "物品名称语言选择": 1 and 2 the two directions of the goods-name
// dictionary (1 to Chinese, 2 to English), anything else (or no dictionary) as recorded.
std::string translatedGoodsName(const PrintContext& context, std::string_view gbkName, int choice);
// The dictionary's goods code of a name (UTF-8), "" when unknown or no dictionary.
std::string goodsCodeOf(const PrintContext& context, std::string_view gbkName);

// The destination values of a consignment (UTF-8), all empty when DES is not in the
// destination list or there is no reference data.
struct DestinationValues {
  bool found = false;
  std::string code;
  std::string english;
  std::string scanCode;
  std::string twoLetter;
  std::string threeLetter;
  // The express kind's zone for the destination, else the destination's default zone.
  int zone = 0;
};
DestinationValues destinationValues(const PrintContext& context, const store::ShipmentRecord& record);
// The code of the express kind named by EMSKIND (GBK); "" when unknown.
std::string expressKindCode(const PrintContext& context, const store::ShipmentRecord& record);

// ---- The value table ------------------------------------------------------------------------

// Every value of the waybill's value table. `definition` (may be null) supplies the overrides
// of the item-type word. Upper-casing ("全部转换大写") is applied separately.
ValueTable buildValueTable(const PrintConsignment& consignment, const PrintContext& context,
                           const TemplateDefinition* definition = nullptr);
// "全部转换大写": the sender and receiver names, companies, addresses, postcodes, countries,
// provinces and cities upper-cased.
void upperCaseAddresses(ValueTable& table);

// The route string of "路由组成定义" (UTF-8), "" when the key is empty.
std::string routeString(const TemplateDefinition& definition, const store::ShipmentRecord& record);
// The QR text of a "二维码定义" pattern (UTF-8 in, UTF-8 out; convert to GBK for encoding).
std::string qrText(std::string_view patternUtf8, const PrintConsignment& consignment, const PrintContext& context);
// The sender and receiver blocks of "发件人定义" / "收件人定义" (UTF-8; "" when the section
// is empty). Guarded values go in without their apostrophe.
std::string senderBlock(std::string_view patternUtf8, const ValueTable& table);
std::string receiverBlock(std::string_view patternUtf8, const ValueTable& table);

// ---- Pictures -------------------------------------------------------------------------------

// How runs make and save pictures. The default maker (barcodePictureMaker) uses print/barcode.h;
// tests give their own.
struct PictureMaker {
  std::function<std::optional<Bitmap>(std::string_view text, const BarcodeStyle& style)> code128;
  std::function<std::optional<Bitmap>(std::string_view text, const BarcodeStyle& style)> codabar;
  std::function<std::optional<Bitmap>(std::string_view bytes)> qr;
  std::function<bool(const Bitmap& bitmap, const std::string& path)> save;
};
// The maker of print/barcode.h (libzint pictures, BMP files).
PictureMaker barcodePictureMaker();
// Replaces the maker runs use (tests fake pictures); an empty maker puts barcodePictureMaker()
// back.
void setPictureMaker(PictureMaker maker);
PictureMaker pictureMaker();

// The queue a run of this kind and template prints on: context.printers' choice; "" (the
// user's default) without printers.
std::string selectQueue(const PrintContext& context, DocumentKind kind, const std::string& templateName);

enum class Symbology { Code128, Codabar };

// The layout keys of one barcode: `family` is the key stem ("内单条码", "目的地扫描码",
// "路由条码"), `suffix` "" or "2".."4". Keys read: family + "方向"/"宽"/"像素宽"/"像素高"/
// "上横线"/"下横线"/"掩码" + suffix, and "条码位图放大倍数", "条码不要字符".
struct BarcodeKeys {
  BarcodeStyle style;
  int displaySize = -1;  // "…宽" when above 49, else -1 (the picture's own size)
};
// `defaultPixelWidth`: the bar width when "…像素宽" is below 50 (150 for numbers).
BarcodeKeys barcodeKeys(const TemplateDefinition& definition, std::string_view family, std::string_view suffix,
                        int defaultPixelWidth = 150);

// Inserts a picture file at `cell` with the display size rule: a size above 49 applies to the
// height for directions 1 and 3, else to the width; the other side keeps its own size.
bool insertSizedPicture(SpreadsheetWorkbook& workbook, const std::string& path, CellRef cell, int displaySize,
                        int direction);

// Makes the barcode of `text`, saves it as a new file of `directory` (stem `stem`) and inserts
// it at `cell`. Returns the file written ("" when nothing was placed: empty text, a symbol
// that cannot be made, a file that cannot be written, a failed insert).
std::string placeBarcode(SpreadsheetWorkbook& workbook, const PictureMaker& maker, const BarcodeKeys& keys,
                         Symbology symbology, std::string_view text, CellRef cell, PrintRunDirectory& directory,
                         const std::string& stem);
// A QR picture of `bytes` (GBK) at `cell`; `displaySize` above 49 sets width and height.
std::string placeQr(SpreadsheetWorkbook& workbook, const PictureMaker& maker, std::string_view bytes,
                    int displaySize, CellRef cell, PrintRunDirectory& directory, const std::string& stem);

// True when `name` can be a single file name inside a folder: not empty, no '/', '\\', NUL,
// and not "." or "..".
bool isPlainFileName(std::string_view name);
// The goods picture <programDirectory>DATA_PIC/Ali/<GCODEB>.png, when GCODEB (GBK) has at least
// 4 characters, is a plain file name and the file exists; else "".
std::string goodsPicturePath(const PrintContext& context, std::string_view gcodeb);

}  // namespace orvane::print
