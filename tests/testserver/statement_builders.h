#pragma once
// Upload statements written the way the client writes them (stored-procedure calls with every
// field, the goods and piece inserts embedded as text), for driving the server in tests.
#include <string>
#include <vector>

#include "util/numbers.h"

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
    std::string date = "2024.03.05";  // business date text as the client writes it
    int payway = 1;
    std::string kind = "EMS";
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
    std::string money = "USD";  // written without the quote doubling, as the client does
    std::string mark;
    std::string reserve;
    std::string department;
    std::vector<GoodsRow> goods;
    std::vector<PieceRow> pieces;
};

// A text value between quotes with every quote doubled (a leading 0x07 becomes 0x06).
inline std::string sqlText(std::string value) {
    if (!value.empty() && value[0] == '\a') value[0] = '\x06';
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// A goods or piece text: "'" becomes "`" (the embedded inserts never double).
inline std::string embeddedText(std::string value) {
    for (char& c : value)
        if (c == '\'') c = '`';
    return value;
}

inline std::string fixed(double v, int d) { return util::formatFixed(v, d); }

// The goods statement (already in its doubled payload form). `id` is "#1234567#" or a number.
inline std::string goodsStatement(const std::vector<GoodsRow>& rows, const std::string& table,
                                  const std::string& idColumn, const std::string& id) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GoodsRow& g = rows[i];
        if (i == 0) {
            out += "INSERT INTO tarvo.dbo." + table + "(wpos," + idColumn +
                   ",cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,cgcodec,fgcustom,fgcrate,fgweight) select ";
        } else {
            out += " union all select ";
        }
        out += std::to_string(i) + "," + id + ",''" + embeddedText(g.goods) + "'',''" + embeddedText(g.unit) +
               "''," + std::to_string(g.quantity) + "," + fixed(g.price, 2) + ",''" + embeddedText(g.alias) +
               "'','''','''','''',0.00,0.0000," + fixed(g.weight, 3) + " ";
    }
    return out;
}

inline std::string piecesStatement(const std::vector<PieceRow>& rows, const std::string& id) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PieceRow& p = rows[i];
        out += i == 0 ? "INSERT INTO tarvo.dbo.rec_pre_input_item(iid,ilong,iwidth,iheight,iweight,npercent,cno,"
                        "famount,fcost,ibag,wpos,cgoods,iquantity,iprice,crno,cgoodsa,cgcodea,cgcodeb,cgcodec,"
                        "fgcustom,fgcrate) select "
                      : " union all select ";
        out += id + "," + std::to_string(p.length) + "," + std::to_string(p.width) + "," + std::to_string(p.height) +
               "," + std::to_string(p.grams) + "," + std::to_string(p.percent) + ",'''',0,0,0," + std::to_string(i) +
               ",''" + embeddedText(p.goods) + "''," + std::to_string(p.quantity) + "," +
               std::to_string(p.priceCents) + ",'''','''','''','''','''',0.00,0.0000";
    }
    return out;
}

inline std::string directPiecesStatement(const std::vector<PieceRow>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PieceRow& p = rows[i];
        out += i == 0 ? "INSERT INTO tarvo.dbo.client_rec_weight_detail(irid,ilong,iwidth,iheight,iweight,npercent,"
                        "cno,famount,fcost,ibag,wpos,cgoods,iquantity,iprice,crno,cnum,cgoodsa,cgcodea,cgcodeb,"
                        "cgcodec,fgcustom,fgcrate) select "
                      : " union all select ";
        out += "#1234567#," + std::to_string(p.length) + "," + std::to_string(p.width) + "," +
               std::to_string(p.height) + "," + std::to_string(p.grams) + "," + std::to_string(p.percent) +
               ",'''',0,0,0,0,''" + embeddedText(p.goods) + "''," + std::to_string(p.quantity) + "," +
               std::to_string(p.priceCents) + ",'''','''','''','''','''','''',0.00,0.0000";
    }
    return out;
}

// Arguments 2 to 64 of the upload call (the customer is argument 1).
inline std::vector<std::string> commonArgs(const Consignment& c) {
    std::vector<std::string> a;
    auto t = [&](const std::string& v) { a.push_back(sqlText(v)); };
    auto i = [&](long long v) { a.push_back(std::to_string(v)); };
    i(c.itemType);
    i(c.language);
    a.push_back("'" + c.date + "'");
    i(c.payway);
    a.push_back("'*A\aB\aC\aD\a'");
    t(c.kind);
    t(c.from);
    t(c.destination);
    t(c.number);
    a.push_back(fixed(c.weight, 3));
    a.push_back(fixed(c.amount, 2));
    t(c.sender);
    t(c.receiver);
    t(c.phone);
    t("");  // RUNIT
    t("10001");
    t(c.address);
    t(c.country);
    t("New York");
    t("NY");
    t("");  // MEMO
    t("30*20*10D");
    a.push_back(fixed(c.weight, 3));
    t(c.goods.empty() ? "Tea" : c.goods.front().goods);
    i(2);
    i(250);
    t("");
    t("");
    i(500);
    i(0);
    a.push_back("'" + c.money + "'");
    for (int k = 0; k < 7; ++k) t(k == 4 ? "China" : "");  // SUNIT .. SCITY
    t(c.mark);
    t("PP");
    t("CN");
    i(std::max<std::size_t>(1, c.pieces.size()));
    t("");
    a.push_back(c.payway == 2 ? fixed(c.amount, 2) : "0");
    a.push_back(c.payway == 2 ? fixed(c.amountCollect, 2) : "0");
    t("");
    a.push_back("0.00");
    a.push_back("0.00");
    t(c.department);
    t("");
    t("");
    t("");
    t("");       // NO
    t("R-100");  // RNO
    t("");
    t(c.reserve);
    i(0);
    t("");
    for (int k = 0; k < 5; ++k) t("");
    return a;
}

inline std::string joinCall(const std::string& procedure, const std::vector<std::string>& args) {
    std::string out = "{?=CALL tarvo.dbo." + procedure + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ",";
        out += args[i];
    }
    return out + ")}\a";
}

inline std::vector<std::string> preRecordArgs(const Consignment& c, long long customer, const std::string& id) {
    std::vector<std::string> a = {std::to_string(customer)};
    for (auto& v : commonArgs(c)) a.push_back(v);
    a.push_back("'" + goodsStatement(c.goods, "rec_pre_input_goods", "iid", id) + "'");
    a.push_back("'" + piecesStatement(c.pieces, id) + "'");
    for (int k = 0; k < 4; ++k) a.push_back("''");
    a.push_back("0.00");
    a.push_back("0.1300");
    a.push_back("''");
    a.push_back("''");
    for (int k = 0; k < 7; ++k) a.push_back("0.00");
    a.push_back("''");
    a.push_back("''");
    a.push_back("0.000");
    return a;
}

// OP 0 payload of a pre-record upload (84 arguments).
inline std::string preRecordCall(const Consignment& c, long long customer) {
    return joinCall("cp_rec_pre_input_add_ec_exx", preRecordArgs(c, customer, "#1234567#"));
}

// OP 0 payload of the change of an uploaded pre-record (85 arguments).
inline std::string modifyCall(const Consignment& c, long long customer, long long serverId) {
    std::vector<std::string> a = {std::to_string(serverId)};
    for (auto& v : preRecordArgs(c, customer, std::to_string(serverId))) a.push_back(v);
    return joinCall("cp_rec_pre_input_mod_ec_exx", a);
}

// OP 0 payload of a direct upload into the server records (90 arguments).
inline std::string directCall(const Consignment& c, long long customer) {
    std::vector<std::string> a = {std::to_string(customer)};
    for (auto& v : commonArgs(c)) a.push_back(v);
    a.push_back("'" + directPiecesStatement(c.pieces) + "'");
    a.push_back("'" + goodsStatement(c.goods, "client_rec_goods", "irid", "#1234567#") + "'");
    for (int k = 0; k < 4; ++k) a.push_back("0");
    a.push_back("''");
    for (int k = 0; k < 4; ++k) a.push_back("''");
    a.push_back("0.00");
    a.push_back("0.1300");
    for (int k = 0; k < 7; ++k) a.push_back("0.00");
    for (int k = 0; k < 3; ++k) a.push_back("0");
    a.push_back("''");
    a.push_back("''");
    a.push_back("0.000");
    return joinCall("cp_client_rec_add_ec_exx", a);
}

}  // namespace orvane::test
