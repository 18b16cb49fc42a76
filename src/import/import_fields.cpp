/*
 * Holds the one fixed table of the 69 import fields and answers every lookup from it. The small
 * constexpr builders below each set one combination of requirement, defaults and settings source,
 * so each table line reads as name, record field and check. Entry i of the table is the field
 * whose ImportFieldId has value i, so the ids and the definition readers index it directly. The
 * GBK names and the two sets of starting values are derived from the same table, so a change to an
 * entry reaches all of them.
 */
#include "import/import_fields.h"

#include "util/encoding.h"

namespace orvane::import {
namespace {

using PF = store::ProgramField;

// Text check: `min` and `max` are lengths in bytes, and `subKind` picks the character rule (0 for
// none).
constexpr FieldCheck text(int min, int max, int subKind = 0) { return {CheckKind::Text, min, max, subKind}; }
// Integer check with only a lower bound; `max` stays 0, meaning no maximum.
constexpr FieldCheck integer(int min) { return {CheckKind::Integer, min, 0, 0}; }
// Decimal check: the number of decimals kept travels in `subKind`, and `min`/`max` stay 0.
constexpr FieldCheck decimal(int decimals) { return {CheckKind::Decimal, 0, 0, decimals}; }

// An optional field that starts empty in both CSV and spreadsheet imports and takes nothing from
// the settings.
constexpr ImportField plain(std::u16string_view name, std::string_view record, FieldCheck check) {
  return {name, record, check, false, {}, {}, std::nullopt};
}
// An optional field with literal starting values, the CSV one first and then the spreadsheet one.
constexpr ImportField withDefaults(std::u16string_view name, std::string_view record, FieldCheck check,
                                   std::string_view csv, std::string_view sheet) {
  return {name, record, check, false, csv, sheet, std::nullopt};
}
// The spreadsheet value starts from a program setting; the CSV value starts empty.
constexpr ImportField fromSetting(std::u16string_view name, std::string_view record, FieldCheck check,
                                  PF setting) {
  return {name, record, check, false, {}, {}, setting};
}
// The only builder that sets `required`: a CSV file must have a column for this field.
constexpr ImportField required(std::u16string_view name, std::string_view record, FieldCheck check) {
  return {name, record, check, true, {}, {}, std::nullopt};
}

// The order must follow ImportFieldId exactly, since lookups index this array by the enum value.
// Several entries share a record field: 发件地址1-3 name SADDR like 发件地址, and 收件地址1-3 name RADDR. 业务日期
// is the only Date check, and its subKind 1 means the current time is used when the value can't be
// read.
constexpr std::array<ImportField, kImportFieldCount> kFields = {{
    plain(u"运单号", "NUM", text(0, 30, kSubKindAsciiUpper)),
    fromSetting(u"出发地", "ADDRFROM", text(0, 63), PF::Departure),
    required(u"目的地", "DES", text(1, 63)),
    plain(u"网络渠道", "EMSKIND", text(0, 15)),
    plain(u"类型", "ITEMTYPE", text(0, 15)),
    withDefaults(u"件数", "ITEM", integer(1), "1", "1"),
    withDefaults(u"重量", "WEIGHT", decimal(3), "0.0", "0"),
    fromSetting(u"发件人", "SNAME", text(0, 30), PF::SenderName),
    fromSetting(u"发件单位", "SUNIT", text(0, 127), PF::Company),
    fromSetting(u"发件地址", "SADDR", text(0, 127), PF::Address),
    fromSetting(u"发件电话", "SPHONE", text(0, 63), PF::Telephone),
    fromSetting(u"发件邮编", "SPOST", text(0, 15), PF::Postcode),
    fromSetting(u"发件国家", "SCOUNTRY", text(0, 63), PF::Country),
    fromSetting(u"发件省州", "SPROVINCE", text(0, 30), PF::Province),
    fromSetting(u"发件城市", "SCITY", text(0, 63), PF::City),
    plain(u"收件人", "RNAME", text(0, 62)),
    plain(u"收件单位", "RUNIT", text(0, 254)),
    plain(u"收件地址", "RADDR", text(0, 254)),
    plain(u"收件电话", "RPHONE", text(0, 63)),
    required(u"收件邮编", "RPOST", text(0, 15)),
    plain(u"收件国家", "RCOUNTRY", text(0, 126)),
    plain(u"收件省州", "RPROVINCE", text(0, 62)),
    plain(u"收件城市", "RCITY", text(0, 126)),
    plain(u"物品描述", "GOODS", text(0, 1022)),
    plain(u"物品数量", "QUANTITY", text(0, 254)),
    withDefaults(u"物品单价", "GPRICE", text(0, 254), "", "0"),
    plain(u"物品别名", "GOODSA", text(0, 1022)),
    plain(u"物品甲码", "GCODEA", text(0, 1022)),
    plain(u"物品乙码", "GCODEB", text(0, 1022)),
    plain(u"物品丙码", "GCODEC", text(0, 1022)),
    plain(u"物品单位", "GUNIT", text(0, 1022)),
    withDefaults(u"物品关税", "GCUSTOM", text(0, 254), "", "0.0"),
    withDefaults(u"物品税率", "GCRATE", text(0, 254), "", "0.0"),
    plain(u"物品包装", "PACK", text(0, 15)),
    plain(u"托运备注", "TRANSNOTE", text(0, 63)),
    withDefaults(u"声明价值", "DVALUE", decimal(2), "0.0", "0"),
    withDefaults(u"投保价值", "IVALUE", decimal(2), "0.0", "0"),
    withDefaults(u"计价货币", "MONEY", text(0, 3, kSubKindAscii), "", "CNY"),
    withDefaults(u"原产地", "ORIGIN", text(0, 3, kSubKindAscii), "", "CN"),
    withDefaults(u"代收货款", "GOODST", decimal(2), "0.0", "0"),
    withDefaults(u"代收货款返回", "GOODSC", decimal(2), "0.0", "0"),
    plain(u"付款方式", "PAYWAY", text(0, 15)),
    plain(u"备注", "MEMO", text(0, 254)),
    fromSetting(u"短信电话", "SSMS", text(0, 22), PF::TextMessage),
    fromSetting(u"发件邮箱", "SEMAIL", text(0, 63), PF::Email),
    plain(u"收件邮箱", "REMAIL", text(0, 63)),
    plain(u"收件短信", "RSMS", text(0, 22)),
    plain(u"发件地址1", "SADDR", text(0, 100)),
    plain(u"发件地址2", "SADDR", text(0, 100)),
    plain(u"发件地址3", "SADDR", text(0, 100)),
    plain(u"收件地址1", "RADDR", text(0, 100)),
    plain(u"收件地址2", "RADDR", text(0, 100)),
    plain(u"收件地址3", "RADDR", text(0, 100)),
    plain(u"标签", "MARK", text(0, 15)),
    plain(u"所属部门", "DEPART", text(0, 30)),
    plain(u"转单号", "NO", text(0, 30)),
    plain(u"参考号", "RNO", text(0, 30)),
    plain(u"报关号", "CNO", text(0, 30)),
    plain(u"留用串", "CRESERVE", text(0, 30)),
    withDefaults(u"留用数", "IRESERVE", integer(0), "0", "0"),
    plain(u"备用一", "BY1", text(0, 63)),
    plain(u"备用二", "BY2", text(0, 63)),
    plain(u"备用三", "BY3", text(0, 63)),
    plain(u"备用四", "BY4", text(0, 63)),
    plain(u"备用五", "BY5", text(0, 254)),
    plain(u"业务日期", "DATE", FieldCheck{CheckKind::Date, 0, 0, 1}),
    plain(u"发件证照号", "SIDCARD", text(0, 30)),
    plain(u"收件证照号", "RIDCARD", text(0, 30)),
    withDefaults(u"物品净重", "GWEIGHT", decimal(3), "0.0", "0"),
}};

}  // namespace

const std::array<ImportField, kImportFieldCount>& importFields() { return kFields; }

// Every ImportFieldId value lies below kImportFieldCount, so the unchecked index stays in range.
const ImportField& importField(ImportFieldId id) { return kFields[index(id)]; }

const std::array<std::string, kImportFieldCount>& importFieldNamesGbk() {
  // The function-local static is built once on first call; C++ guarantees a thread-safe
  // initialisation, so later calls only return the array.
  static const std::array<std::string, kImportFieldCount> names = [] {
    std::array<std::string, kImportFieldCount> out;
    for (std::size_t i = 0; i < kImportFieldCount; ++i) out[i] = util::utf16ToGbk(kFields[i].name);
    return out;
  }();
  return names;
}

FieldValues csvDefaults() {
  FieldValues values;
  // Entries built without CSV literals start as empty strings.
  for (std::size_t i = 0; i < kImportFieldCount; ++i) values[i] = std::string(kFields[i].csvDefault);
  return values;
}

FieldValues spreadsheetDefaults(const store::ProgramSettings& settings) {
  FieldValues values;
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    const ImportField& f = kFields[i];
    // A settings source wins over the literal. For example, 发件人 takes the SenderName setting,
    // while 件数 starts from "1".
    values[i] = f.sheetSetting ? store::prefillGbk(settings, *f.sheetSetting) : std::string(f.sheetDefault);
  }
  return values;
}

}  // namespace orvane::import
