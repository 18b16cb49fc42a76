/*
 * Implements the bounded text setters of MarketAccount and the growth, lookup and removal of
 * MarketAccountList. Every text setter goes through setBounded, which keeps at most width - 1
 * bytes without splitting a double-byte character and reports whether anything was dropped. The
 * eight data lines are joined with one trailing line feed each and split back the same way, which
 * is why a single line may never contain a line feed. The list reserves its own capacity step
 * whenever it is full, before each push_back.
 */
#include "market/market_account.h"

#include <algorithm>

#include "util/gbk_bytes.h"

namespace orvane::market {
namespace {

// Keeps at most width - 1 bytes of `text`, cut at a whole character; true when all fitted.
bool setBounded(std::string& field, std::size_t width, std::string_view text) {
    // width - 1 leaves room for the server field's terminator; every caller passes a nonzero width
    // constant, so the subtraction cannot wrap.
    const std::size_t keep = util::gbkCutLength(text, width - 1);
    field.assign(text.substr(0, keep));
    return keep == text.size();
}

// Returned by reference for out-of-range line numbers, so it needs static lifetime rather than
// being a temporary.
const std::string kNoLine;

}  // namespace

bool MarketAccount::setKind(std::string_view gbk) { return setBounded(kind_, kAccountKindWidth, gbk); }
bool MarketAccount::setName(std::string_view gbk) { return setBounded(name_, kAccountNameWidth, gbk); }
bool MarketAccount::setAccessExpiry(std::string_view gbk) {
    return setBounded(accessExpiry_, kAccountExpiryWidth, gbk);
}
bool MarketAccount::setDvDate(std::string_view gbk) { return setBounded(dvDate_, kAccountExpiryWidth, gbk); }
bool MarketAccount::setAuthCode(std::string_view gbk) { return setBounded(authCode_, kAccountAuthCodeWidth, gbk); }
bool MarketAccount::setCRToken(std::string_view gbk) { return setBounded(cRToken_, kAccountRefreshTokenWidth, gbk); }
bool MarketAccount::setAccessToken(std::string_view gbk) {
    return setBounded(accessToken_, kAccountAccessTokenWidth, gbk);
}

const std::string& MarketAccount::dataLine(int n) const {
    // n of 0 or 9 yields the shared empty string instead of indexing outside lines_.
    if (n < 1 || n > kAccountDataLines) return kNoLine;
    return lines_[static_cast<std::size_t>(n - 1)];
}

bool MarketAccount::setDataLine(int n, std::string_view gbk) {
    if (n < 1 || n > kAccountDataLines) return false;
    // A line feed would move every later line of cData by one.
    if (gbk.find('\n') != std::string_view::npos) return false;
    const auto i = static_cast<std::size_t>(n - 1);
    return setBounded(lines_[i], kAccountDataLineWidths[i], gbk);
}

std::string MarketAccount::joinedDataLines() const {
    std::string out;
    // Empty lines still get their line feed; eight empty lines give eight line feeds, which
    // setDataLinesFrom accepts.
    for (const auto& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

bool MarketAccount::setDataLinesFrom(std::string_view joined) {
    // All eight parts are found before anything is assigned, so a text with only seven line feeds
    // leaves every line unchanged.
    std::array<std::string_view, kAccountDataLines> parts;
    std::size_t start = 0;
    for (auto& part : parts) {
        const std::size_t end = joined.find('\n', start);
        if (end == std::string_view::npos) return false;
        part = joined.substr(start, end - start);
        start = end + 1;
    }
    for (int i = 0; i < kAccountDataLines; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // An overlong line is cut silently here and the call still returns true.
        setBounded(lines_[k], kAccountDataLineWidths[k], parts[k]);
    }
    return true;
}

std::size_t MarketAccountList::growthStep(std::size_t count) {
    // count 100 gives 12, count 10 gives the minimum 4, and count 20000 gives the cap 1024.
    return std::clamp<std::size_t>(count / 8, 4, 1024);
}

void MarketAccountList::append(MarketAccount account) {
    // From an empty list, growthStep(0) is 4, so the first append reserves room for 4 records.
    if (items_.size() == items_.capacity()) items_.reserve(items_.size() + growthStep(items_.size()));
    items_.push_back(std::move(account));
}

int MarketAccountList::indexOf(std::int32_t iID) const {
    // The scan is linear, and with duplicate iIDs it returns the first one.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].iID == iID) return static_cast<int>(i);
    return -1;
}

void MarketAccountList::removeAt(std::size_t index) {
    // erase shifts later records down, so any index obtained earlier from indexOf may no longer be
    // valid.
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace orvane::market
