#pragma once
// Upload statements for driving the server in tests, written by the client's own builder
// (records::consignmentStatement): a consignment described here becomes a record with its goods
// lines and pieces, and the payload of its envelope is what these helpers return. Malformed
// statements are made by editing such a payload in the test that needs them.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "records/consignment_statement.h"
#include "store/records.h"

namespace orvane::test {

struct GoodsRow {
    std::string goods = "Tea";
    std::string unit = "box";
    int quantity = 1;
    double price = 2.5;
    std::string alias;
    double weight = 0.2;
};

struct PieceRow {
    int length = 30, width = 20, height = 10, grams = 750, percent = 50;
    std::string goods = "Tea";
    int quantity = 1;
    int priceCents = 250;
};

struct Consignment {
    int itemType = 1;
    int language = 2;
    // The business date: "Y.M.D" for a record not dated today, "Y.M.D h:m:s" for one dated
    // today and sent at that time.
    std::string date = "2024.03.05";
    int payway = 1;
    std::string kind = "EMS";  // the express kind's code
    std::string from;
    std::string destination;  // GBK
    std::string number;
    double weight = 1.5;
    double amount = 120.0;
    double amountCollect = 0;
    std::string sender = "Li Lei";
    std::string receiver = "John Smith";
    std::string phone = "+1 212 555 0100";
    std::string address = "1 Main Street";
    std::string country = "United States";
    std::string money = "USD";
    std::string mark;
    std::string reserve;
    std::string department;
    std::vector<GoodsRow> goods;
    std::vector<PieceRow> pieces;
};

// The record, and the clock of the upload, that give `c.date` as the business date text.
inline store::ShipmentRecord recordOf(const Consignment& c, std::tm& now) {
    store::ShipmentRecord r{};
    r.id = 1;
    int y = 0, m = 0, d = 0, hh = -1, mm = 0, ss = 0;
    const int fields = std::sscanf(c.date.c_str(), "%d.%d.%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss);
    r.DATE_YEAR = static_cast<std::uint16_t>(y);
    r.DATE_MONTH = static_cast<std::uint8_t>(m);
    r.DATE_DAY = static_cast<std::uint8_t>(d);
    now = std::tm{};
    now.tm_year = y - 1900;
    now.tm_mon = m - 1;
    // Without a time the upload happens on another day, so the date goes alone.
    now.tm_mday = fields >= 4 ? d : d + 1;
    now.tm_hour = fields >= 4 ? hh : 0;
    now.tm_min = mm;
    now.tm_sec = ss;
    r.ITEMTYPE = static_cast<std::uint8_t>(c.itemType);
    r.LANGUAGE = static_cast<std::uint8_t>(c.language);
    r.PAYWAY = static_cast<std::uint8_t>(c.payway);
    store::setText(r.ADDRFROM, std::string_view(c.from));
    store::setText(r.DES, std::string_view(c.destination));
    store::setText(r.NUM, std::string_view(c.number));
    r.WEIGHT = c.weight;
    r.AMOUNT = c.amount;
    r.AMOUNTC = c.amountCollect;
    store::setText(r.SNAME, std::string_view(c.sender));
    store::setText(r.RNAME, std::string_view(c.receiver));
    store::setText(r.RPHONE, std::string_view(c.phone));
    store::setText(r.RPOST, std::string_view("10001"));
    store::setText(r.RADDR, std::string_view(c.address));
    store::setText(r.RCOUNTRY, std::string_view(c.country));
    store::setText(r.RCITY, std::string_view("New York"));
    store::setText(r.RPROVINCE, std::string_view("NY"));
    store::setText(r.LWH, std::string_view("30*20*10D"));
    r.CWEIGHT = c.weight;
    store::setText(r.GOODS, std::string_view(c.goods.empty() ? std::string("Tea") : c.goods.front().goods));
    r.QUANTITY = 2;
    r.GPRICE = 250;
    r.DVALUE = 500;
    store::setText(r.MONEY, std::string_view(c.money));
    store::setText(r.SCOUNTRY, std::string_view("China"));
    store::setText(r.MARK, std::string_view(c.mark));
    store::setText(r.PAYDIR, std::string_view("PP"));
    store::setText(r.ORIGIN, std::string_view("CN"));
    r.ITEM = static_cast<std::int32_t>(std::max<std::size_t>(1, c.pieces.size()));
    store::setText(r.DEPART, std::string_view(c.department));
    store::setText(r.RNO, std::string_view("R-100"));
    store::setText(r.CRESERVE, std::string_view(c.reserve));
    r.GCRATE = 0.13;
    return r;
}

inline std::vector<store::GoodsLine> goodsOf(const Consignment& c) {
    std::vector<store::GoodsLine> out;
    for (const GoodsRow& row : c.goods) {
        store::GoodsLine g{};
        store::setText(g.cgoods, std::string_view(row.goods));
        store::setText(g.cunit, std::string_view(row.unit));
        g.iquantity = row.quantity;
        g.fprice = row.price;
        store::setText(g.cgoodsa, std::string_view(row.alias));
        g.fgweight = row.weight;
        out.push_back(g);
    }
    return out;
}

inline std::vector<store::PieceWeight> piecesOf(const Consignment& c) {
    std::vector<store::PieceWeight> out;
    for (const PieceRow& row : c.pieces) {
        store::PieceWeight p{};
        p.ilong = row.length;
        p.iwidth = row.width;
        p.iheight = row.height;
        p.iweight = row.grams;
        p.npercent = static_cast<std::uint8_t>(row.percent);
        store::setText(p.cgoods, std::string_view(row.goods));
        p.iquantity = row.quantity;
        p.iprice = row.priceCents;
        out.push_back(p);
    }
    return out;
}

// The payload (DATA) of the client's envelope for `c`; empty when the client refuses it.
inline std::string uploadPayload(const Consignment& c, long long customer, int accountMode) {
    records::StatementContext context;
    context.session.customerId = static_cast<std::int32_t>(customer);
    context.session.accountMode = accountMode;
    std::tm now{};
    const store::ShipmentRecord record = recordOf(c, now);
    const auto envelope = records::consignmentStatement(context, record, goodsOf(c), piecesOf(c), c.kind, now);
    if (!envelope) return {};
    const std::size_t data = envelope->find("<DATA>") + 6;
    const std::size_t end = envelope->rfind("</DATA>");
    return envelope->substr(data, end - data);
}

// OP 0 payload of a pre-record upload (84 arguments).
inline std::string preRecordCall(const Consignment& c, long long customer) { return uploadPayload(c, customer, 0); }

// OP 0 payload of a direct upload into the server records (90 arguments).
inline std::string directCall(const Consignment& c, long long customer) { return uploadPayload(c, customer, 1); }

// OP 0 payload of the change of an uploaded pre-record (85 arguments): the server identifier
// first, and the goods and pieces of that record instead of the new one's placeholder.
inline std::string modifyCall(const Consignment& c, long long customer, long long serverId) {
    std::string p = preRecordCall(c, customer);
    const std::string id = std::to_string(serverId);
    const std::string add = std::string(records::kPreRecordProcedure) + "(";
    p.replace(p.find(add), add.size(), "cp_rec_pre_input_mod_ec_exx(" + id + ",");
    for (std::size_t at = p.find(records::kNewIdPlaceholder); at != std::string::npos;
         at = p.find(records::kNewIdPlaceholder, at + id.size()))
        p.replace(at, records::kNewIdPlaceholder.size(), id);
    return p;
}

}  // namespace orvane::test
