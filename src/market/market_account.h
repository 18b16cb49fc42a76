#pragma once
// A bound marketplace account and the customer's accounts in memory.
//
// The account is kept on the company server as one XOO record (json_gateway.h: xooSet,
// xooList, xooDelete); the client holds it only in memory. Every text is GBK and has the
// width of its field on the server side: a setter keeps at most width - 1 bytes, cut at a
// whole double-byte character, and says whether the text fitted whole. A caller that must
// not lose characters (a token, a secret) checks that answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::market {

// Field widths in bytes, terminator included.
inline constexpr std::size_t kAccountKindWidth = 16;         // cKind
inline constexpr std::size_t kAccountNameWidth = 32;         // cName
inline constexpr std::size_t kAccountExpiryWidth = 32;       // access expiry, dvDate
inline constexpr std::size_t kAccountAuthCodeWidth = 64;     // last authorization code
inline constexpr std::size_t kAccountRefreshTokenWidth = 256;   // cRToken
inline constexpr std::size_t kAccountAccessTokenWidth = 4096;   // access token
inline constexpr int kAccountDataLines = 8;
// Widths of data lines 1..8: login, spare, site code, spare, AppKey, App secret, App name,
// spare.
inline constexpr std::array<std::size_t, kAccountDataLines> kAccountDataLineWidths = {64, 64, 32, 64, 64, 64, 64, 64};

// The marketplace and site this client binds.
inline constexpr std::string_view kMarketKindAliExpress = "\xCB\xD9\xC2\xF4\xCD\xA8";  // "速卖通" (GBK)
inline constexpr std::string_view kMarketSiteAliExpress = "aliexpress";

struct MarketAccount {
public:
    // Numbers stored and returned as they are; iID 0 means not yet stored on the server.
    std::int32_t iID = 0;
    std::int32_t nVer = 0, nEx1 = 0, nEx2 = 0, nEx3 = 0;
    std::int32_t iEx1 = 0, iEx2 = 0, iEx3 = 0;
    // Set by a call that obtained new tokens; cleared at the start of every marketplace call.
    bool changed = false;

    // Marketplace name as shown (cKind), e.g. "速卖通".
    const std::string& kind() const { return kind_; }
    bool setKind(std::string_view gbk);
    // Account name the user gave (cName).
    const std::string& name() const { return name_; }
    bool setName(std::string_view gbk);
    // When the access token stops being valid, "%d.%02d.%02d %02d:%02d:%02d".
    const std::string& accessExpiry() const { return accessExpiry_; }
    bool setAccessExpiry(std::string_view gbk);
    // When the refresh token expires (dvDate), same form.
    const std::string& dvDate() const { return dvDate_; }
    bool setDvDate(std::string_view gbk);

    // Data line n, 1..8 (other numbers: empty / refused). The eight lines travel together in
    // cData; a line never holds a line feed (a setter refuses such a text: false, unchanged).
    const std::string& dataLine(int n) const;
    bool setDataLine(int n, std::string_view gbk);

    // The data lines by meaning.
    const std::string& login() const { return dataLine(1); }       // marketplace login account
    bool setLogin(std::string_view gbk) { return setDataLine(1, gbk); }
    const std::string& siteCode() const { return dataLine(3); }    // e.g. "aliexpress"
    bool setSiteCode(std::string_view gbk) { return setDataLine(3, gbk); }
    const std::string& appKey() const { return dataLine(5); }      // client identifier
    bool setAppKey(std::string_view gbk) { return setDataLine(5, gbk); }
    const std::string& appSecret() const { return dataLine(6); }
    bool setAppSecret(std::string_view gbk) { return setDataLine(6, gbk); }
    const std::string& appName() const { return dataLine(7); }
    bool setAppName(std::string_view gbk) { return setDataLine(7, gbk); }

    // The last authorization code received.
    const std::string& authCode() const { return authCode_; }
    bool setAuthCode(std::string_view gbk);
    // Refresh token (cRToken).
    const std::string& cRToken() const { return cRToken_; }
    bool setCRToken(std::string_view gbk);
    const std::string& accessToken() const { return accessToken_; }
    bool setAccessToken(std::string_view gbk);

    // The eight data lines as cData carries them: each followed by a line feed.
    std::string joinedDataLines() const;
    // Reads cData's plain text back: false (and nothing changed) unless it holds at least
    // eight lines ended by line feeds; what follows the eighth line feed is ignored.
    bool setDataLinesFrom(std::string_view joined);

    friend bool operator==(const MarketAccount&, const MarketAccount&) = default;

private:
    std::string kind_, name_, accessExpiry_, dvDate_;
    std::array<std::string, kAccountDataLines> lines_;
    std::string authCode_, cRToken_, accessToken_;
};

// The customer's accounts in memory, in the order the server listed them (new ones at the
// end). The capacity grows in steps of count / 8, at least 4 and at most 1024 records. Not
// shared between threads: the window thread owns it.
class MarketAccountList {
public:
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t capacity() const { return items_.capacity(); }
    const MarketAccount& operator[](std::size_t i) const { return items_[i]; }
    MarketAccount& operator[](std::size_t i) { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void append(MarketAccount account);
    // Index of the account with this iID, or -1.
    int indexOf(std::int32_t iID) const;
    // Removes the account at `index` (ignored when out of range).
    void removeAt(std::size_t index);
    void clear() { items_.clear(); }
    // The capacity step for a list of `count` records.
    static std::size_t growthStep(std::size_t count);

private:
    std::vector<MarketAccount> items_;
};

}  // namespace orvane::market
