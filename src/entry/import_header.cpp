/*
 * Holds the 69 import column names with their header widths in index order. From them it derives,
 * at compile time, the 67 columns the blank header export writes. It also builds the export's
 * closing message and the path of the file it writes.
 */
#include "entry/import_header.h"

#include <array>

#include "util/utf.h"

namespace orvane::entry {
namespace {

constexpr std::array<ImportColumn, 69> kColumns{{
    {u"运单号", 110},    {u"出发地", 80},     {u"目的地", 80},     {u"网络渠道", 70},   {u"类型", 50},
    {u"件数", 40},       {u"重量", 70},       {u"发件人", 70},     {u"发件单位", 150},  {u"发件地址", 200},
    {u"发件电话", 90},   {u"发件邮编", 70},   {u"发件国家", 70},   {u"发件省州", 70},   {u"发件城市", 70},
    {u"收件人", 70},     {u"收件单位", 150},  {u"收件地址", 200},  {u"收件电话", 90},   {u"收件邮编", 70},
    {u"收件国家", 70},   {u"收件省州", 70},   {u"收件城市", 70},   {u"物品描述", 90},   {u"物品数量", 70},
    {u"物品单价", 70},   {u"物品别名", 90},   {u"物品甲码", 80},   {u"物品乙码", 80},   {u"物品丙码", 80},
    {u"物品单位", 80},   {u"物品关税", 70},   {u"物品税率", 70},   {u"物品包装", 70},   {u"托运备注", 90},
    {u"声明价值", 70},   {u"投保价值", 70},   {u"计价货币", 70},   {u"原产地", 50},     {u"代收货款", 70},
    {u"代收货款返回", 90}, {u"付款方式", 70}, {u"备注", 90},       {u"短信电话", 90},   {u"发件邮箱", 90},
    {u"收件邮箱", 90},   {u"收件短信", 90},   {u"发件地址1", 150}, {u"发件地址2", 150}, {u"发件地址3", 150},
    {u"收件地址1", 150}, {u"收件地址2", 150}, {u"收件地址3", 150}, {u"标签", 60},       {u"所属部门", 80},
    {u"转单号", 110},    {u"参考号", 110},    {u"报关号", 110},    {u"留用串", 90},     {u"留用数", 60},
    {u"备用一", 100},    {u"备用二", 100},    {u"备用三", 100},    {u"备用四", 100},    {u"备用五", 100},
    {u"业务日期", 90},   {u"发件证照号", 90}, {u"收件证照号", 90}, {u"物品净重", 80},
}};

// Copies every column except the two skipped names, keeping their order. If fewer than two names
// are skipped the copy runs past 67 entries and constant evaluation fails; if more are skipped,
// the last entries stay empty with width 0.
constexpr std::array<ImportColumn, 67> exportColumns() {
  std::array<ImportColumn, 67> out{};
  std::size_t n = 0;
  for (const ImportColumn& c : kColumns) {
    if (c.name == u"物品包装" || c.name == u"托运备注") continue;
    out[n++] = c;
  }
  return out;
}
constexpr std::array<ImportColumn, 67> kExportColumns = exportColumns();

}  // namespace

std::span<const ImportColumn> importColumns() { return kColumns; }
std::span<const ImportColumn> headerExportColumns() { return kExportColumns; }

std::u16string headerSavedMessage(std::u16string_view path) { return u"文件保存在:\r\n" + std::u16string(path); }

// The file name is converted to UTF-8 for the path. A desktop folder gets '/' only when it lacks
// one, so "/d" and "/d/" both give "/d/预录单格式.xls". The home branch adds no separator and relies on
// `home` ending with '/'.
std::string headerExportPath(std::string_view desktopDir, std::string_view home) {
  const std::string file = util::utf16ToUtf8(kHeaderFileName);
  if (!desktopDir.empty()) {
    std::string path(desktopDir);
    if (path.back() != '/') path += '/';
    return path + file;
  }
  return std::string(home) + "DATA_TEMP/" + file;
}

}  // namespace orvane::entry
