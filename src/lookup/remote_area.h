#pragma once
// The remote-area check: asks the carrier's public search form whether a receiver postcode
// lies in a remote delivery area and turns the answer's HTML table into a message.
//
// The request goes through the application's shared request record and blocks the calling
// (window) thread, so the receive time-out is kept short. The answer is the outside service's
// HTML: only a handful of markers are relied on, every cell is bounded, and an answer that does
// not fit is a failure, never a partial list presented as complete.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/base_data.h"
#include "util/http_shared.h"

namespace orvane::lookup {

inline constexpr char kRemoteAreaPath[] = "/jsp/SearchServlet?fromFilter=true&DPEECTR=N&cntry_cd=VN&isoCountryCode=EN";
inline constexpr int kRemoteAreaReceiveTimeoutMs = 30000;
inline constexpr std::size_t kRemoteAreaShownPlaces = 40;
inline constexpr std::size_t kRemoteAreaCellMax = 254;
inline constexpr std::size_t kRemoteAreaPlaceMin = 3;
inline constexpr std::size_t kRemoteAreaPlaceMax = 15;

inline constexpr char kRemoteAreaNothingText[] = "没有查询到DHL偏远地区信息。";
inline constexpr char kRemoteAreaTitle[] = "DHL 偏远地区查询结果";
inline constexpr char kRemoteAreaClipboardNote[] = "以上信息已存放系统剪贴板。";

struct RemoteAreaResult {
    std::string firstCell;   // GBK, at most 254 bytes
    std::string secondCell;
    std::string thirdCell;
    std::vector<std::u16string> places;  // ascending; equal places all kept
};

// The form body for a country code, postcode and city (GBK), each value form-encoded.
std::string remoteAreaBody(std::string_view countryCode, std::string_view postcode, std::string_view city);

// Reads a whole answer (UTF-8 as the service sends it; invalid sequences are taken leniently):
// the number of places (> 0), 0 when the postcode is not in a remote area (or no row had a
// place), -1 when the answer has no table.
int parseRemoteAreaAnswer(std::string answer, RemoteAreaResult& result);

// The service's host as "host[:port]" (the remoteAreaHost setting); the built-in value is the
// loopback host, where the server double answers the search.
inline constexpr char kDefaultRemoteAreaHost[] = "127.0.0.1";
struct RemoteAreaService {
    std::string host;
    std::uint16_t port = 80;
};
// False for an empty host or a bad port.
bool parseRemoteAreaHost(std::string_view text, RemoteAreaService& out);

// The program's remoteAreaHost setting: the built-in value until the command line
// (--remote-area HOST[:PORT]) sets another. False (and no change) for a text that is no host.
bool setRemoteAreaHost(std::string_view text);
std::string remoteAreaHost();

// Posts the search and reads the answer; -1 on any failure of the exchange.
int remoteAreaLookup(util::SharedHttpRequest& http, const RemoteAreaService& service, std::string_view countryCode,
                     std::string_view postcode, std::string_view city, RemoteAreaResult& result);

// The country code and GBK postcode the form's values ask for, or nothing (the check then stays
// silent): the destination is found by its exact Chinese name, a receiver country "中国" means
// CN, the code must have 2 characters and the postcode at least 3. Values are GBK.
struct RemoteAreaQuery {
    std::string countryCode;
    std::string postcode;
};
std::optional<RemoteAreaQuery> remoteAreaQuery(const server::BaseData& baseData, std::string_view destination,
                                               std::string_view receiverCountry, std::string_view postcode);

// What the check shows (UTF-8 texts). `clipboard` is empty when there is nothing to copy.
struct RemoteAreaMessage {
    std::string box;        // the message box text
    std::string title;      // its title; empty for the plain "nothing found" box
    std::string clipboard;  // the list without the closing rule and note
};
RemoteAreaMessage remoteAreaMessage(int found, const RemoteAreaResult& result);

// The whole entry-form command: nothing when the form's values do not ask for a check,
// else the message to show (and the clipboard text to set).
std::optional<RemoteAreaMessage> checkRemoteArea(util::SharedHttpRequest& http, const RemoteAreaService& service,
                                                 const server::BaseData& baseData, std::string_view destination,
                                                 std::string_view receiverCountry, std::string_view postcode);

}  // namespace orvane::lookup
