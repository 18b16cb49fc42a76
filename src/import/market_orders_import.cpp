// Consignments from the orders waiting for shipment on the marketplace: one per order not yet
// made into a consignment, with goods lines for orders of several products. The order list
// and the order's details come from a MarketOrderSource; the details are a nested JSON answer,
// read with a real JSON parser (a flat text search would stop at a brace inside an address).
// Each account's consignments are stored together by the file imports' second pass before the
// next account is fetched, so a failure later keeps what was made before.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <utility>

#include "import/import_pass.h"
#include "import/import_text.h"
#include "import/import_values.h"
#include "import/marketplace_import.h"
#include "server/country_names.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/money.h"
#include "util/utf.h"

namespace orvane::import {

namespace {

using detail::PendingRow;
using detail::RowMessages;
using detail::Style;
using nlohmann::json;

// An answer this short holds no order.
constexpr std::size_t kMinDetailBytes = 10;
// RADDR keeps the further address lines while it stays within this many bytes.
constexpr std::size_t kAddressJoined = 253;

// True only for exactly two ASCII letters of either case: "US" and "us" pass, "USA" and "U1" do
// not.
bool isCountryCode(std::string_view text) {
  if (text.size() != 2) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// A member anywhere in the answer (the order's objects sit inside a result wrapper whose
// shape the marketplace has changed before): depth first, the first found.
const json* findMember(const json& value, std::string_view key) {
  // Each object is searched for its own key before any of its children, so a match at this level
  // wins over a deeper one.
  if (value.is_object()) {
    const auto it = value.find(std::string(key));
    if (it != value.end()) return &*it;
    // Children are searched in the object's iteration order, which for nlohmann::json is key
    // order, and the first non-null result is returned.
    for (const auto& item : value.items())
      if (const json* found = findMember(item.value(), key)) return found;
  } else if (value.is_array()) {
    // Array elements are searched in order, each one depth first.
    for (const json& item : value)
      if (const json* found = findMember(item, key)) return found;
  }
  // Scalars, and containers that hold the key nowhere, give null, so callers must check the
  // pointer.
  return nullptr;
}

// A member's text (UTF-8): strings as they are, numbers as written; "" for anything else.
std::string member(const json* object, std::string_view key) {
  // A null pointer or a non-object reads as "", so a missing address or buyer part just leaves its
  // fields empty.
  if (!object || !object->is_object()) return {};
  const auto it = object->find(std::string(key));
  if (it == object->end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // dump() writes the number as JSON text: 12345 gives "12345" and 1.5 gives "1.5". Booleans,
  // null, arrays and objects fall through to "".
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  if (it->is_number_float()) return it->dump();
  return {};
}

// Counts every control character, the ASCII space and the ideographic space U+3000 as blank.
bool isBlank(char16_t c) { return c <= 0x20 || c == 0x3000; }

// Trims both ends; a text that is all blanks becomes empty.
std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

// GBK of a UTF-8 value, trimmed, cut at a whole character to `maxBytes`; a character
// reference ("&#N;") is never cut in two.
std::string gbkOf(std::string_view utf8, std::size_t maxBytes, bool references) {
  // Trimming happens in UTF-16, before the GBK conversion. `references` is passed through to
  // importFieldGbk, and the check below keeps any "&#N;" it writes whole.
  std::string text = importFieldGbk(trimmed(util::utf8ToUtf16(utf8)), references);
  if (text.size() <= maxBytes) return text;
  // gbkCutLength gives a length that does not split a two-byte GBK character.
  text.resize(util::gbkCutLength(text, maxBytes));
  // If the last "&#" has no ';' after it, the cut went through a reference, so everything from
  // "&#" on is dropped. Cutting "AB&#12345;" to 8 bytes gives "AB&#1234", which becomes "AB".
  const std::size_t amp = text.rfind("&#");
  if (amp != std::string::npos && text.find(';', amp) == std::string::npos) text.resize(amp);
  return text;
}

void append(std::string& text, std::string_view more, std::size_t maxBytes) {
  // Nothing is added when `more` is empty or `text` already fills `maxBytes`.
  if (more.empty() || text.size() >= maxBytes) return;
  std::string joined = text + std::string(more);
  // The joined text is cut at a whole character. A 250-byte memo plus ",John" is 255 bytes and
  // becomes 254 bytes ending in ",Joh".
  joined.resize(util::gbkCutLength(joined, maxBytes));
  text = std::move(joined);
}

std::string twoDigits(int n) {
  std::string s = std::to_string(n);
  // Pads a single digit only: 7 gives "07" and 123 stays "123".
  return s.size() < 2 ? "0" + s : s;
}

int toInt(std::string_view text) {
  int n = 0;
  // If parsing fails, n stays 0. Callers pass only positions already checked to be digits.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

std::string withoutLeadingZeros(std::string_view code) {
  std::size_t b = 0;
  while (b < code.size() && (code[b] == '0' || code[b] == '+' || code[b] == ' ')) ++b;
  return std::string(code.substr(b));
}

// Per-call state of the order import. The references point at the caller's objects, so a run must
// not outlive the call. `checks`, `messages`, `taken` and `count` carry over from one account to
// the next.
struct OrdersRun {
  OrdersRun(const MarketImportRequest& q, MarketOrderSource& s, const ImportTemplate& b, const ImportOptions& o,
            ImportServices& sv, const ImportControl& c)
      : request(q), source(s), base(b), options(o), services(sv), control(c) {}

  const MarketImportRequest& request;
  MarketOrderSource& source;
  const ImportTemplate& base;
  const ImportOptions& options;
  ImportServices& services;
  const ImportControl& control;
  std::shared_ptr<const server::BaseData> data;
  detail::DuplicateChecks checks{services};
  RowMessages messages;
  // Keyed by the account and the order identifier as fetched (UTF-8), not by its GBK form.
  std::set<std::pair<std::int32_t, std::string>> taken;  // (account, order) made in this run
  // Numbers rows across all accounts. It is raised before each order is made, so an order that
  // fails still uses up a row number.
  int count = 0;

  bool alreadyMade(const MarketImportAccount& account, const std::string& orderId);
  bool makeOrder(const MarketImportAccount& account, const MarketOrderSummary& order, PendingRow& row);
};

bool OrdersRun::alreadyMade(const MarketImportAccount& account, const std::string& orderId) {
  // Orders made earlier in this run are found without taking the table lock.
  if (taken.count({account.id, orderId}) != 0) return true;
  platform::EventGuard guard(services.tables.lock);
  // Under the lock, the stored shipments and (when open) the xoo table are searched by order and
  // account.
  if (services.tables.shipments.findByOrder(orderId, account.id) >= 0) return true;
  if (services.tables.xoo.isOpen() && services.tables.xoo.findByOrder(orderId, account.id) >= 0) return true;
  // When the order identifier becomes NUM, a number already taken in the tables or by an earlier
  // row also counts as made. With orderToReference the number is drawn, so this check is skipped.
  if (!request.orderToReference && checks.numTaken(orderId)) return true;
  return false;
}

bool OrdersRun::makeOrder(const MarketImportAccount& account, const MarketOrderSummary& order, PendingRow& row) {
  const std::string answer = source.orderDetail(account, order.orderId);
  // A missing or too-short answer skips the order without a message.
  if (answer.size() < kMinDetailBytes) return false;
  // The third argument turns exceptions off, so bad JSON yields a discarded value and the order is
  // skipped.
  const json detail = json::parse(answer, nullptr, false);
  if (detail.is_discarded()) return false;
  const json* address = findMember(detail, "receiptAddress");
  const json* buyer = findMember(detail, "buyerInfo");
  // buyerInfo need not be an object: member() then reads its fields as "".
  if (!address || !address->is_object() || !buyer) return false;

  store::ShipmentRecord& r = row.consignment.record;
  // Starting from the template record means every field not set below keeps the template's value.
  r = base.record;
  r.XACCOUNT = account.id;
  // The identifier is cut one byte short of XORDER's size.
  const std::string orderId = gbkOf(order.orderId, sizeof r.XORDER - 1, false);
  store::setText(r.XORDER, std::string_view(orderId));
  // The list's creation time is preferred and the detail's gmtCreate is the fallback. It is stored
  // as given, not reformatted.
  std::string created = order.gmtCreate;
  if (created.empty()) {
    if (const json* g = findMember(detail, "gmtCreate"); g && g->is_string()) created = g->get<std::string>();
  }
  store::setText(r.XORDERTIME, std::string_view(gbkOf(created, 22, false)));
  std::string memo;
  // The order's own note, which the buyer's name and email are appended to further down.
  if (const json* m = findMember(detail, "memo"); m && m->is_string()) memo = gbkOf(m->get<std::string>(), 254, false);

  // Either the identifier becomes RNO and storing draws a waybill number, or it is NUM itself. In
  // the NUM case it is marked taken once the order is made.
  if (request.orderToReference) {
    store::setText(r.RNO, std::string_view(orderId));
    row.drawNumber = true;
  } else {
    store::setText(r.NUM, std::string_view(orderId));
    row.numFromFile = true;
  }

  // The receiver.
  const std::string phone = marketplacePhone(gbkOf(member(address, "phoneNumber"), 30, false),
                                             gbkOf(member(address, "phoneArea"), 15, false),
                                             gbkOf(member(address, "phoneCountry"), 15, false));
  // marketplacePhone has already cut the result to 62 bytes.
  store::setText(r.RPHONE, std::string_view(phone));
  store::setText(r.RPOST, std::string_view(gbkOf(member(address, "zip"), 15, false)));
  store::setText(r.RSMS, std::string_view(gbkOf(member(address, "mobileNo"), 22, false)));
  // Place and name texts keep character references; phone, zip and mobile texts do not.
  store::setText(r.RPROVINCE, std::string_view(gbkOf(member(address, "province"), 62, true)));
  store::setText(r.RCITY, std::string_view(gbkOf(member(address, "city"), 126, true)));
  store::setText(r.RNAME, std::string_view(gbkOf(member(address, "contactPerson"), 62, true)));
  const std::string country = gbkOf(member(address, "country"), 126, true);
  store::setText(r.RCOUNTRY, std::string_view(country));
  // Address lines are joined with CRLF in a fixed order: detailAddress, then address2, then
  // address1. Each is added only while the total stays within 253 bytes.
  std::string street = gbkOf(member(address, "detailAddress"), 255, true);
  const std::string address2 = gbkOf(member(address, "address2"), 254, true);
  const std::string address1 = gbkOf(member(address, "address"), 254, true);
  if (!address2.empty()) {
    // A street of 200 bytes with a 60-byte address2 gives 262 bytes, so address2 goes to RUNIT. A
    // shorter address1 can still join afterwards.
    if (street.size() + 2 + address2.size() <= kAddressJoined) {
      street += "\r\n" + address2;
    } else {
      store::setText(r.RUNIT, std::string_view(address2));
    }
  }
  if (!address1.empty()) {
    if (street.size() + 2 + address1.size() <= kAddressJoined) {
      street += "\r\n" + address1;
    } else {
      // address1 is stored apart in BY5 when it does not fit. A street already over 251 bytes
      // takes neither line.
      store::setText(r.BY5, std::string_view(address1));
    }
  }
  store::setText(r.RADDR, std::string_view(street));

  // Destination from the country (the country text itself when nothing knows it).
  if (const server::Destination* d = destinationForCountry(*data, country)) {
    store::setText(r.DES, d->chinese());
    r.LANGUAGE = d->languageClass;
  } else {
    // No known destination leaves the raw country text in DES with language class 0.
    store::setText(r.DES, std::string_view(country));
    r.LANGUAGE = 0;
  }
  // An empty DES takes the form's destination when the option is on. If it is still empty, the row
  // is marked with HILITE.
  if (store::getText(r.DES).empty() && options.formDestinationDefault)
    store::setText(r.DES, std::string_view(base.formDestination));
  if (store::getText(r.DES).empty()) r.HILITE = 1;
  // RCOUNTRY swaps a two-letter code for its English name only after DES has been chosen from the
  // code itself.
  if (isCountryCode(country)) {
    if (const server::CountryName* named = server::countryByCode(country))
      store::setText(r.RCOUNTRY, std::string_view(named->english));
  }

  // The buyer, after the order's own note.
  const std::string first = gbkOf(member(buyer, "firstName"), 60, false);
  const std::string last = gbkOf(member(buyer, "lastName"), 60, false);
  const std::string email = gbkOf(member(buyer, "email"), 60, false);
  // With memo "gift", first "Ann", last "Lee" and email "a@b", MEMO becomes "gift,Ann Lee,a@b".
  // Each part is cut to 254 bytes as it is added.
  if (!first.empty()) append(memo, "," + first, 254);
  if (!last.empty()) append(memo, " " + last, 254);
  if (!email.empty()) append(memo, "," + email, 254);
  store::setText(r.MEMO, std::string_view(memo));

  // Every order is one piece of item type 1.
  r.ITEMTYPE = 1;
  r.ITEM = 1;
  // The first product fills the record's own goods fields.
  if (!order.products.empty()) {
    const MarketOrderProduct& p = order.products.front();
    // Quantity is at least 1 here.
    r.QUANTITY = std::max(1, p.count);
    // GPRICE is in hundredths: a unit price of 12.5 gives 1250. A price that cannot be converted,
    // or a negative one, gives 0.
    r.GPRICE = std::max(0, util::hundredthsFromValue(p.unitPrice).value_or(0));
    store::setText(r.MONEY, std::string_view(gbkOf(p.currency, 3, false)));
    store::setText(r.GOODS, std::string_view(gbkOf(p.name, 254, false)));
    store::setText(r.GUNIT, std::string_view(gbkOf(p.unit, 15, false)));
    store::setText(r.GCODEB, std::string_view(gbkOf(p.productId, 62, false)));
  }
  // Only orders with several products get goods lines, one per product including the first. A
  // single-product order has none.
  if (order.products.size() > 1) {
    const std::string mark = "多物品:" + std::to_string(order.products.size());
    store::setText(r.MARK, std::u16string_view(util::utf8ToUtf16(mark)));
    for (const MarketOrderProduct& p : order.products) {
      store::GoodsLine line{};
      // Lines floor the quantity at 0, not 1, and keep the price in units, not hundredths.
      line.iquantity = std::max(0, p.count);
      line.fprice = p.unitPrice > 0 ? p.unitPrice : 0;
      store::setText(line.cgoods, std::string_view(gbkOf(p.name, 254, false)));
      store::setText(line.cgcodeb, std::string_view(gbkOf(p.productId, 62, false)));
      store::setText(line.cunit, std::string_view(gbkOf(p.unit, 15, false)));
      row.consignment.goods.push_back(line);
    }
  }
  return true;
}

}  // namespace

std::string marketplaceTime(std::string_view text) {
  // YYYY-MM-DD[ hh:mm:ss]
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return {};
  int hour = 0, minute = 0, second = 0;
  // With a time part the text must be exactly 19 characters, so lengths 11 to 18 and over 19 give
  // "".
  if (text.size() > 10) {
    if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return {};
    for (std::size_t i : {11u, 12u, 14u, 15u, 17u, 18u})
      if (text[i] < '0' || text[i] > '9') return {};
    hour = toInt(text.substr(11, 2));
    minute = toInt(text.substr(14, 2));
    second = toInt(text.substr(17, 2));
  }
  const int year = toInt(text.substr(0, 4));
  const int month = toInt(text.substr(5, 2));
  const int day = toInt(text.substr(8, 2));
  // The day is only checked to lie in 1 to 31, whatever the month. "2024-03-05 07:08:09" gives
  // "03/05/2024 07:08:09" and "2024-03-05" gives "03/05/2024 00:00:00".
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
  return twoDigits(month) + "/" + twoDigits(day) + "/" + std::to_string(year) + " " + twoDigits(hour) + ":" +
         twoDigits(minute) + ":" + twoDigits(second);
}

std::string marketplacePhone(std::string_view number, std::string_view area, std::string_view country) {
  // Codes without a number give "".
  if (number.empty()) return {};
  const std::string c = withoutLeadingZeros(country);
  const std::string a = withoutLeadingZeros(area);
  std::string phone;
  // Number "5551234", area "0212" and country "+1" give "001 212 5551234". With no country, area
  // "010" gives "010 5551234".
  if (!c.empty()) {
    phone = "00" + c + " ";
    if (!a.empty()) phone += a + " ";
  } else if (!a.empty()) {
    phone = "0" + a + " ";
  }
  phone += number;
  // RPHONE holds 62 bytes: cut at a whole character.
  phone.resize(util::gbkCutLength(phone, 62));
  return phone;
}

MarketImportResult importMarketplaceOrders(const MarketImportRequest& request, MarketOrderSource& source,
                                           const ImportTemplate& base, const ImportOptions& options,
                                           ImportServices& services, const ImportControl& control) {
  MarketImportResult result;
  OrdersRun run(request, source, base, options, services, control);
  // One snapshot of the base data serves every account and order of the run.
  run.data = services.baseData.current();
  // A text that is not a time becomes "", which means no bound. The end falls back to now only
  // when a valid start was given.
  const std::string start = marketplaceTime(request.start);
  std::string end = marketplaceTime(request.end);
  if (!start.empty() && end.empty() && services.now) end = marketplaceTime(services.now());

  const std::string platform = "速卖通";
  for (const MarketImportAccount& account : request.accounts) {
    // Accounts of other platforms are skipped without a message.
    if (account.platform != platform) continue;
    // Cancelling is checked before each account and before each order.
    if (control.cancel && control.cancel->load()) {
      result.cancelled = true;
      break;
    }
    // A list that cannot be fetched is reported with the account's login, and the next account is
    // tried.
    const std::optional<std::vector<MarketOrderSummary>> orders = source.waitingOrders(account, start, end);
    if (!orders) {
      result.messages.push_back(u"电商帐号 " + util::utf8ToUtf16(account.login) + u" 订单列表下载失败");
      continue;
    }
    std::vector<PendingRow> rows;
    for (const MarketOrderSummary& order : *orders) {
      if (control.cancel && control.cancel->load()) {
        result.cancelled = true;
        break;
      }
      // Orders without an identifier, or already made, are skipped without a message.
      if (order.orderId.empty() || run.alreadyMade(account, order.orderId)) continue;
      PendingRow row;
      row.row = ++run.count;
      if (!run.makeOrder(account, order, row)) continue;
      // Recording the order here keeps a later account or a repeated list entry from making it
      // again.
      run.taken.insert({account.id, order.orderId});
      if (row.numFromFile) run.checks.takeNum(store::getText(row.consignment.record.NUM));
      rows.push_back(std::move(row));
    }
    ImportResult stored;
    // This account's rows are stored before the next account is fetched. The checks and messages
    // are shared across all storing calls.
    detail::storeRows(rows, Style::Orders, options, services, control, run.checks, run.messages, stored);
    result.imported += stored.stored;
    result.storedIds.insert(result.storedIds.end(), stored.storedIds.begin(), stored.storedIds.end());
    // Pictures are fetched for every account whose list arrived, before the cancel check, so this
    // also happens after a cancel inside the order loop.
    source.downloadProductImages(account);
    if (stored.cancelled || result.cancelled) {
      result.cancelled = true;
      break;
    }
    // A stopped pass ends the remaining accounts without marking the run cancelled.
    if (stored.stopped) break;
  }
  // Row messages follow any account-failure messages already in the result.
  for (std::u16string& m : run.messages.inFileOrder()) result.messages.push_back(std::move(m));
  result.endMessage = u"共下载订单 " + util::utf8ToUtf16(std::to_string(result.imported)) + u" 个!";
  return result;
}

}  // namespace orvane::import
