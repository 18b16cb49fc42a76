// The demo seed's share of the marketplace: the demo customer has already uploaded pre-records
// for the ten newest orders, and the company has given them transfer numbers, so the shipment
// confirmation can be shown from start to end.
#include <string>
#include <string_view>

#include "testserver/market/market_server.h"
#include "testserver/seed_data.h"
#include "testserver/support.h"

namespace orvane::testserver::market {
namespace {

// Customer id that marks the demo seed's database; each pre-record is filed under it.
constexpr std::int64_t kDemoCustomer = 1001;
// Key stored in market_seed once the pre-records exist, so later opens of the same database do not
// insert them twice.
constexpr const char* kSeedMark = "market pre-records";

// Finds the first seed place with this ISO code whose region is not "CN". Returns null when none
// matches, and the row then falls back to the raw country code and language 2.
const seed::Place* placeOf(std::string_view iso2) {
    for (const seed::Place& place : seed::places())
        if (iso2 == place.iso2 && std::string_view(place.region) != "CN") return &place;
    return nullptr;
}

}  // namespace

// Runs at most once per database: it returns true at once when the mark exists, and the mark is
// inserted inside the same transaction as the rows and committed with them.
bool seedMarketPreRecords(Database& db, const Catalogue& catalogue, std::string& error) {
    Statement mark = db.prepare("SELECT 1 FROM market_seed WHERE ckey=?", &error);
    if (!mark.valid()) return false;
    mark.bindText(1, kSeedMark);
    if (mark.next()) return true;
    // A database without the demo customer (the base seed) gets none.
    if (db.scalar("SELECT COUNT(*) FROM customer WHERE icid=" + std::to_string(kDemoCustomer)) == 0) return true;

    Transaction transaction(db);
    if (!transaction.active()) {
        error = db.lastError();
        return false;
    }
    // Every pre-record is dated today at midnight: the first ten characters of localTimeText()
    // followed by a zero time.
    const std::string today = localTimeText().substr(0, 10) + " 00:00:00.000";
    // Covers the ten newest orders, or fewer if the catalogue is shorter. The index i picks the
    // transfer number, so the row for i = 9 carries the wrong check digit.
    for (int i = 0; i < 10 && i < static_cast<int>(catalogue.orders().size()); ++i) {
        const Order& order = catalogue.orders()[static_cast<std::size_t>(i)];
        const Address& a = order.address;
        const seed::Place* place = placeOf(a.country);
        // Goods name, unit price and product code come from the first line only; cmark flags
        // orders that have more than one line.
        const OrderLine& first = order.lines.front();
        int quantity = 0;
        // Quantity is the sum of all line counts, and the weight is 0.1 per piece plus 0.2; for
        // example, 3 pieces give 0.5.
        for (const OrderLine& line : order.lines) quantity += line.count;
        const std::string id = std::to_string(order.id);
        Row row;
        row.integer("icid", kDemoCustomer)
            .integer("nitemtype", 1)
            .integer("nlanguage", place != nullptr ? place->language : 2)
            .text("ddate", today)
            .integer("npayway", 0)
            .text("cemskind", "EUB")
            .text("caddrfrom", gbk("广东深圳"))
            .text("cdes", gbk(place != nullptr ? place->name : a.country))
            .text("cnum", id)
            .text("crno", id)
            .text("cno", seededTransferNumber(i))
            .real("fweight", 0.1 * static_cast<double>(quantity) + 0.2)
            .text("csender", gbk("李经理"))
            .text("creceiver", gbk(a.contactPerson))
            .text("cphone", a.mobileNo)
            .text("cpost", a.zip)
            .text("caddr", gbk(a.detailAddress))
            .text("ccountry", place != nullptr ? place->english : a.country)
            .text("ccity", gbk(a.city))
            .text("cprovince", gbk(a.province))
            .text("cgoods", gbk(first.product.name))
            .integer("iquantity", quantity)
            .integer("igprice", first.product.cents)
            .integer("idvalue", order.totalCents())
            .text("cmoney", order.currency())
            .text("csunit", gbk("演示贸易有限公司"))
            .text("cscountry", gbk("中国"))
            .text("cmark", order.lines.size() > 1 ? gbk("多物品") : std::string())
            .text("cgcodeb", std::to_string(first.product.id))
            .integer("iitem", 1)
            .text("dsysdate", localTimeText())
            .text("cinput", "market");
        // Any failed insert returns false with the transaction left uncommitted, so neither the
        // rows nor the mark are committed.
        if (!row.insert(db, "rec_pre_input", nullptr, &error)) return false;
    }
    Statement done = db.prepare("INSERT INTO market_seed(ckey) VALUES(?)", &error);
    done.bindText(1, kSeedMark);
    if (!done.run() || !transaction.commit()) {
        error = db.lastError();
        return false;
    }
    return true;
}

}  // namespace orvane::testserver::market
