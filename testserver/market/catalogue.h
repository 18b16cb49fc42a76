#pragma once
// What the marketplace double sells: one app (demoapp / demosecret) whose seller has 120 orders
// waiting to be shipped. The orders are made the same way at every start (identifiers, products,
// buyers); only their creation times follow the start time, the newest a few minutes old and one
// every 20 minutes before it, so a day's window holds about 70 of them.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testserver::market {

inline constexpr char kAppKey[] = "demoapp";
inline constexpr char kAppSecret[] = "demosecret";
inline constexpr char kSellerLogin[] = "demoseller";
inline constexpr int kOrderCount = 120;

// How a product's picture is served: a PNG or JPEG image, bytes that are no picture, an answer
// too short to be one, or 404.
enum class PictureKind { Png, Jpeg, Garbage, Tiny, Missing };

struct Product {
    std::int64_t id = 0;
    std::string name;  // UTF-8
    std::int64_t cents = 0;
    std::string currency;
    std::string unit;
    PictureKind picture = PictureKind::Png;
};

// One product line of an order; a product may come twice (the same or another price).
struct OrderLine {
    Product product;
    int count = 1;
};

struct Address {
    std::string contactPerson, detailAddress, address2, city, province, zip, country;  // country: ISO code
    std::string phoneCountry, phoneArea, phoneNumber, mobileNo;
};

struct Buyer {
    std::string firstName, lastName, email, country, loginId;
};

struct Order {
    std::int64_t id = 0;
    std::time_t created = 0;
    std::vector<OrderLine> lines;
    Address address;
    Buyer buyer;
    std::string memo;
    std::int64_t totalCents() const;
    std::string currency() const { return lines.empty() ? "USD" : lines.front().product.currency; }
};

class Catalogue {
public:
    // The orders as of `now`, the newest first.
    explicit Catalogue(std::time_t now);
    const std::vector<Order>& orders() const { return orders_; }
    const std::vector<Product>& products() const { return products_; }
    const Order* findOrder(std::int64_t id) const;
    const Product* findProduct(std::int64_t id) const;

private:
    std::vector<Product> products_;
    std::vector<Order> orders_;
};

// A time as the marketplace writes it: "YYYYMMDDHHMMSSmmm" and the zone "+HHMM" (22 characters),
// in this machine's local time.
std::string marketTime(std::time_t t);
// "MM/dd/yyyy HH:mm:ss" in local time (the form of the order list's date filters); false when the
// text is not exactly that.
bool parseFilterTime(std::string_view text, std::time_t& out);

// The transfer number the demo seed's pre-record of order `index` (0-based, newest first)
// carries: a UPU S10 number "LX2026000nnCN" with its check digit, except for the tenth order,
// whose check digit is wrong on purpose.
std::string seededTransferNumber(int index);
// Whether `number` is a UPU S10 item number (two letters, eight digits, the check digit, two
// letters) with a correct check digit.
bool s10Valid(std::string_view number);

// The picture of a product: PNG or JPEG bytes (48 x 48, its colours from the identifier).
std::string pngPicture(std::int64_t productId);
std::string jpegPicture(std::int64_t productId);

}  // namespace orvane::testserver::market
