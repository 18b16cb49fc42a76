/*
 * Holds the default header of every column kind. ServerColumns keeps two linked views of one
 * page's columns: columns_ in list order, and positions_, which maps each kind to its index in
 * columns_. A kind's position is set once, when it is first added. Extra columns carry kind -1 and
 * get no entry in positions_, so they can only be reached by the index addExtra returns.
 */
#include "records/server_columns.h"

namespace orvane::records {
namespace {

// The order must follow ColumnKind's numbering, because kHeaders[k] is read as the header of kind
// k.
constexpr std::u16string_view kHeaders[kColumnKindCount] = {
    u"序号",     u"业务日期", u"图",       u"运单号",   u"转单号",   u"参考号",       u"报关号",
    u"类别",     u"件数",     u"重量",     u"金额",     u"出发地",   u"目的地",       u"快递类别",
    u"付款",     u"结算",     u"核收",     u"发件人",   u"所属部门", u"收件人",       u"收件单位",
    u"收件地址", u"收件邮编", u"收件电话", u"收件国家", u"收件省州", u"收件城市",     u"标签",
    u"备注",     u"品名",     u"数量",     u"单价",     u"币种",     u"代收货款",     u"返回货款",
    u"包装",     u"托运备注", u"留用数",   u"留用串",   u"备用一",   u"备用二",       u"备用三",
    u"备用四",   u"备用五",   u"系统时间", u"状态",     u"签收人",   u"送达日期时间", u"追踪末条日期",
    u"追踪末条地点", u"追踪末条详细信息", u"物品保价", u"物品申报价", u"物品别名", u"物品甲码",
    u"物品乙码", u"物品丙码", u"物品关税", u"物品税率", u"记录ID",   u"发件证照号",   u"收件证照号",
};

}  // namespace

std::u16string_view defaultHeader(ColumnKind kind) {
    const int k = static_cast<int>(kind);
    return k >= 0 && k < kColumnKindCount ? kHeaders[k] : std::u16string_view();
}

// -1 marks every kind as not shown until it is added; position() and shows() rely on this.
ServerColumns::ServerColumns() { positions_.fill(-1); }

int ServerColumns::add(ColumnKind kind, int width, ColumnAlign align) {
    const int k = static_cast<int>(kind);
    if (k < 0 || k >= kColumnKindCount) return -1;
    // A duplicate returns the existing index without appending anything.
    if (positions_[static_cast<std::size_t>(k)] >= 0) return positions_[static_cast<std::size_t>(k)];
    positions_[static_cast<std::size_t>(k)] = static_cast<int>(columns_.size());
    columns_.push_back({k, std::u16string(kHeaders[k]), width, align});
    return positions_[static_cast<std::size_t>(k)];
}

int ServerColumns::add(ColumnKind kind, std::u16string header, int width, ColumnAlign align) {
    const int at = add(kind, width, align);
    // This also runs for a duplicate add, so the new header replaces the header of the column
    // added first.
    if (at >= 0) columns_[static_cast<std::size_t>(at)].header = std::move(header);
    return at;
}

int ServerColumns::addExtra(std::u16string header, int width, ColumnAlign align) {
    // No positions_ entry is written, so the same header can be added more than once.
    columns_.push_back({-1, std::move(header), width, align});
    return static_cast<int>(columns_.size()) - 1;
}

}  // namespace orvane::records
