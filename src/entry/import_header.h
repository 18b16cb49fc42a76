#pragma once
// The column names of the consignment import, and the blank workbook header the entry form
// exports for clerks who prepare imports by hand ("导出Excel表头").
#include <span>
#include <string>
#include <string_view>

namespace orvane::entry {

struct ImportColumn {
  std::u16string_view name;
  int width;  // pixels
};

// All import field names in index order, each with the width its header column gets.
std::span<const ImportColumn> importColumns();
// The columns the header export writes: the import columns less 物品包装 and 托运备注,
// which the import reads but a hand-made sheet rarely fills.
std::span<const ImportColumn> headerExportColumns();

inline constexpr std::u16string_view kHeaderSheetName = u"预录单格式";
inline constexpr std::u16string_view kHeaderFileName = u"预录单格式.xls";
// "文件保存在:\r\n" and the path, shown after the export.
std::u16string headerSavedMessage(std::u16string_view path);

// Where the header workbook goes: the desktop folder when there is one, else the per-home
// DATA_TEMP folder (`home` ends with '/').
std::string headerExportPath(std::string_view desktopDir, std::string_view home);

}  // namespace orvane::entry
