#pragma once
// The column catalogue every server list page picks its columns from: 62 kinds, each with a
// default header. A page adds the kinds it shows in its own order, with width and alignment,
// and keeps for every kind the list position it got (none for a kind it does not show), so a
// row reader fills a field only when the page shows its kind.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::records {

enum class ColumnKind : int {
    Number = 0,            // 序号
    BusinessDate = 1,      // 业务日期
    Picture = 2,           // 图
    Waybill = 3,           // 运单号
    Transfer = 4,          // 转单号
    Reference = 5,         // 参考号
    Customs = 6,           // 报关号
    ItemType = 7,          // 类别
    Pieces = 8,            // 件数
    Weight = 9,            // 重量
    Amount = 10,           // 金额
    Origin = 11,           // 出发地
    Destination = 12,      // 目的地
    ExpressKind = 13,      // 快递类别
    PayWay = 14,           // 付款
    PayDir = 15,           // 结算
    Settled = 16,          // 核收
    Sender = 17,           // 发件人
    Department = 18,       // 所属部门
    Receiver = 19,         // 收件人
    ReceiverUnit = 20,     // 收件单位
    ReceiverAddress = 21,  // 收件地址
    ReceiverPostcode = 22, // 收件邮编
    ReceiverPhone = 23,    // 收件电话
    ReceiverCountry = 24,  // 收件国家
    ReceiverProvince = 25, // 收件省州
    ReceiverCity = 26,     // 收件城市
    Mark = 27,             // 标签
    Memo = 28,             // 备注
    Goods = 29,            // 品名
    Quantity = 30,         // 数量
    UnitPrice = 31,        // 单价
    Currency = 32,         // 币种
    Collect = 33,          // 代收货款
    Returned = 34,         // 返回货款
    Pack = 35,             // 包装
    TransNote = 36,        // 托运备注
    ReserveNumber = 37,    // 留用数
    ReserveText = 38,      // 留用串
    Spare1 = 39,           // 备用一
    Spare2 = 40,           // 备用二
    Spare3 = 41,           // 备用三
    Spare4 = 42,           // 备用四
    Spare5 = 43,           // 备用五
    EntryTime = 44,        // 系统时间
    State = 45,            // 状态
    Signer = 46,           // 签收人
    DeliveredAt = 47,      // 送达日期时间
    TrackDate = 48,        // 追踪末条日期
    TrackPlace = 49,       // 追踪末条地点
    TrackDetail = 50,      // 追踪末条详细信息
    Insured = 51,          // 物品保价
    Declared = 52,         // 物品申报价
    GoodsAlias = 53,       // 物品别名
    GoodsCodeA = 54,       // 物品甲码
    GoodsCodeB = 55,       // 物品乙码
    GoodsCodeC = 56,       // 物品丙码
    Duty = 57,             // 物品关税
    TaxRate = 58,          // 物品税率
    RecordId = 59,         // 记录ID
    SenderIdCard = 60,     // 发件证照号
    ReceiverIdCard = 61,   // 收件证照号
};

inline constexpr int kColumnKindCount = 62;

// The default header of a kind; empty outside the catalogue.
std::u16string_view defaultHeader(ColumnKind kind);

enum class ColumnAlign { Left, Center, Right };

struct ServerColumn {
    int kind = -1;  // a ColumnKind, or -1 for a column outside the catalogue
    std::u16string header;
    int width = 0;
    ColumnAlign align = ColumnAlign::Left;
};

// The columns one page shows, in list order.
class ServerColumns {
public:
    ServerColumns();

    // Adds a kind with its default header; returns its position. A kind added twice keeps its
    // first position (and the second add returns it without adding a column).
    int add(ColumnKind kind, int width, ColumnAlign align = ColumnAlign::Left);
    // The same with a header of the page's own in place of the default one.
    int add(ColumnKind kind, std::u16string header, int width, ColumnAlign align = ColumnAlign::Left);
    // Adds a column outside the catalogue; returns its position.
    int addExtra(std::u16string header, int width, ColumnAlign align = ColumnAlign::Left);

    // The list position of a kind; -1 when the page does not show it.
    int position(ColumnKind kind) const { return positions_[static_cast<std::size_t>(kind)]; }
    bool shows(ColumnKind kind) const { return position(kind) >= 0; }

    const std::vector<ServerColumn>& columns() const { return columns_; }
    std::size_t size() const { return columns_.size(); }

private:
    std::vector<ServerColumn> columns_;
    std::array<int, kColumnKindCount> positions_;
};

}  // namespace orvane::records
