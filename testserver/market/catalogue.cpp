/*
 * Builds a fixed, repeatable marketplace catalogue and the helpers around it. The constructor
 * expands a table of product seeds into products with derived ids and picture kinds. It then makes
 * kOrderCount orders whose lines, addresses, buyers and memos all follow arithmetic on the order
 * index, with creation times counted back from the given now. The two lookups scan those vectors.
 * Free functions write times as "yyyyMMddHHmmss000±hhmm", parse "MM/dd/yyyy HH:mm:ss" filters in
 * local time, and make or check thirteen-character transfer numbers with s10CheckDigit.
 */
#include "testserver/market/catalogue.h"

#include <charconv>
#include <cstdio>

#include "testserver/support.h"

namespace orvane::testserver::market {
namespace {

// Prices are in hundredths of the named currency.
struct ProductSeed {
    const char* name;
    int cents;
    const char* currency;
    const char* unit;
};

// Names with braces, quotes, a backslash and letters of several scripts, so that a reader that
// cuts text at a '}' or a quote shows its fault.
constexpr ProductSeed kProducts[] = {
    {"Wireless Bluetooth Earbuds TWS 5.3", 1599, "USD", "piece"},
    {"Phone Case {Slim Fit} for iPhone 14", 299, "USD", "piece"},
    {"Women's \"Summer\" Floral Dress", 1850, "USD", "piece"},
    {"Stainless Steel Water Bottle 750ml", 899, "USD", "piece"},
    {"LED Strip Lights 5m RGB", 1249, "USD", "set"},
    {"Смарт-часы с пульсометром", 2399, "USD", "piece"},
    {"Camiseta de algodón para niños", 650, "USD", "piece"},
    {"Mini Portable Projector 1080P", 5899, "USD", "piece"},
    {"USB-C Cable 2m (3 pack)", 459, "USD", "lot"},
    {"Yoga Mat Non-slip 6mm", 1399, "USD", "piece"},
    {"Kitchen Knife Set 5 pcs", 2799, "USD", "set"},
    {"蓝牙音箱 Bluetooth Speaker", 1999, "USD", "piece"},
    {"Car Phone Holder Magnetic", 399, "USD", "piece"},
    {"Hair Clipper Cordless", 1699, "USD", "piece"},
    {"Baby Socks 10 pairs", 550, "USD", "lot"},
    {"Gaming Mouse 7200 DPI", 1099, "USD", "piece"},
    {"Sticker Pack Back\\Slash Edition", 250, "USD", "set"},
    {"Ceramic Coffee Mug 350ml", 720, "USD", "piece"},
    {"Fishing Lure Set 30 pcs", 1150, "USD", "set"},
    {"Montre connectée étanche", 2150, "EUR", "piece"},
    {"Sunglasses Polarized UV400", 830, "USD", "pair"},
    {"Silicone Baking Mat", 460, "USD", "piece"},
    {"Mechanical Keyboard 87 keys", 3999, "USD", "piece"},
    {"Bike Light USB Rechargeable", 780, "USD", "piece"},
    {"Garden Hose Nozzle", 540, "USD", "piece"},
    {"Puzzle 1000 pieces", 1020, "USD", "piece"},
    {"Nail Art Brush Set", 310, "USD", "set"},
    {"Dog Collar Reflective", 490, "USD", "piece"},
    {"Tablet Stand Adjustable", 990, "USD", "piece"},
    {"Wall Clock Silent", 1390, "EUR", "piece"},
    {"Running Shoes Men Breathable", 3250, "USD", "pair"},
    {"Tool Kit 46 pcs {Household}", 2190, "USD", "set"},
};
constexpr int kProductCount = static_cast<int>(std::size(kProducts));

const Address kAddresses[] = {
    {"John Smith", "1600 Amphitheatre Pkwy", "Building 40", "Mountain View", "California", "94043", "US", "1", "650",
     "5550100", "6505550101"},
    {"Marie Dubois", "12 Rue de Rivoli", "", "Paris", "Île-de-France", "75001", "FR", "33", "", "612345678",
     "0612345678"},
    {"Иван Петров", "ул. Тверская, д. 7, кв. 12", "", "Москва", "Москва", "125009", "RU", "7", "495", "1234567",
     "79161234567"},
    {"Carlos García", "Calle Mayor 5, 3ºB", "", "Madrid", "Madrid", "28013", "ES", "34", "", "600123456",
     "600123456"},
    {"Ana Souza", "Av. Paulista, 1578", "Apto 92", "São Paulo", "SP", "01310-200", "BR", "55", "11", "987654321",
     "11987654321"},
    {"Lukas Müller", "Hauptstraße 12", "", "Berlin", "Berlin", "10115", "DE", "049", "030", "1234567",
     "015112345678"},
    {"Oliver Brown", "221B Baker Street", "Flat 2", "London", "England", "NW1 6XE", "GB", "44", "020", "79460000",
     "07700900123"},
    {"佐藤 裕子", "千代田区丸の内1-1-1", "", "千代田区", "東京都", "100-0005", "JP", "81", "", "", "09012345678"},
    {"Emily Wilson", "42 Wallaby Way", "", "Sydney", "NSW", "2000", "AU", "61", "02", "98765432", "0412345678"},
    {"Liam Tremblay", "100 Queen St W", "Suite 500", "Toronto", "Ontario", "M5H 2N2", "CA", "1", "416", "5550199",
     "4165550199"},
    {"Noa Cohen", "Dizengoff St 50", "", "Tel Aviv", "Tel Aviv", "6433222", "IL", "972", "03", "5551234",
     "0501234567"},
    {"Daan de Vries", "Damrak 1", "", "Amsterdam", "Noord-Holland", "1012 LG", "NL", "0031", "020", "5550123",
     "0612340000"},
};
constexpr int kAddressCount = static_cast<int>(std::size(kAddresses));

// Lowers only ASCII A-Z; every other byte, including UTF-8 sequences, is kept as it is.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The picture kinds: mostly PNG, every fourth a JPEG, and one each of the bad kinds.
PictureKind pictureOf(int index) {
    // Index 5 gives 5 % 4 == 1, so Jpeg; indices 6, 12 and 14 get their special kind whatever the
    // remainder.
    switch (index) {
        case 6: return PictureKind::Garbage;
        case 12: return PictureKind::Tiny;
        case 14: return PictureKind::Missing;
        default: return index % 4 == 1 ? PictureKind::Jpeg : PictureKind::Png;
    }
}

}  // namespace

// Each line adds cents times count; a product repeated on several lines is added once per line,
// and currencies are not compared.
std::int64_t Order::totalCents() const {
    std::int64_t total = 0;
    for (const OrderLine& line : lines) total += line.product.cents * line.count;
    return total;
}

Catalogue::Catalogue(std::time_t now) {
    for (int i = 0; i < kProductCount; ++i) {
        const ProductSeed& p = kProducts[i];
        // Ids step by 7331 from the base: product 2 gets 1005001000014679.
        products_.push_back(Product{1005001000000017 + static_cast<std::int64_t>(i) * 7331, p.name, p.cents,
                                    p.currency, p.unit, pictureOf(i)});
    }
    for (int i = 0; i < kOrderCount; ++i) {
        Order order;
        // Ids fall as i rises: order 0 gets the base plus kOrderCount * 1237, and the last order
        // gets the base plus 1237.
        order.id = 8104021355670000 + static_cast<std::int64_t>(kOrderCount - i) * 1237;
        // Order i was created i * 20 + 5 minutes before now: order 0 five minutes ago, order 1
        // twenty-five minutes ago, so the list runs newest first.
        order.created = now - static_cast<std::time_t>(i * 20 + 5) * 60;
        if (i == 7) {
            // One order with more products than a reader keeps.
            for (int k = 0; k < 25; ++k) order.lines.push_back({products_[static_cast<std::size_t>(k)], 1});
        } else {
            // Three lines when i is a multiple of 5, two when it is a multiple of 3 but not 5, and
            // one otherwise: i = 15 gives 3, i = 9 gives 2, i = 4 gives 1.
            const int n = i % 5 == 0 ? 3 : (i % 3 == 0 ? 2 : 1);
            for (int k = 0; k < n; ++k)
                order.lines.push_back({products_[static_cast<std::size_t>((i * 7 + k * 11) % kProductCount)],
                                       1 + (i + k) % 3});
            // The same product twice in one order; and the same product at another price.
            if (i % 11 == 3) order.lines.push_back({order.lines.front().product, 1});
            if (i % 13 == 5) {
                OrderLine dearer = order.lines.front();
                // The copy keeps the product id, so findProduct still returns the seeded price,
                // not this one.
                dearer.product.cents += 100;
                order.lines.push_back(dearer);
            }
        }
        // Address (i * 7) % 12: order 1 uses address 7 and order 2 uses address 2.
        const Address& a = kAddresses[(i * 7) % kAddressCount];
        order.address = a;
        // The name is cut at its first ASCII space; a name without one becomes the first name
        // alone, with an empty last name.
        const std::size_t space = a.contactPerson.find(' ');
        order.buyer.firstName = a.contactPerson.substr(0, space);
        order.buyer.lastName = space == std::string::npos ? std::string() : a.contactPerson.substr(space + 1);
        order.buyer.country = a.country;
        // Some buyers live elsewhere than the address they ship to.
        if (i % 9 == 4) order.buyer.country = kAddresses[((i * 7) + 1) % kAddressCount].country;
        // For example, order 0 gets its address's country lowercased followed by "1038475".
        order.buyer.loginId = lower(a.country) + std::to_string(1038475 + i * 31);
        order.buyer.email = order.buyer.loginId + "@example.com";
        if (i % 6 == 2) order.memo = "Please ship quickly, thank you!";
        // Checked after the first memo, so an order matching both rules, such as i = 20, gets this
        // one.
        if (i % 17 == 3) order.memo = "Gift, no invoice please \"thanks\"";
        orders_.push_back(std::move(order));
    }
}

// Linear search. The result is null when there is no match, and it points into orders_, so it
// stays valid only while that vector is unchanged.
const Order* Catalogue::findOrder(std::int64_t id) const {
    for (const Order& order : orders_)
        if (order.id == id) return &order;
    return nullptr;
}

// Same as findOrder, over products_.
const Product* Catalogue::findProduct(std::int64_t id) const {
    for (const Product& product : products_)
        if (product.id == id) return &product;
    return nullptr;
}

// Writes local time with a literal "000" for milliseconds, followed by the UTC offset taken from
// tm_gmtoff, which counts seconds east. For example, 28800 gives "+0800" and -12600 gives "-0330".
std::string marketTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S000", &local);
    const long offset = local.tm_gmtoff;
    // The modulo keeps the hours to two digits even for an unusual offset.
    const int minutes = static_cast<int>(((offset < 0 ? -offset : offset) / 60) % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

// Needs exactly 19 characters with the separators in place. Each field must be all digits of its
// fixed width and within the ranges checked below.
bool parseFilterTime(std::string_view text, std::time_t& out) {
    // MM/dd/yyyy HH:mm:ss
    if (text.size() != 19 || text[2] != '/' || text[5] != '/' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    auto number = [&](std::size_t at, std::size_t length, int& value) {
        const char* begin = text.data() + at;
        auto [end, ec] = std::from_chars(begin, begin + length, value);
        return ec == std::errc() && end == begin + length;
    };
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 2, month) || !number(3, 2, day) || !number(6, 4, year) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    // mktime normalizes dates that do not exist, so a day of 31 in February moves into March
    // instead of failing.
    out = std::mktime(&local);
    return out != static_cast<std::time_t>(-1);
}

// Builds "LX" + eight digits + check digit + "CN": index 0 gives the digits "20260001". Index 9
// gets its check digit shifted by one, so that number fails s10Valid.
std::string seededTransferNumber(int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08d", 20260001 + index);
    int check = s10CheckDigit(digits);
    if (index == 9) check = (check + 1) % 10;
    return std::string("LX") + digits + static_cast<char>('0' + check) + "CN";
}

// Needs 13 characters: two capital letters, nine digits and two capital letters. The tenth digit
// must equal s10CheckDigit of the eight digits before it.
bool s10Valid(std::string_view number) {
    if (number.size() != 13) return false;
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!letter(number[0]) || !letter(number[1]) || !letter(number[11]) || !letter(number[12])) return false;
    for (std::size_t i = 2; i < 11; ++i)
        if (!digit(number[i])) return false;
    return s10CheckDigit(number.substr(2, 8)) == number[10] - '0';
}

}  // namespace orvane::testserver::market
