#pragma once
// The company's reference data: express kinds with the destinations each serves, the
// destinations with their codes and zones, and the volumetric letter. It is read from the
// scrambled cache file DATA_SYS/0.dat and published as an immutable snapshot: a reload builds
// a new BaseData and swaps the pointer, so a worker that holds the previous snapshot keeps
// reading valid data.
//
// All texts are GBK. "No case" below means ASCII letters compared without regard to case
// outside double-byte characters (util::gbkCompareNoCase); the sorted views are ordered by it
// and every lookup on a view searches with it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::server {

inline constexpr std::size_t kKindTextMaxBytes = 15;  // code and name of an express kind
inline constexpr std::size_t kMaxSuggestions = 5;

// One destination, in the fixed layout of its entry (texts NUL-terminated, cut at a whole
// character when the file holds more).
#pragma pack(push, 1)
struct Destination {
    std::int32_t sequence = 0;  // 1 for the first entry of the file
    char chineseName[32] = {};  // for places in China, begins with the province
    char englishName[64] = {};
    char code[8] = {};
    char scanCode[16] = {};
    char postcode[12] = {};
    std::uint8_t defaultZone = 0;
    std::uint8_t languageClass = 0;  // 0 mainland, 1 Chinese-speaking, 2 foreign
    char countryCode[4] = {};        // two letters (versioned files only)
    char threeLetterCode[6] = {};    // versioned files only

    std::string_view chinese() const;
    std::string_view english() const;
    std::string_view codeText() const;
    std::string_view scanCodeText() const;
    std::string_view postcodeText() const;
    std::string_view country() const;
    std::string_view threeLetter() const;
};
#pragma pack(pop)
static_assert(sizeof(Destination) == 148);

struct ExpressKind {
    std::string code;  // sent in requests; at most 15 bytes
    std::string name;  // kept in EMSKIND and shown; at most 15 bytes
    // The destinations this kind serves: each name followed by a tab, a name optionally
    // followed by its kind-specific zone and a tab. Meaningful only with hasDestinationList.
    bool hasDestinationList = false;
    std::string destinationList;
    // Filled by the extended definitions: position in the pick list and an attached print
    // template definition.
    int listOrder = 0;
    std::string templateDefinition;
};

class BaseData {
public:
    enum class View { Code = 0, Chinese, English, Postcode };

    // 'D', 'T', 'E', or 0 for none.
    char volumetricLetter() const { return volumetricLetter_; }
    // Cubic centimetres per gram of the charge-weight rule: D 5, T 3, E 8, none 6.
    int volumetricDivisor() const;

    const std::vector<ExpressKind>& kinds() const { return kinds_; }
    // The kinds the entry form offers, as indexes into kinds(); all kinds in file order
    // unless the extended definitions chose others.
    const std::vector<std::size_t>& offeredKinds() const { return offered_; }
    const std::vector<Destination>& destinations() const { return destinations_; }
    // Indexes into destinations() in the order of one view.
    const std::vector<std::uint32_t>& view(View v) const { return views_[static_cast<std::size_t>(v)]; }

    // Byte-exact, first match in file order; nullptr when none.
    const ExpressKind* kindByName(std::string_view name) const;
    const ExpressKind* kindByCode(std::string_view code) const;

    // Up to 5 destinations for a typed text (see the .cpp for the rule).
    std::vector<const Destination*> destinationSuggestions(std::string_view text) const;
    // The same rule over the destinations `accept` lets through (all when it is empty): the
    // pop-up of an express kind offers only the destinations that kind serves.
    std::vector<const Destination*> destinationSuggestions(
        std::string_view text, const std::function<bool(const Destination&)>& accept) const;

    // Exact lookups over the views; nullptr when none (or for an empty text).
    const Destination* destinationByName(std::string_view chineseName) const;  // byte-exact
    const Destination* destinationByCode(std::string_view code) const;         // byte-exact
    const Destination* destinationByEnglishName(std::string_view name) const;  // no case

    // A destination named by an imported Chinese place name.
    const Destination* findDestination(std::string_view text) const;
    // English name, Chinese name, code, then an English name containing the text (no case).
    const Destination* findDestinationByAnyName(std::string_view text) const;
    // The first destination in Chinese-name order whose English name contains the text.
    const Destination* destinationByEnglishText(std::string_view text) const;

    // ---- building (a snapshot is complete before it is published) ----
    void setVolumetricLetter(char letter);
    std::vector<ExpressKind>& mutableKinds() { return kinds_; }
    void setOfferedKinds(std::vector<std::size_t> indexes) { offered_ = std::move(indexes); }
    void resetOfferedKinds();
    // Replaces the destinations and rebuilds the views.
    void setDestinations(std::vector<Destination> destinations);

private:
    std::string_view key(View v, std::uint32_t index) const;
    // The first position in a view whose key is not below `text`.
    std::size_t lowerBound(View v, std::string_view text) const;

    char volumetricLetter_ = 0;
    std::vector<ExpressKind> kinds_;
    std::vector<std::size_t> offered_;
    std::vector<Destination> destinations_;
    std::array<std::vector<std::uint32_t>, 4> views_;
};

// True when the kind's list holds `destination` as a whole item; false without a list.
bool kindServesDestination(const ExpressKind& kind, std::string_view destination);
// The kind-specific zone of a destination: the number after its item when that starts with a
// digit 1 to 9; -1 otherwise, or without a list or a match.
int kindZone(const ExpressKind& kind, std::string_view destination);

// How picking a destination fills the receiver fields. Unset optionals keep their field.
struct DestinationPick {
    std::uint8_t languageClass = 0;
    std::optional<std::string> postcode;
    std::string country;
    std::optional<std::string> province;
    std::optional<std::string> city;
};
// `provinces`: the province names of the settings (GBK), in table order.
DestinationPick pickDestination(const Destination& destination, const std::vector<std::string>& provinces);

// ---- the cache file ----

// Applied to the kinds right after they are read, before the destinations (the extended
// definitions file). May change the kinds and the offered kinds.
using KindDefinitionsHook = std::function<void(BaseData&)>;

// The one-byte key of the cache file. 0xFF never occurs in GBK text, so a scrambled file never
// holds a 0 byte where the plain data has text.
inline constexpr unsigned char kCacheKey = 0xFF;

// XOR with the key; its own inverse.
void scrambleBytes(char* data, std::size_t length);
// The plain text of a cache file's bytes: unscrambled up to the first 0 byte of the file.
std::string unscrambleCache(std::string_view fileBytes);

// Builds the snapshot of a plain cache text. Lists the text does not replace are taken from
// `previous` (which may be null): without a kinds section nothing changes but the volumetric
// letter; a kinds section without kinds keeps the previous destinations.
std::shared_ptr<const BaseData> parseBaseData(std::string_view plain, const std::shared_ptr<const BaseData>& previous,
                                              const KindDefinitionsHook& hook);

// DATA_SYS/0.dat under the home directory.
std::string baseDataCachePath(const std::string& home);

// Reads the cache file. A missing or unreadable file gives `previous` unchanged (an empty
// snapshot when that is null).
std::shared_ptr<const BaseData> loadBaseDataFile(const std::string& path,
                                                 const std::shared_ptr<const BaseData>& previous,
                                                 const KindDefinitionsHook& hook);

// The application's current reference data.
class BaseDataStore {
public:
    BaseDataStore();
    // Never null.
    std::shared_ptr<const BaseData> current() const;
    void publish(std::shared_ptr<const BaseData> data);
    // Loads the cache file and publishes the result.
    void reload(const std::string& cachePath, const KindDefinitionsHook& hook);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const BaseData> current_;
};

}  // namespace orvane::server
