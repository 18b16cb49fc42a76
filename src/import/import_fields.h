#pragma once
// The vocabulary of import field names. Spreadsheet and CSV definition files use these names
// as keys ("运单号=B"); the definition readers return one column or header text per index,
// and the importers fill the consignment field named beside each entry. The index order is
// fixed: the spreadsheet header export of the entry form writes the same names in this order.
//
// Each entry carries the check the CSV import applies to a value, the value a CSV field
// starts from, and the value a spreadsheet field starts from (a literal or a default of the
// program settings). All texts that reach records are GBK.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/settings.h"

namespace orvane::import {

inline constexpr std::size_t kImportFieldCount = 69;

// Indexes of the import fields. Names in the comments are the keys of the definition files.
enum class ImportFieldId : std::size_t {
  Num = 0,            // 运单号
  AddrFrom,           // 出发地
  Des,                // 目的地
  ExpressKind,        // 网络渠道
  ItemType,           // 类型
  Item,               // 件数
  Weight,             // 重量
  SenderName,         // 发件人
  SenderUnit,         // 发件单位
  SenderAddress,      // 发件地址
  SenderPhone,        // 发件电话
  SenderPost,         // 发件邮编
  SenderCountry,      // 发件国家
  SenderProvince,     // 发件省州
  SenderCity,         // 发件城市
  ReceiverName,       // 收件人
  ReceiverUnit,       // 收件单位
  ReceiverAddress,    // 收件地址
  ReceiverPhone,      // 收件电话
  ReceiverPost,       // 收件邮编
  ReceiverCountry,    // 收件国家
  ReceiverProvince,   // 收件省州
  ReceiverCity,       // 收件城市
  Goods,              // 物品描述
  Quantity,           // 物品数量
  UnitPrice,          // 物品单价
  GoodsAlias,         // 物品别名
  GoodsCodeA,         // 物品甲码
  GoodsCodeB,         // 物品乙码
  GoodsCodeC,         // 物品丙码
  GoodsUnit,          // 物品单位
  GoodsDuty,          // 物品关税
  GoodsDutyRate,      // 物品税率
  Pack,               // 物品包装
  TransNote,          // 托运备注
  DeclaredValue,      // 声明价值
  InsuredValue,       // 投保价值
  Money,              // 计价货币
  Origin,             // 原产地
  CollectAmount,      // 代收货款
  CollectReturn,      // 代收货款返回
  PayWay,             // 付款方式
  Memo,               // 备注
  SenderSms,          // 短信电话
  SenderEmail,        // 发件邮箱
  ReceiverEmail,      // 收件邮箱
  ReceiverSms,        // 收件短信
  SenderAddress1,     // 发件地址1
  SenderAddress2,     // 发件地址2
  SenderAddress3,     // 发件地址3
  ReceiverAddress1,   // 收件地址1
  ReceiverAddress2,   // 收件地址2
  ReceiverAddress3,   // 收件地址3
  Mark,               // 标签
  Depart,             // 所属部门
  TransferNo,         // 转单号
  Reference,          // 参考号
  CustomsNo,          // 报关号
  ReserveText,        // 留用串
  ReserveNumber,      // 留用数
  Spare1,             // 备用一
  Spare2,             // 备用二
  Spare3,             // 备用三
  Spare4,             // 备用四
  Spare5,             // 备用五
  Date,               // 业务日期
  SenderIdCard,       // 发件证照号
  ReceiverIdCard,     // 收件证照号
  GoodsNetWeight,     // 物品净重
};

constexpr std::size_t index(ImportFieldId id) { return static_cast<std::size_t>(id); }

enum class CheckKind { Text, Integer, Decimal, Date };

// Text sub-kinds of a check. AsciiUpper tests like Ascii and upper-cases a valid value.
inline constexpr int kSubKindAscii = 1;
inline constexpr int kSubKindFileNameSafe = 2;
inline constexpr int kSubKindAlphanumeric = 3;
inline constexpr int kSubKindDigits = 4;
inline constexpr int kSubKindAsciiUpper = 5;

struct FieldCheck {
  CheckKind kind = CheckKind::Text;
  int min = 0;      // text: length in bytes; numbers: value
  int max = 0;      // text: length in bytes; 0 for numbers (no maximum)
  int subKind = 0;  // text: the sub-kinds above; decimal: decimals kept; date: 1 = now when unreadable
};

struct ImportField {
  std::u16string_view name;       // key in the definition files and header export
  std::string_view recordField;   // the consignment field it fills (informational)
  FieldCheck check;
  bool required = false;          // a CSV file must have a column for it
  std::string_view csvDefault;    // value a CSV field starts from
  std::string_view sheetDefault;  // literal a spreadsheet field starts from ...
  std::optional<store::ProgramField> sheetSetting;  // ... or this default of the settings
};

// The 69 entries in index order.
const std::array<ImportField, kImportFieldCount>& importFields();
const ImportField& importField(ImportFieldId id);

// The names as GBK (converted once; safe from any thread).
const std::array<std::string, kImportFieldCount>& importFieldNamesGbk();

// A CSV file must have a column for at least one of these.
inline constexpr std::array<ImportFieldId, 2> kReceiverAddressGroup = {ImportFieldId::ReceiverAddress,
                                                                       ImportFieldId::ReceiverAddress1};

using FieldValues = std::array<std::string, kImportFieldCount>;  // GBK, one per index

// The values CSV fields start from.
FieldValues csvDefaults();
// The values spreadsheet fields start from; the sender defaults come from `settings`, cut so
// that they fit their consignment fields.
FieldValues spreadsheetDefaults(const store::ProgramSettings& settings);

}  // namespace orvane::import
