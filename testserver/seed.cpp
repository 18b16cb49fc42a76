/*
 * Fills a new server database. createSchema builds the catalogue's tables and indexes.
 * seedDatabase then works inside one transaction: it adds the reference rows every database gets,
 * and for the demo kind it also adds fees, server records with goods, pieces, pictures and
 * tracking, and pre-records. All generated values come from one Rng with a fixed seed, drawn in a
 * fixed order, so the same seed tables always give the same rows. Waybill numbers come from the
 * number_series rows inserted just before, and tariff prices each consignment.
 */
#include "testserver/seed.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "testserver/schema.h"
#include "testserver/seed_data.h"
#include "testserver/support.h"
#include "util/numbers.h"

namespace orvane::testserver {
namespace {

// A small deterministic generator, so that every seeded database holds the same data.
class Rng {
public:
    // A 64-bit xorshift generator that returns bits 11 to 42 of the new state. Each result depends
    // only on the state, so the seed fixes the whole sequence.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    // Reduces next() modulo n into 0 to n-1, and gives 0 for n of zero or less. between(3, 5)
    // calls below(3) and adds 3, so both ends can come out. chance(15) is true when below(100)
    // lands in 0 to 14.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(std::span<const T> items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }

private:
    std::uint64_t state_;
};

constexpr const char* kProvinces[] = {"内蒙古", "黑龙江", "河北", "山西", "辽宁", "吉林", "江苏", "浙江", "安徽",
                                      "福建",   "江西",   "山东", "河南", "湖北", "湖南", "广东", "广西", "海南",
                                      "四川",   "贵州",   "云南", "西藏", "陕西", "甘肃", "青海", "宁夏", "新疆",
                                      "台湾"};

// Province and city of a place in China (a municipality is both).
void splitPlace(std::string_view name, std::string& province, std::string& city) {
    // The first listed province that the name starts with, and is longer than, splits the name:
    // the province, then the remaining bytes as the city. A name that matches no province, such as
    // a municipality, becomes both.
    for (const char* p : kProvinces) {
        std::string_view prefix(p);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            province = prefix;
            city = name.substr(prefix.size());
            return;
        }
    }
    province = name;
    city = name;
}

bool servesRegion(const seed::Kind& kind, const seed::Place& place) {
    std::string_view regions = kind.regions;
    std::size_t start = 0;
    // Walks kind.regions as space-separated tokens. "*" accepts any place outside CN, a token
    // equal to the place's region accepts that region, and a three-byte "=XX" token accepts the
    // place whose iso2 is XX. With regions "HMT =JP", a place in HMT or with iso2 JP is served. An
    // empty list serves nothing.
    while (start < regions.size()) {
        std::size_t end = regions.find(' ', start);
        if (end == std::string_view::npos) end = regions.size();
        std::string_view token = regions.substr(start, end - start);
        if (token == "*" && std::string_view(place.region) != "CN") return true;
        if (token == place.region) return true;
        if (token.size() == 3 && token[0] == '=' && token.substr(1) == place.iso2) return true;
        start = end + 1;
    }
    return false;
}

int kindZone(const seed::Kind& kind, const seed::Place& place) {
    // Kinds without zones of their own give 0, which makeConsignment replaces with the place's
    // zone for pricing. HMT places get zone 5 under SF and zone 1 under every other kind. DHL
    // moves the place zone up by one and caps it at 9, so zone 4 becomes 5 and zones 8 and 9 both
    // become 9.
    if (!kind.ownZones) return 0;
    if (std::string_view(place.region) == "HMT") return std::string_view(kind.code) == "SF" ? 5 : 1;
    if (std::string_view(kind.code) == "DHL") return place.zone < 9 ? place.zone + 1 : 9;
    return place.zone;
}

// Rounds half up to cents by flooring value*100 + 0.5. For 2.456 that is floor(246.1) = 246, which
// gives 2.46.
double round2(double value) { return std::floor(value * 100.0 + 0.5) / 100.0; }

const seed::Kind* kindByCode(std::string_view code) {
    for (const seed::Kind& kind : seed::kinds())
        if (code == kind.code) return &kind;
    return nullptr;
}

// Lines end in CRLF. seededKindDefinitions converts the text to GBK, and insertBase stores it as
// the emskind.txt shared file. The numeric kind ids, the FEDEX one-to-many line and the FDXA and
// FDXB ids must stay in step with the keys of kSeries and with seriesFor.
std::string kindDefinitionsUtf8() {
    // Number series per express kind, transfer numbers, one-to-many series, fill blocks and
    // entry settings, as the workstations read them.
    return "#----------------------------------#\r\n"
           "#  快递类别扩展定义（服务器共享文件）  #\r\n"
           "#----------------------------------#\r\n"
           "电商订单号=0\r\n"
           "追踪网址=http://www.example.com/track?no=\r\n"
           "<取单号快递类别定义开始>\r\n"
           "EMS=1\r\n"
           "DHL=2\r\n"
           "UPS=3\r\n"
           "EUB=5\r\n"
           "CNPOST=7\r\n"
           "TNT=8\r\n"
           "ARAMEX=9\r\n"
           "JPLINE=10\r\n"
           "<取单号快递类别定义结束>\r\n"
           "<取转单号快递类别定义开始>\r\n"
           "EUB=5\r\n"
           "<取转单号快递类别定义结束>\r\n"
           "<取单号管理扩展定义开始>\r\n"
           "取单号类别=0\r\n"
           "取单号模式=1\r\n"
           "<一对多取单号定义开始>\r\n"
           "FEDEX=FDXA|FDXB\r\n"
           "<一对多取单号定义结束>\r\n"
           "<虚拟取单ID定义开始>\r\n"
           "FDXA=21\r\n"
           "FDXB=22\r\n"
           "<虚拟取单ID定义结束>\r\n"
           "<字段填写定义开始>\r\n"
           "EMS=x|EMS预录|优先处理||||\r\n"
           "EUB=x||E邮宝线上||||\r\n"
           "<字段填写定义结束>\r\n"
           "<取单号管理扩展定义结束>\r\n"
           "<录单相关定义开始>\r\n"
           "禁用本地单号生成=0\r\n"
           "下载模板时不删除旧模板=0\r\n"
           "打印收件人信息组合不过滤字段=1\r\n"
           "默认产地=CN\r\n"
           "默认币种=USD\r\n"
           "<录单相关定义结束>\r\n";
}

// The same three UPS zones serve as the sorting file (sorting true) and as the price file (false).
// Only the type line and the two spare-field lines differ. Postcodes that are not listed fall into
// zone -1.
std::string zoneFileUtf8(bool sorting) {
    std::string text = "[定义开始]\r\n";
    text += sorting ? "类型=分拣\r\n" : "类型=报价\r\n";
    text += "快递类别=UPS\r\n";
    text += "邮编找不到时的分区=-1\r\n";
    if (sorting) text += "备用1数字=1\r\n备用2字母=1\r\n";
    text += "<第1区定义开始>,10001,10002,10003,10004,10005,10006,10007<第1区定义结束>\r\n";
    text += "<第2区定义开始>,20001,20002,20003,20004,20005<第2区定义结束>\r\n";
    text += "<第3区定义开始>,90001,90002,90003,90210,94105<第3区定义结束>\r\n";
    return text;
}

// A sorting definition of a second kind with 30 zones, so zone letters past "Z" show up: zone
// n lists the postcodes 3nn01 to 3nn03 (zone 27: 32701, letters "AA").
std::string wideZoneFileUtf8() {
    std::string text = "[定义开始]\r\n类型=分拣\r\n快递类别=DHL\r\n邮编找不到时的分区=-1\r\n备用1数字=0\r\n备用2字母=1\r\n";
    for (int n = 1; n <= 30; ++n) {
        const std::string zone = std::to_string(n);
        // Zone 5 gives the stem "305" and the postcodes 30501 to 30503. From zone 10 on there is
        // no padding zero, so zone 12 gives 31201 to 31203.
        const std::string stem = "3" + std::string(n < 10 ? "0" : "") + zone;
        text += "<第" + zone + "区定义开始>," + stem + "01," + stem + "02," + stem + "03<第" + zone + "区定义结束>\r\n";
    }
    return text;
}

// One number_series row. insertBase copies its fields into cseries, cprefix, inext, nwidth,
// csuffix and ncheck.
struct Series {
    const char* key;
    const char* prefix;
    std::int64_t next;
    int width;
    const char* suffix;
    bool check;
};

// Keys ending in "*" are the numeric kind ids of the emskind.txt blocks; the other keys are kind
// codes. seriesFor chooses among them.
constexpr Series kSeries[] = {
    {"99*", "TV", 1000001, 10, "", false},      {"1*", "EA", 10000001, 8, "CN", true},
    {"2*", "", 3100000001, 10, "", false},      {"3*", "1ZA8W9E6", 1000000001, 10, "", false},
    {"5*", "LK", 20000001, 8, "CN", true},      {"7*", "RR", 30000001, 8, "CN", true},
    {"8*", "GD", 400000001, 9, "WW", false},    {"9*", "3", 1000000001, 10, "", false},
    {"10*", "JP", 5000000001, 10, "", false},   {"21*", "7700", 10000001, 8, "", false},
    {"22*", "7800", 10000001, 8, "", false},    {"EMS", "EB", 10000001, 8, "CN", true},
    {"SF", "SF", 1000000000001, 13, "", false}, {"ZTO", "75", 100000000001, 12, "", false},
    {"YTO", "YT", 1000000000001, 13, "", false}, {"STO", "77", 10000000001, 11, "", false},
    {"YD", "43", 10000000001, 11, "", false},   {"CHINAPOST", "98", 1000000001, 10, "", false},
};

// The series a seeded record of `kind` draws its number from (as the workstation would ask).
std::string seriesFor(std::string_view kind) {
    // Maps an international kind to the numeric series key named in emskind.txt. FEDEX maps to
    // "21*", the first of its one-to-many ids.
    static const std::map<std::string_view, std::string_view> kSegments = {
        {"EMS", "1*"}, {"DHL", "2*"},   {"UPS", "3*"},   {"EUB", "5*"},   {"CNPOST", "7*"},
        {"TNT", "8*"}, {"ARAMEX", "9*"}, {"JPLINE", "10*"}, {"FEDEX", "21*"}};
    if (auto it = kSegments.find(kind); it != kSegments.end()) return std::string(it->second);
    return std::string(kind);  // the domestic kinds have series of their own code
}

struct Customer {
    std::int64_t id;
    const char* name;
    const char* code;
    double credit;
};

struct Account {
    const char* account;
    const char* password;
    std::int64_t customer;
    int mode, station, picture, number, payway, express;
};

// Writes fixed rows only and draws nothing from the Rng, so base and demo databases share the same
// reference data. Any failed insert returns at once with the error that insert reported.
bool insertBase(Database& db, const std::string& site, std::string& error) {
    if (!Row().text("ckey", "site").text("cvalue", site).insert(db, "setting", nullptr, &error)) return false;
    if (!Row().text("ckey", "volumetric").text("cvalue", "D").insert(db, "setting", nullptr, &error)) return false;

    static constexpr Customer kCustomers[] = {
        {1001, "演示贸易有限公司", "DM1", 5000.0},
        {1002, "直录电子商务有限公司", "DR2", 20000.0},
        {1003, "深圳宝安检查站", "ST3", 0.0},
        {1004, "只读观察客户", "VW4", 0.0},
    };
    // Names are stored as GBK through gbk(), and codes as given. The ids are fixed so that the
    // accounts below and seedDatabase can refer to 1001 to 1004.
    for (const Customer& c : kCustomers) {
        if (!Row()
                 .integer("icid", c.id)
                 .text("cname", gbk(c.name))
                 .text("ccode", c.code)
                 .real("fcredit", c.credit)
                 .insert(db, "customer", nullptr, &error))
            return false;
    }
    // After the password come the customer, then mode, station, picture, number, payway and
    // express, in that order. "nolink" has customer 0, which matches none of the customer rows
    // above.
    static constexpr Account kAccounts[] = {
        {"demo", "demo", 1001, 0, 0, 1, 1, 1, 1},
        {"direct", "direct", 1002, 1, 0, 0, 1, 0, 1},
        {"station", "station", 1003, 0, 1, 0, 0, 1, 1},
        {"viewer", "viewer", 1004, 0, 0, 0, 0, 1, 0},
        {"nolink", "nolink", 0, 0, 0, 0, 0, 1, 1},
    };
    for (const Account& a : kAccounts) {
        Row row;
        row.text("cac", a.account)
            .text("cpassword", a.password)
            .integer("icid", a.customer)
            .integer("nmode", a.mode)
            .integer("nstation", a.station)
            .integer("npicture", a.picture)
            .integer("nnumber", a.number)
            .integer("npayway", a.payway)
            .integer("nexpress", a.express);
        // Only station accounts get a scan station, its postcode, and the place and message texts.
        // Other accounts keep the empty column defaults.
        if (a.station) {
            row.text("cstation", "SZX01")
                .text("cstation2", "518000")
                .text("cplace", gbk("深圳宝安分拨中心"))
                .text("cmessage", gbk("快件已到达[地点]，下一站：[下一站]"))
                .text("cplace_en", "Shenzhen Bao'an Hub")
                .text("cmessage_en", gbk("Arrived at [地点], next stop: [下一站]"));
        }
        if (!row.insert(db, "account", nullptr, &error)) return false;
    }

    int pos = 1;
    for (const seed::Kind& k : seed::kinds()) {
        if (!Row()
                 .integer("ipos", pos++)
                 .text("ccode", k.code)
                 .text("cname", gbk(k.name))
                 .integer("ndomestic", k.domestic ? 1 : 0)
                 .real("fbase", k.base)
                 .real("fzone", k.perZone)
                 .real("fadd", k.add)
                 .real("faddzone", k.addPerZone)
                 .integer("nmindays", k.minDays)
                 .integer("nmaxdays", k.maxDays)
                 .text("cremark", gbk(k.remark))
                 .insert(db, "ems_kind", nullptr, &error))
            return false;
    }
    pos = 1;
    // ides counts from 1 again. cscan joins the zone and the code, so zone 3 with code "US" gives
    // "Z3-US".
    for (const seed::Place& p : seed::places()) {
        const std::string code = p.code;
        if (!Row()
                 .integer("ides", pos++)
                 .integer("nlanguage", p.language)
                 .integer("nzone", p.zone)
                 .text("ccode", code)
                 .text("cscan", "Z" + std::to_string(p.zone) + "-" + code)
                 .text("cpost", p.postcode)
                 .text("cname", gbk(p.name))
                 .text("cename", gbk(p.english))
                 .text("ccode2", p.iso2)
                 .text("ccode3", p.iso3)
                 .insert(db, "destination", nullptr, &error))
            return false;
    }
    // Adds one row for each pair of kind and place that servesRegion accepts. The row is keyed by
    // the GBK place name and carries kindZone, which is 0 for kinds without zones of their own.
    for (const seed::Kind& k : seed::kinds()) {
        for (const seed::Place& p : seed::places()) {
            if (!servesRegion(k, p)) continue;
            if (!Row()
                     .text("ckind", k.code)
                     .text("cdes", gbk(p.name))
                     .integer("nzone", kindZone(k, p))
                     .insert(db, "kind_destination", nullptr, &error))
                return false;
        }
    }
    for (const Series& s : kSeries) {
        if (!Row()
                 .text("cseries", s.key)
                 .text("cprefix", s.prefix)
                 .integer("inext", s.next)
                 .integer("nwidth", s.width)
                 .text("csuffix", s.suffix)
                 .integer("ncheck", s.check ? 1 : 0)
                 .insert(db, "number_series", nullptr, &error))
            return false;
    }
    // Every shared file gets the same modified time from localTimeText(-1). print_models.cpp later
    // copies the emskind.txt time for its grid workbook.
    const std::string fileDate = localTimeText(-1);
    struct SharedFile {
        const char* name;
        std::string content;
    };
    // The zone files are built as UTF-8 and converted to GBK, as emskind.txt is. Zip_Choice_Zone_1
    // is the 30-zone DHL sorting file.
    const SharedFile files[] = {
        {"emskind.txt", seededKindDefinitions()},
        {"Zip_Choice_Zone_0.txt", gbk(zoneFileUtf8(true))},
        {"Zip_Choice_Zone_1.txt", gbk(wideZoneFileUtf8())},
        {"Zip_Price_Zone_0.txt", gbk(zoneFileUtf8(false))},
    };
    for (const SharedFile& f : files) {
        if (!Row()
                 .text("cname", f.name)
                 .text("dmodified", fileDate)
                 .text("bcontent", f.content)
                 .insert(db, "shared_file", nullptr, &error))
            return false;
    }
    return true;
}

// ---- Generated business data ---------------------------------------------------------------

struct Consignment {
    const seed::Kind* kind = nullptr;
    const seed::Place* place = nullptr;
    int dayOffset = 0;  // days before today
    // Holds icid and the shared columns that makeConsignment sets. Server records copy it and add
    // their own columns, and pre-records insert it unchanged.
    Row fields;         // the consignment columns shared by both tables
    std::string number;
    std::string receiver;
    std::string goods;
    std::string goodsEnglish;
    std::string hsCode;
    double amount = 0;
    double weight = 0;
    int pieces = 1;
    int itemType = 1;
    int payway = 0;
    double cod = 0;
};

std::string englishName(Rng& rng) {
    return std::string(rng.pick(seed::englishGivenNames())) + " " + rng.pick(seed::englishFamilyNames());
}

std::string chineseName(Rng& rng) {
    return std::string(rng.pick(seed::chineseFamilyNames())) + rng.pick(seed::chineseGivenNames());
}

std::string digits(Rng& rng, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + rng.below(10));
    return out;
}

// The parts of a goods definition "中文名|English|HS".
void splitGoods(std::string_view text, std::string& chinese, std::string& english, std::string& hs) {
    // The Chinese name runs up to the first '|', the English name lies between the first and
    // second, and the HS code follows the second.
    const std::size_t a = text.find('|');
    const std::size_t b = text.find('|', a + 1);
    chinese = text.substr(0, a);
    english = text.substr(a + 1, b - a - 1);
    hs = text.substr(b + 1);
}

bool makeConsignment(Database& db, Rng& rng, std::int64_t customer, const char* senderName, int dayOffset,
                     bool allowDomestic, Consignment& c, std::string& error) {
    // Built once, on the first call, through kindByCode. The order of these lists decides which
    // kind a given draw picks.
    static const std::vector<const seed::Kind*> kDomestic = {kindByCode("SF"), kindByCode("ZTO"), kindByCode("YTO"),
                                                             kindByCode("STO"), kindByCode("YD")};
    static const std::vector<const seed::Kind*> kInternational = {
        kindByCode("EMS"), kindByCode("DHL"), kindByCode("UPS"), kindByCode("FEDEX"),
        kindByCode("TNT"), kindByCode("EUB"), kindByCode("CNPOST"), kindByCode("ARAMEX")};
    std::vector<const seed::Place*> mainland;
    std::vector<const seed::Place*> abroad;
    // Splits the places by region: CN places go to mainland, and all others, HMT included, go to
    // abroad.
    for (const seed::Place& p : seed::places()) (std::string_view(p.region) == "CN" ? mainland : abroad).push_back(&p);

    // The domestic chance is drawn only when allowDomestic holds. Each draw in this function is
    // part of the fixed sequence, so adding, removing or reordering one changes every seeded row
    // that follows.
    const bool domestic = allowDomestic && rng.chance(25);
    c.dayOffset = dayOffset;
    if (domestic) {
        c.kind = kDomestic[static_cast<std::size_t>(rng.below(static_cast<int>(kDomestic.size())))];
        c.place = mainland[static_cast<std::size_t>(rng.below(static_cast<int>(mainland.size())))];
    } else {
        // Makes up to 50 tries to find an international kind and an abroad place that servesRegion
        // accepts. After 50 misses the last place is kept and the kind becomes EMS.
        for (int attempt = 0; attempt < 50; ++attempt) {
            c.kind = kInternational[static_cast<std::size_t>(rng.below(static_cast<int>(kInternational.size())))];
            c.place = abroad[static_cast<std::size_t>(rng.below(static_cast<int>(abroad.size())))];
            if (servesRegion(*c.kind, *c.place)) break;
        }
        if (!servesRegion(*c.kind, *c.place)) c.kind = kindByCode("EMS");
    }
    // Draws the waybill number from the series that seriesFor names; any false return from
    // drawNumber is reported as a missing series.
    if (!drawNumber(db, seriesFor(c.kind->code), c.number)) {
        error = std::string("no number series for ") + c.kind->code;
        return false;
    }
    // 15% become documents (type 0), 6% of the rest become type 2, and everything else is type 1.
    // The payway draw below comes out at about 60% for 0, 30% for 1 and 10% for 2.
    c.itemType = rng.chance(15) ? 0 : (rng.chance(6) ? 2 : 1);
    c.pieces = rng.chance(80) ? 1 : rng.between(2, 4);
    // Documents weigh 100 to 1500 g and parcels 200 to 25000 g. The weight is kept in kilograms,
    // so 1234 g becomes 1.234.
    const int grams = c.itemType == 0 ? rng.between(100, 1500) : rng.between(200, 25000);
    c.weight = grams / 1000.0;
    c.payway = rng.chance(60) ? 0 : (rng.chance(75) ? 1 : 2);
    const int zone = [&] {
        const int z = kindZone(*c.kind, *c.place);
        return z > 0 ? z : c.place->zone;
    }();
    c.amount = tariff(c.kind->base, c.kind->perZone, c.kind->add, c.kind->addPerZone, zone, c.itemType, grams);
    splitGoods(rng.pick(seed::goodsNames()), c.goods, c.goodsEnglish, c.hsCode);
    // Documents replace the goods after they have been drawn, so the draw happens for every item
    // type and the sequence stays the same.
    if (c.itemType == 0) {
        c.goods = "文件";
        c.goodsEnglish = "Documents";
        c.hsCode = "490199";
    }
    // Documents carry one item with no value. Parcels carry 1 to 12 items at an integer unit price
    // of 150 to 8000, and idvalue is their product; 3 items at 250 give 750.
    const int quantity = c.itemType == 0 ? 1 : rng.between(1, 12);
    const int unitCents = c.itemType == 0 ? 0 : rng.between(150, 8000);

    std::string province, city, country, address, phone, postcode = c.place->postcode;
    // Domestic receivers get a Chinese name, a province and city split from the place, a street
    // address and a phone of "13" plus nine digits. 10% of them carry a collect-on-delivery amount
    // of 50 to 2000.
    if (domestic) {
        c.receiver = chineseName(rng);
        splitPlace(c.place->name, province, city);
        country = "中国";
        address = city + rng.pick(seed::chineseStreets()) + std::to_string(rng.between(1, 999)) + "号";
        phone = "13" + digits(rng, 9);
        if (rng.chance(10)) c.cod = rng.between(50, 2000);
    } else {
        c.receiver = englishName(rng);
        country = c.place->english;
        address = std::to_string(rng.between(1, 2999)) + " " + rng.pick(seed::streets());
        phone = "+" + digits(rng, 11);
        // HMT places keep the foreign street address and phone. The receiver is drawn again as a
        // Chinese name, the place is split into province and city, and the country is set to
        // China.
        if (std::string_view(c.place->region) == "HMT") {
            c.receiver = chineseName(rng);
            splitPlace(c.place->name, province, city);
            country = "中国";
        }
    }
    // Takes the first ten characters of the local time text, which is the YYYY-MM-DD part of the
    // date form schema.h gives. The entry time uses hour 09 or 15 and a minute and a second of 10
    // to 59 each, always two digits, so text order stays time order.
    const std::string date = localTimeText(-dayOffset).substr(0, 10) + " 00:00:00.000";
    const std::string entered =
        localTimeText(-dayOffset).substr(0, 10) + " " + (rng.chance(50) ? "09" : "15") + ":" +
        std::to_string(10 + rng.below(50)) + ":" + std::to_string(10 + rng.below(50)) + ".000";
    // A collect-on-delivery amount takes precedence over the payway. Otherwise payway 2 gives CC
    // and any other payway gives PP.
    const std::string paydir = c.cod > 0 ? "COD" : (c.payway == 2 ? "CC" : "PP");

    // Texts meant for people go through gbk(), while codes, numbers and phones are stored as they
    // are. A chance that misses stores an empty text, which is the same as the column default.
    c.fields.integer("icid", customer)
        .integer("nitemtype", c.itemType)
        .integer("nlanguage", c.place->language)
        .text("ddate", date)
        .integer("npayway", c.payway)
        .text("cemskind", c.kind->code)
        .text("caddrfrom", gbk("广东深圳"))
        .text("cdes", gbk(c.place->name))
        .text("cnum", c.number)
        .real("fweight", c.weight)
        .real("famount", c.amount)
        .text("csender", gbk(senderName))
        .text("creceiver", gbk(c.receiver))
        .text("cphone", phone)
        .text("cunit", rng.chance(30) ? gbk(domestic ? "华南电子有限公司" : "Global Trading Ltd.") : std::string())
        .text("cpost", postcode)
        .text("caddr", gbk(address))
        .text("ccountry", gbk(country))
        .text("ccity", gbk(city))
        .text("cprovince", gbk(province))
        .text("cmemo", rng.chance(10) ? gbk("请尽快派送") : std::string())
        .text("clwh", c.itemType == 0 ? std::string() : std::to_string(rng.between(10, 60)) + "*" +
                                                             std::to_string(rng.between(10, 40)) + "*" +
                                                             std::to_string(rng.between(5, 30)) + "D")
        .real("fcweight", c.weight)
        .text("cgoods", gbk(domestic ? c.goods : c.goodsEnglish))
        .integer("iquantity", quantity)
        .integer("igprice", unitCents)
        .text("cpack", gbk(c.itemType == 2 ? "防水袋" : "纸箱"))
        .text("ctransnote", std::string())
        .integer("idvalue", static_cast<std::int64_t>(quantity) * unitCents)
        .integer("iivalue", 0)
        .text("cmoney", domestic ? "RMB" : "USD")
        .text("csunit", gbk("演示贸易有限公司"))
        .text("csaddr", gbk("广东深圳宝安区航城大道168号"))
        .text("csphone", "0755-" + digits(rng, 8))
        .text("cspost", "518000")
        .text("cscountry", gbk("中国"))
        .text("csprovince", gbk("广东"))
        .text("cscity", gbk("深圳"))
        .text("cmark", rng.chance(12) ? gbk(rng.chance(50) ? "加急" : "易碎") : std::string())
        .text("cpaydir", paydir)
        .text("corigin", "CN")
        .integer("iitem", c.pieces)
        .real("fpayamount", c.payway == 2 ? c.amount : 0.0)
        .real("fgoodst", c.cod)
        .text("cdepart", gbk(rng.pick(seed::departments())))
        .text("crno", rng.chance(40) ? "REF" + digits(rng, 7) : std::string())
        .text("ccno", rng.chance(10) ? digits(rng, 18) : std::string())
        .text("creserve", rng.chance(8) ? gbk("大客户") : std::string())
        .text("cgoodsa", gbk(c.goodsEnglish))
        .text("cgcodea", c.hsCode)
        .real("fgcrate", domestic ? 0.0 : 0.13)
        .text("dsysdate", entered)
        .text("cinput", "seed");
    return true;
}

// Serves both goods tables, with parentColumn naming iid or irid. fgweight is half the consignment
// weight rounded to cents, so 1.235 kg gives round2(0.6175) = 0.62.
bool insertGoodsLine(Database& db, const char* table, const char* parentColumn, std::int64_t parent,
                     const Consignment& c, int position, Rng& rng, std::string& error) {
    return Row()
        .integer("wpos", position)
        .integer(parentColumn, parent)
        .text("cgoods", gbk(c.goods))
        .text("cunit", gbk("个"))
        .integer("iquantity", rng.between(1, 10))
        .real("fprice", rng.between(100, 5000) / 100.0)
        .text("cgoodsa", gbk(c.goodsEnglish))
        .text("cgcodea", c.hsCode)
        .real("fgcrate", 0.13)
        .real("fgweight", round2(c.weight / 2.0))
        .insert(db, table, nullptr, &error);
}

// Shares the weight and the percentage evenly and truncates both. 2.5 kg over 3 pieces gives
// iweight 833 g and npercent 33 for each piece.
bool insertPiece(Database& db, const char* table, const char* parentColumn, std::int64_t parent,
                 const Consignment& c, int position, Rng& rng, std::string& error) {
    Row row;
    row.integer(parentColumn, parent)
        .integer("ilong", rng.between(10, 60))
        .integer("iwidth", rng.between(10, 40))
        .integer("iheight", rng.between(5, 30))
        .integer("iweight", static_cast<std::int64_t>(c.weight * 1000 / c.pieces))
        .integer("npercent", 100 / c.pieces)
        .integer("wpos", position)
        .text("cgoods", gbk(c.goods))
        .integer("iquantity", 1)
        .integer("iprice", rng.between(100, 5000))
        .text("cgoodsa", gbk(c.goodsEnglish))
        .text("cgcodea", c.hsCode);
    return row.insert(db, table, nullptr, &error);
}

// addTracking writes these three steps by day, as far as the record's state allows.
const char* const kStateEvents[][4] = {
    // Chinese place, Chinese detail, English place, English detail
    {"深圳宝安分拨中心", "快件已收寄", "Shenzhen Bao'an Hub", "Shipment picked up"},
    {"深圳国际邮件处理中心", "已出口直封", "Shenzhen International Office", "Departed from the export office"},
    {"目的地进口处理中心", "到达目的地国家，清关中", "Destination inward office", "Arrived at destination, in customs"},
};

// Indexed by state. Entries 0 to 3 are empty and 4 to 10 hold the exception detail for that state,
// so addTracking's check that the state is at most 10 keeps the index inside these 11 entries.
const char* const kExceptionText[] = {
    "",         "",         "",         "",          "超时未派送，正在核查", "海关扣关，等待补充资料", "地址错误，联系收件人中",
    "快件丢失，已立案调查", "收件人拒收，退件中", "其它异常，请联系客服", "按海关要求销毁",
};

bool addTracking(Database& db, std::int64_t irid, int dayOffset, int state, const std::string& signer,
                 int transitDays, std::string& error) {
    // Dates each event dayOffset days back plus `day`, with hour*3600 passed as the second
    // argument to localTimeText, at station SZX01.
    auto event = [&](int day, int hour, const char* place, const std::string& detail, const char* placeEn,
                     const std::string& detailEn, int kind) {
        return Row()
            .integer("irid", irid)
            .text("ddate", localTimeText(-dayOffset + day, hour * 3600))
            .text("cstation", "SZX01")
            .integer("nkind", kind)
            .text("cplace", gbk(place))
            .text("cdetail", gbk(detail))
            .text("cplace_en", gbk(placeEn))
            .text("cdetail_en", gbk(detailEn))
            .text("cinput", "seed")
            .insert(db, "client_rec_track", nullptr, &error);
    };
    // State 0 gets no tracking. From state 1 there is a pickup on day 0, and an export step on day
    // 1 only when the record is at least a day old. From state 2 there is an arrival on day 2 only
    // when the record is at least two days old, so no event lies after today.
    if (state < 1) return true;
    if (!event(0, 0, kStateEvents[0][0], kStateEvents[0][1], kStateEvents[0][2], kStateEvents[0][3], 0)) return false;
    if (dayOffset >= 1 &&
        !event(1, 0, kStateEvents[1][0], kStateEvents[1][1], kStateEvents[1][2], kStateEvents[1][3], 1))
        return false;
    if (state >= 2 && dayOffset >= 2 &&
        !event(2, 1, kStateEvents[2][0], kStateEvents[2][1], kStateEvents[2][2], kStateEvents[2][3], 0))
        return false;
    // A delivered record ends with a kind 3 event on the transit day that names the signer. States
    // 4 to 10 end with a kind 4 exception event, and other states add nothing more.
    if (state == 3) {
        return event(transitDays, 2, "派送站", "已妥投，签收人：" + signer, "Delivery office",
                      "Delivered, signed by " + signer, 3);
    }
    if (state > 3 && state <= 10) {
        return event(transitDays, 2, "目的地处理中心", kExceptionText[state], "Destination office",
                     "Exception, please contact customer service", 4);
    }
    return true;
}

bool seedCustomerRecords(Database& db, Rng& rng, std::int64_t customer, const char* sender, int count,
                         std::vector<std::int64_t>& feeIds, std::vector<std::int64_t>& recordIds,
                         std::string& error) {
    for (int i = 0; i < count; ++i) {
        const int dayOffset = rng.below(120);
        Consignment c;
        if (!makeConsignment(db, rng, customer, sender, dayOffset, true, c, error)) return false;
        int state;
        // Records older than 20 days are 85% delivered; of the rest, 70% get an exception state
        // from 4 to 10 and the remainder state 2. Records 6 to 20 days old are half delivered,
        // otherwise state 1 or 2. Newer records get state 0 to 2.
        if (dayOffset > 20) {
            state = rng.chance(85) ? 3 : (rng.chance(70) ? rng.between(4, 10) : 2);
        } else if (dayOffset > 5) {
            state = rng.chance(50) ? 3 : rng.between(1, 2);
        } else {
            state = rng.between(0, 2);
        }
        // The transit time is the kind's drawn delivery time, capped by the record's age, so
        // delivery never falls after today. A delivered record younger than one day drops back to
        // state 2.
        const int transit = std::min(dayOffset, rng.between(c.kind->minDays, c.kind->maxDays));
        if (state == 3 && transit < 1) state = 2;
        // The signer is the receiver up to the first space: the first word of an English name, or
        // the whole Chinese name, which has no space.
        const std::string signer = c.receiver.substr(0, c.receiver.find(' '));
        Row row = c.fields;
        // Rounds the weight up to the next half kilo: 1.23 kg gives ceil(2.46)/2 = 1.5.
        row.integer("nstate", state).integer("nfrom", 0).real("fweightb", std::ceil(c.weight * 2) / 2);
        if (state >= 1) row.text("dsenddate", localTimeText(-dayOffset + 1, 3600 * 2));
        if (state == 3) {
            row.text("dadate", localTimeText(-dayOffset + transit, 3600 * 5)).text("csign", gbk(signer));
            if (c.cod > 0) row.real("freturn", c.cod);
        }
        // The fee breakdown: addon is 12% of the freight and fbase is the rest. remote is 35 in 8%
        // of records, and safe is 5% of the freight in 10% of records. famount and fsprice both
        // take the total. For an amount of 168 this gives addon 20.16 and fbase 147.84, and a
        // total of 168 when neither extra is drawn.
        const double addon = round2(c.amount * 0.12);
        const double remote = rng.chance(8) ? 35.0 : 0.0;
        const double safe = rng.chance(10) ? round2(c.amount * 0.05) : 0.0;
        const double total = round2(c.amount + remote + safe);
        row.real("famount", total)
            .real("fbase", round2(c.amount - addon))
            .real("faddon", addon)
            .real("fremote", remote)
            .real("fsafe", safe)
            .real("fsprice", total);
        // A record can point at a fee only when it has been sent and is older than 30 days, and
        // then only in 70% of cases. It can only point at invoiced fees, since those are the only
        // ids seedFees returns. 40% of the linked records also get an iiid from 700000 to 709998.
        if (state >= 1 && dayOffset > 30 && !feeIds.empty() && rng.chance(70)) {
            row.integer("ifid", feeIds[static_cast<std::size_t>(rng.below(static_cast<int>(feeIds.size())))]);
            if (rng.chance(40)) row.integer("iiid", 700000 + rng.below(9999));
        }
        std::int64_t irid = 0;
        // insert fills irid, and recordIds keeps it so that seedDatabase can choose records to
        // copy into pre-records.
        if (!row.insert(db, "client_rec", &irid, &error)) return false;
        recordIds.push_back(irid);
        if (rng.chance(50) && !insertGoodsLine(db, "client_rec_goods", "irid", irid, c, 0, rng, error)) return false;
        for (int p = 0; c.pieces > 1 && p < c.pieces; ++p)
            if (!insertPiece(db, "client_rec_weight_detail", "irid", irid, c, 0, rng, error)) return false;
        if (rng.chance(10) && !Row()
                                   .integer("irid", irid)
                                   .integer("isize", rng.between(40, 400))
                                   .text("cfile", "pic/" + std::to_string(irid) + ".jpg")
                                   .insert(db, "client_rec_pic", nullptr, &error))
            return false;
        if (!addTracking(db, irid, dayOffset, state, signer, transit, error)) return false;
    }
    return true;
}

// 70% of fees are invoiced (type 0), with an FP number and a ticket amount equal to the fee or 6%
// above it. Amounts run from 100.00 to 3000.00 RMB, dated within the last 180 days. Only invoiced
// ids are added to feeIds.
bool seedFees(Database& db, Rng& rng, std::int64_t customer, int count, std::vector<std::int64_t>& feeIds,
              std::string& error) {
    static constexpr const char* kClerks[] = {"财务-周小姐", "财务-陈先生", "业务-李经理"};
    static constexpr const char* kMemos[] = {"银行转账", "支付宝", "现金", "月结对账", "预付款"};
    for (int i = 0; i < count; ++i) {
        const int type = rng.chance(70) ? 0 : 1;
        const double fee = rng.between(10000, 300000) / 100.0;
        std::int64_t id = 0;
        if (!Row()
                 .integer("icid", customer)
                 .text("dpdate", localTimeText(-rng.below(180)).substr(0, 10) + " 00:00:00.000")
                 .text("cinvoice", type == 0 ? "FP" + digits(rng, 10) : std::string())
                 .integer("ntype", type)
                 .real("ffee", fee)
                 .real("fticket", type == 0 ? round2(fee * (rng.chance(50) ? 1.0 : 1.06)) : 0.0)
                 .text("ccurrency", "RMB")
                 .real("fsource", fee)
                 .text("cmname", gbk(kClerks[rng.below(3)]))
                 .text("cinput", "admin")
                 .text("cmemo", gbk(kMemos[rng.below(5)]))
                 .insert(db, "client_fee", &id, &error))
            return false;
        if (type == 0) feeIds.push_back(id);
    }
    return true;
}

bool seedPreRecords(Database& db, Rng& rng, std::int64_t customer, int waiting,
                    const std::vector<std::int64_t>& processedFrom, std::string& error) {
    // Waiting pre-records are dated up to nine days back. Each gets one to three goods lines at
    // positions 0 to 2 and, when it has several pieces, one item per piece.
    for (int i = 0; i < waiting; ++i) {
        Consignment c;
        if (!makeConsignment(db, rng, customer, "李经理", rng.below(10), true, c, error)) return false;
        std::int64_t iid = 0;
        if (!c.fields.insert(db, "rec_pre_input", &iid, &error)) return false;
        const int lines = rng.between(1, 3);
        for (int g = 0; g < lines; ++g)
            if (!insertGoodsLine(db, "rec_pre_input_goods", "iid", iid, c, g, rng, error)) return false;
        for (int p = 0; c.pieces > 1 && p < c.pieces; ++p)
            if (!insertPiece(db, "rec_pre_input_item", "iid", iid, c, p, rng, error)) return false;
    }
    // Pre-records the company has already taken over: they carry the server record's id and
    // its waybill number, and can no longer be changed or deleted.
    for (std::int64_t irid : processedFrom) {
        // Copies part of a server record into a new pre-record, carrying its irid and cnum.
        // Columns not named here keep their defaults, and cinput is set to 'seed'.
        Statement copy = db.prepare(
            "INSERT INTO rec_pre_input(icid, irid, nitemtype, nlanguage, ddate, npayway, cemskind, caddrfrom, cdes,"
            " cnum, fweight, famount, csender, creceiver, cphone, caddr, ccountry, cgoods, iitem, dsysdate, cinput)"
            " SELECT icid, irid, nitemtype, nlanguage, ddate, npayway, cemskind, caddrfrom, cdes, cnum, fweight,"
            " famount, csender, creceiver, cphone, caddr, ccountry, cgoods, iitem, dsysdate, 'seed'"
            " FROM client_rec WHERE irid=?",
            &error);
        copy.bindInt(1, irid);
        if (!copy.run()) {
            error = db.lastError();
            return false;
        }
    }
    return true;
}

}  // namespace

// A zone below 1 counts as 1. Freight is the base plus perZone for each zone past the first. Each
// started 500 g past the first 500 g then adds add plus addPerZone for each zone past the first.
// Documents pay 90% and type 2 pays 105%.
double tariff(double base, double perZone, double add, double addPerZone, int zone, int itemType,
              std::int64_t grams) {
    if (zone < 1) zone = 1;
    double freight = base + perZone * (zone - 1);
    if (grams > 500) {
        // Rounds up: 501 g and 1000 g give one step, and 1001 g gives two. With base 100, perZone
        // 10, add 20, addPerZone 2, zone 3 and 1200 g: 120, plus 2 steps of 24 gives 168.
        // Documents would pay 151.2 and type 2 176.4.
        const std::int64_t steps = (grams - 500 + 499) / 500;
        freight += static_cast<double>(steps) * (add + addPerZone * (zone - 1));
    }
    if (itemType == 0) freight *= 0.9;
    if (itemType == 2) freight *= 1.05;
    return round2(freight);
}

// The kind definitions converted to GBK, as insertBase stores them in emskind.txt.
std::string seededKindDefinitions() { return gbk(kindDefinitionsUtf8()); }

// Creates the tables first, in catalogue order, then the indexes, so each index finds its table.
// Every statement uses IF NOT EXISTS, so running this on a database that is already built changes
// nothing.
bool createSchema(Database& db, std::string& error) {
    for (const TableInfo* table : allTables())
        if (!db.exec(createTableSql(*table), &error)) return false;
    // The unique indexes give the keyless tables their uniqueness. print_model is unique by cname
    // alone, so an INSERT OR REPLACE in print_models.cpp with a name already in use replaces that
    // row, whatever its kind.
    static constexpr const char* kIndexes[] = {
        "CREATE UNIQUE INDEX IF NOT EXISTS account_name ON account(cac)",
        "CREATE UNIQUE INDEX IF NOT EXISTS setting_key ON setting(ckey)",
        "CREATE UNIQUE INDEX IF NOT EXISTS series_key ON number_series(cseries)",
        "CREATE UNIQUE INDEX IF NOT EXISTS shared_file_name ON shared_file(cname)",
        "CREATE UNIQUE INDEX IF NOT EXISTS print_model_name ON print_model(cname)",
        "CREATE INDEX IF NOT EXISTS pre_input_customer ON rec_pre_input(icid, irid)",
        "CREATE INDEX IF NOT EXISTS pre_input_number ON rec_pre_input(cnum)",
        "CREATE INDEX IF NOT EXISTS client_rec_customer ON client_rec(icid, ddate)",
        "CREATE INDEX IF NOT EXISTS client_rec_number ON client_rec(cnum)",
        "CREATE INDEX IF NOT EXISTS track_record ON client_rec_track(irid)",
        "CREATE INDEX IF NOT EXISTS fee_customer ON client_fee(icid, dpdate)",
        "CREATE INDEX IF NOT EXISTS pre_goods_parent ON rec_pre_input_goods(iid)",
        "CREATE INDEX IF NOT EXISTS pre_item_parent ON rec_pre_input_item(iid)",
        "CREATE INDEX IF NOT EXISTS kind_destination_kind ON kind_destination(ckind)",
    };
    for (const char* sql : kIndexes)
        if (!db.exec(sql, &error)) return false;
    return true;
}

// All rows are written inside one Transaction. Any failure returns before commit with error set,
// and a failed begin or commit reports db.lastError().
bool seedDatabase(Database& db, SeedKind kind, const std::string& site, std::string& error) {
    Transaction tx(db);
    if (!tx.active()) {
        error = db.lastError();
        return false;
    }
    if (!insertBase(db, site, error)) return false;
    if (kind == SeedKind::Demo) {
        Rng rng(0x5eed2024u);
        std::vector<std::int64_t> demoFees, directFees, demoRecords, directRecords;
        // Fees come first because record seeding links records to these fee ids. The order of
        // these calls is part of the fixed draw sequence.
        if (!seedFees(db, rng, 1001, 60, demoFees, error)) return false;
        if (!seedFees(db, rng, 1002, 20, directFees, error)) return false;
        if (!seedCustomerRecords(db, rng, 1001, "李经理", 300, demoFees, demoRecords, error)) return false;
        if (!seedCustomerRecords(db, rng, 1002, "Amy Chen", 80, directFees, directRecords, error)) return false;
        // The first 8 demo records become pre-records that have already been taken over. The
        // iterator range needs at least 8 records, and 300 are seeded above.
        std::vector<std::int64_t> processed(demoRecords.begin(), demoRecords.begin() + 8);
        if (!seedPreRecords(db, rng, 1001, 40, processed, error)) return false;
    }
    if (!tx.commit()) {
        error = db.lastError();
        return false;
    }
    return true;
}

}  // namespace orvane::testserver
