#pragma once
// The extended definitions file emskind.txt: the number series per express kind, the kinds
// whose numbers are transfer numbers too, the order of the kind pick list, one-to-many
// series, virtual ids, fill blocks, the entry switches, and the items the marketplace and
// postal services read. One reader for the whole file.
//
// The file is GBK text of at most 8192 bytes (a longer one is ignored as a whole); lines end
// with CR and/or LF. Two styles of keys live in it:
//   - the number and entry keys ("取单号类别=", "默认币种=", the section markers ...) are found
//     by plain search anywhere in the text (inside their block where they have one), so the
//     first occurrence counts, even in the middle of a line;
//   - the postal service keys ("EUB服务器=", "EUB服务器端口=") count only at the start of a
//     line, may be quoted and may carry a comment (util::keyValue).
// A section whose end marker is missing is not read at all; a kind or id section stops at
// its first key longer than 15 bytes, keeping the entries before it. Nothing is ever half
// read: an entry is taken whole or not at all.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/base_data.h"
#include "store/settings.h"

namespace orvane::entry {

inline constexpr char kNumberConfigFile[] = "emskind.txt";
inline constexpr std::size_t kNumberConfigMaxBytes = 8192;
inline constexpr std::size_t kConfigKeyMaxBytes = 15;

// Texts that a number from a series brings along for the consignment's reserved fields
// (GBK; empty values leave their field alone).
struct FillBlock {
  std::string creserve;
  std::array<std::string, 5> by;  // BY1..BY5
};

// A kind code (or series name) with its segment id.
struct KindSegment {
  std::int32_t id = 0;
  std::string name;  // GBK, at most 15 bytes
};

struct KindOrder {
  std::string code;
  int order = 0;
  std::string templateDefinition;
};

struct OneToMany {
  std::string kind;                 // a kind code or name
  std::vector<std::string> series;  // names of up to 15 bytes each, never empty
};

struct FillEntry {
  std::string key;  // at most 15 bytes
  FillBlock block;
};

// An express kind served by the postal gateway.
struct PostalKindEntry {
  std::string code;     // 1..15 bytes
  int serviceType = 0;
};

// Field sizes of a fill block's values (bytes, without the terminator).
inline constexpr std::size_t kFillCreserveMax = 30;
inline constexpr std::size_t kFillByMax[5] = {62, 62, 62, 62, 254};

struct NumberConfig {
  std::vector<KindSegment> segments;       // "取单号快递类别"
  std::vector<KindSegment> transferKinds;  // "取转单号快递类别"
  std::vector<KindOrder> kindOrder;        // "快递类别顺序"
  int seriesKind = 0;                      // "取单号类别="
  int seriesMode = 0;                      // "取单号模式="
  std::vector<OneToMany> oneToMany;
  std::vector<KindSegment> virtualIds;
  std::vector<FillEntry> fills;

  // "录单相关": set only when the key is present with an acceptable value.
  std::optional<bool> localNumbering;
  std::optional<bool> deleteOldTemplates;
  std::optional<bool> labelFieldFilter;
  std::optional<std::string> defaultOrigin;
  std::optional<std::string> defaultCurrency;

  // Kept for the marketplace and the postal service.
  std::optional<int> marketOrderNumber;  // "电商订单号="
  std::string trackingAddress;           // "追踪网址=", 1..255 bytes
  std::string postalHost;                // "EUB服务器=", 4..63 bytes
  int postalPort = 0;                    // "EUB服务器端口="
  std::vector<PostalKindEntry> postalKinds;

  bool hasTransferKinds() const { return !transferKinds.empty(); }
};

// The configuration in a text (the file's content, already known to be short enough).
NumberConfig parseNumberConfig(std::string_view text);

// Reads emskind.txt from the home directory. A missing, unreadable or too long file gives
// the defaults (false).
bool readNumberConfig(const std::string& home, NumberConfig& out);

// The entry switches of the configuration into the settings (keys absent leave defaults).
void applyNumberSettings(const NumberConfig& config, store::AppSettings& settings);

// The kind order into fresh reference data: every listed kind that exists (by code) gets its
// order and template definition, and when at least one exists the pick list offers exactly
// the listed kinds that exist, in the listed order.
void applyKindOrder(const NumberConfig& config, server::BaseData& data);

// `section key value` lines of the configuration (GBK), as `number config` prints them.
struct ConfigLine {
  std::string section;
  std::string key;
  std::string value;
};
std::vector<ConfigLine> describeNumberConfig(const NumberConfig& config, const store::AppSettings& settings);

}  // namespace orvane::entry
