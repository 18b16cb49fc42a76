/*
 * Turns the unscrambled cache text into a BaseData snapshot and answers the lookups on it.
 * parseBaseData reads the marker sections in order: the kinds between EMB and EME, then the
 * destinations between GPB and GPE, then each kind's destination list between EPB and EPE, each
 * searched after the closing marker of the one before. setDestinations sorts four index views of
 * the destinations without case. Every exact lookup and the suggestion pop-up binary-search those
 * views with the same comparison, so the views must be rebuilt whenever the destinations change.
 * BaseDataStore hands out the current snapshot under a mutex and swaps in a new one on reload.
 */
#include "server/base_data.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::server {

namespace {

std::string_view field(const char* text, std::size_t capacity) { return util::fieldText(text, capacity); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when byte `offset` of `text` starts a character.
bool atBoundary(std::string_view text, std::size_t offset) { return util::gbkCutLength(text, offset) == offset; }

// `name` from byte `offset` on equals `text`, starting on a character boundary.
bool tailEquals(std::string_view name, std::size_t offset, std::string_view text) {
    // Offset counts bytes: 4 skips two double-byte characters, 6 skips three, as the suggestion
    // and lookup rules use it. An offset inside a character, or at or past the end of the name,
    // never matches.
    return name.size() > offset && atBoundary(name, offset) && name.substr(offset) == text;
}

// The next line of a section body that a line feed of its own ends, without trailing CRs.
bool takeLine(std::string_view body, std::size_t& pos, std::string_view& line) {
    // A last line without its own line feed is not returned, so a caller that needs it must pass
    // the line feed after it (parseBaseData does this for the destination lists).
    std::size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    line = body.substr(pos, lf - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    return true;
}

// Text without a leading integer gives 0; values outside 0..255 are clamped to the byte, so 300
// gives 255 and -4 gives 0.
std::uint8_t smallNumber(std::string_view text) {
    std::int64_t v = util::leadingInteger(text).value_or(0);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// A marker section: the body between "\n<open>\n" and "\n<close>\n", searched from `from`.
struct Section {
    bool found = false;
    std::size_t bodyStart = 0;
    std::size_t closeAt = 0;  // position of the line feed that begins the closing marker
};

Section findSection(std::string_view text, std::size_t from, std::string_view open, std::string_view close) {
    Section s;
    std::size_t at = text.find(open, from);
    if (at == std::string_view::npos) return s;
    // The line feed that ends the opening marker may begin the closing one.
    std::size_t end = text.find(close, at + open.size() - 1);
    // An opening marker without a closing one counts as no section at all.
    if (end == std::string_view::npos) return s;
    s.found = true;
    // The min keeps the body empty rather than reversed when the markers share that line feed: for
    // "\nEMB\nEME\n" open is at 0, close is found at 4, and bodyStart becomes min(5, 4) = 4, equal
    // to closeAt.
    s.bodyStart = std::min(at + open.size(), end);
    s.closeAt = end;
    return s;
}

// Each line is a code, a tab and the name, and the name keeps any further tabs. The first line
// without a tab ends the list, and no line after it is read.
void readKinds(std::string_view body, std::vector<ExpressKind>& kinds) {
    std::size_t pos = 0;
    std::string_view line;
    while (takeLine(body, pos, line)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        std::string_view code = line.substr(0, tab);
        std::string_view name = line.substr(tab + 1);
        // A kind that does not fit its fields, or lacks a code or name, could only be sent or
        // stored wrongly; it is left out and the list goes on.
        if (code.empty() || name.empty() || code.size() > kKindTextMaxBytes || name.size() > kKindTextMaxBytes) continue;
        ExpressKind kind;
        kind.code.assign(code);
        kind.name.assign(name);
        kinds.push_back(std::move(kind));
    }
}

// Splits `line` at its first `count` tabs; false when it has fewer.
bool splitColumns(std::string_view line, std::size_t count, std::vector<std::string_view>& columns) {
    // On success there are count + 1 columns: the last holds the rest of the line, tabs included.
    columns.clear();
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t tab = line.find('\t', pos);
        if (tab == std::string_view::npos) return false;
        columns.push_back(line.substr(pos, tab - pos));
        pos = tab + 1;
    }
    columns.push_back(line.substr(pos));
    return true;
}

// The body may begin with a "VERSION:" line, and a non-zero number there means eight columns per
// line instead of six. Reading stops at the first line with too few tabs.
std::vector<Destination> readDestinations(std::string_view body) {
    std::vector<Destination> out;
    std::size_t pos = 0;
    std::string_view line;
    bool versioned = false;
    std::size_t first = pos;
    // The version line is consumed whenever it starts with "VERSION:", even with version 0.
    // Otherwise pos stays at 0 and the first line is read again as a destination.
    if (takeLine(body, first, line) && line.substr(0, 8) == "VERSION:") {
        versioned = util::leadingInteger(line.substr(8)).value_or(0) != 0;
        pos = first;
    }
    std::vector<std::string_view> columns;
    while (takeLine(body, pos, line)) {
        if (!splitColumns(line, versioned ? 7 : 5, columns)) break;
        Destination d;
        // Sequence numbers count the accepted lines from 1, so they stay consecutive.
        d.sequence = static_cast<std::int32_t>(out.size() + 1);
        // The first column carries two numbers: the language class at its start and the default
        // zone read from its third byte on. A column of two bytes or fewer has zone 0.
        d.languageClass = smallNumber(columns[0]);
        d.defaultZone = columns[0].size() > 2 ? smallNumber(columns[0].substr(2)) : 0;
        util::copyGbkField(d.code, sizeof d.code, columns[1]);
        util::copyGbkField(d.scanCode, sizeof d.scanCode, columns[2]);
        util::copyGbkField(d.postcode, sizeof d.postcode, columns[3]);
        util::copyGbkField(d.chineseName, sizeof d.chineseName, columns[4]);
        util::copyGbkField(d.englishName, sizeof d.englishName, columns[5]);
        if (versioned) {
            util::copyGbkField(d.countryCode, sizeof d.countryCode, columns[6]);
            // The eighth column is the rest of the line, so anything after a further tab is cut
            // off.
            std::string_view three = columns[7];
            three = three.substr(0, three.find('\t'));
            util::copyGbkField(d.threeLetterCode, sizeof d.threeLetterCode, three);
        }
        out.push_back(d);
    }
    return out;
}

// The body is pairs of lines, an express kind's code and then its destination list, and each pair
// may be preceded by one empty line. Reading stops at the first incomplete pair. A code matching
// no kind is skipped; when two kinds share a code, only the first in file order gets the list.
void readDestinationLists(std::string_view body, std::vector<ExpressKind>& kinds) {
    std::size_t pos = 0;
    for (;;) {
        if (pos < body.size() && body[pos] == '\n') ++pos;  // one empty line before a code
        std::string_view code;
        std::string_view list;
        if (!takeLine(body, pos, code) || !takeLine(body, pos, list)) return;
        for (ExpressKind& kind : kinds) {
            if (kind.code != code) continue;
            kind.hasDestinationList = true;
            // The appended tab ends the last item the way every other item is ended, the form the
            // header describes for destinationList.
            kind.destinationList.assign(list);
            kind.destinationList.push_back('\t');
            break;
        }
    }
}

// The position of the whole item `item` in a tab-ended list, or npos.
std::size_t findItem(std::string_view list, std::string_view item) {
    // Items are compared whole, so "AB" is not found in "XAB\t". An empty item never matches.
    if (item.empty()) return std::string_view::npos;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t tab = list.find('\t', pos);
        if (tab == std::string_view::npos) tab = list.size();
        if (list.substr(pos, tab - pos) == item) return pos;
        pos = tab + 1;
    }
    return std::string_view::npos;
}

// The fixed place names the lookups know, as GBK.
struct PlaceNames {
    // Built once from UTF-16 literals, so the comparisons below use GBK bytes, the same encoding
    // as the file's texts.
    std::string china = util::utf16ToGbk(u"中国");
    // Short names that stand for a longer destination name.
    std::vector<std::pair<std::string, std::string>> shortNames;
    // Countries whose names lie inside other countries' names: only the whole name counts.
    std::vector<std::string> wholeOnly;
    // Names with longer official forms: the shortest name beginning with the text counts.
    std::vector<std::string> shortestPrefix;

    PlaceNames() {
        const std::pair<const char16_t*, const char16_t*> pairs[] = {
            {u"鞍山", u"辽宁鞍山"}, {u"眉山", u"四川眉山"}, {u"龙泉", u"浙江龙泉"}, {u"普兰", u"西藏普兰"}};
        for (const auto& [s, l] : pairs) shortNames.emplace_back(util::utf16ToGbk(s), util::utf16ToGbk(l));
        for (const char16_t* n : {u"印度", u"刚果", u"几内亚", u"朝鲜", u"苏丹", u"也门"})
            wholeOnly.push_back(util::utf16ToGbk(n));
        for (const char16_t* n : {u"俄罗斯", u"内蒙", u"内蒙古"}) shortestPrefix.push_back(util::utf16ToGbk(n));
    }
};

const PlaceNames& placeNames() {
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time.
    static const PlaceNames names;
    return names;
}

}  // namespace

// ---- Destination ----

std::string_view Destination::chinese() const { return field(chineseName, sizeof chineseName); }
std::string_view Destination::english() const { return field(englishName, sizeof englishName); }
std::string_view Destination::codeText() const { return field(code, sizeof code); }
std::string_view Destination::scanCodeText() const { return field(scanCode, sizeof scanCode); }
std::string_view Destination::postcodeText() const { return field(postcode, sizeof postcode); }
std::string_view Destination::country() const { return field(countryCode, sizeof countryCode); }
std::string_view Destination::threeLetter() const { return field(threeLetterCode, sizeof threeLetterCode); }

// ---- BaseData ----

int BaseData::volumetricDivisor() const {
    switch (volumetricLetter_) {
    case 'D': return 5;
    case 'T': return 3;
    case 'E': return 8;
    default: return 6;
    }
}

// Any other letter, a lower-case one included, is stored as 0, which volumetricDivisor treats as
// no letter (6).
void BaseData::setVolumetricLetter(char letter) {
    volumetricLetter_ = (letter == 'D' || letter == 'T' || letter == 'E') ? letter : 0;
}

// Makes every kind offered in file order: with three kinds, offered becomes 0, 1, 2. parseBaseData
// calls it after re-reading the kinds and before the hook, which may choose others.
void BaseData::resetOfferedKinds() {
    offered_.resize(kinds_.size());
    for (std::size_t i = 0; i < offered_.size(); ++i) offered_[i] = i;
}

// Each view starts as 0..n-1 and is sorted by its key without case. stable_sort keeps file order
// among equal keys, so a lookup that takes the first entry of a run of equal keys finds the
// earliest one in the file.
void BaseData::setDestinations(std::vector<Destination> destinations) {
    destinations_ = std::move(destinations);
    for (std::size_t v = 0; v < views_.size(); ++v) {
        auto& view = views_[v];
        view.resize(destinations_.size());
        for (std::size_t i = 0; i < view.size(); ++i) view[i] = static_cast<std::uint32_t>(i);
        const View which = static_cast<View>(v);
        std::stable_sort(view.begin(), view.end(), [&](std::uint32_t a, std::uint32_t b) {
            return util::gbkCompareNoCase(key(which, a), key(which, b)) < 0;
        });
    }
}

// views_ is indexed by the View's numeric value, Code 0 to Postcode 3; this switch ties each value
// to its Destination field.
std::string_view BaseData::key(View v, std::uint32_t index) const {
    const Destination& d = destinations_[index];
    switch (v) {
    case View::Code: return d.codeText();
    case View::Chinese: return d.chinese();
    case View::English: return d.english();
    case View::Postcode: return d.postcodeText();
    }
    return {};
}

// The binary search is valid only because each view is sorted by the same no-case comparison it
// searches with.
std::size_t BaseData::lowerBound(View v, std::string_view text) const {
    const auto& order = view(v);
    auto it = std::lower_bound(order.begin(), order.end(), text, [&](std::uint32_t index, std::string_view t) {
        return util::gbkCompareNoCase(key(v, index), t) < 0;
    });
    return static_cast<std::size_t>(it - order.begin());
}

const ExpressKind* BaseData::kindByName(std::string_view name) const {
    for (const ExpressKind& k : kinds_)
        if (k.name == name) return &k;
    return nullptr;
}

const ExpressKind* BaseData::kindByCode(std::string_view code) const {
    for (const ExpressKind& k : kinds_)
        if (k.code == code) return &k;
    return nullptr;
}

std::vector<const Destination*> BaseData::destinationSuggestions(std::string_view text) const {
    return destinationSuggestions(text, {});
}

std::vector<const Destination*> BaseData::destinationSuggestions(
    std::string_view text, const std::function<bool(const Destination&)>& accept) const {
    // An empty accept function lets every destination through.
    const auto accepted = [&accept](const Destination& d) { return !accept || accept(d); };
    std::vector<const Destination*> result;
    View v = View::Code;
    // The view is chosen by the text's shape: a first byte of 0x80 or above (a GBK lead byte)
    // means Chinese, a space means English, more than three bytes all digits means postcode, and
    // anything else means code. So "1234" searches postcodes and "123" searches codes.
    const bool allDigits = std::all_of(text.begin(), text.end(), isDigit);
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x80)
        v = View::Chinese;
    else if (text.find(' ') != std::string_view::npos)
        v = View::English;
    else if (text.size() > 3 && allDigits)
        v = View::Postcode;

    const auto& order = view(v);
    std::size_t at = lowerBound(v, text);
    // The first accepted entry that begins with the text.
    while (at < order.size() && util::gbkStartsWithNoCase(key(v, order[at]), text) &&
           !accepted(destinations_[order[at]]))
        ++at;
    // Once a prefix match exists, the listing walks on past the end of the prefix run and takes
    // any accepted entries after it, until five are collected or the view ends.
    if (at < order.size() && util::gbkStartsWithNoCase(key(v, order[at]), text)) {
        // The first match and the accepted entries after it in the view, as the pop-up lists
        // them.
        for (std::size_t i = at; i < order.size() && result.size() < kMaxSuggestions; ++i)
            if (accepted(destinations_[order[i]])) result.push_back(&destinations_[order[i]]);
        return result;
    }

    // Nothing begins with the text: a city after a three- or two-character province ranks
    // first, then names containing the text.
    const Destination* firstRank = nullptr;
    const Destination* secondRank = nullptr;
    std::size_t count = 0;
    // A Chinese name ranks first when its part after byte 6 (three double-byte characters) equals
    // the text, and second when that holds after byte 4. Otherwise it counts when either name
    // contains the text without case. The scan stops after five matches.
    for (const Destination& d : destinations_) {
        std::string_view cn = d.chinese();
        std::string_view en = d.english();
        const bool first = tailEquals(cn, 6, text);
        const bool second = !first && tailEquals(cn, 4, text);
        const bool contains = !first && !second &&
                              (util::gbkFind(cn, text, true) != std::string_view::npos ||
                               (!en.empty() && util::gbkFind(en, text, true) != std::string_view::npos));
        if (!(first || second || contains) || !accepted(d)) continue;
        ++count;
        if (first) {
            // Only the latest first-rank and second-rank matches are held aside. An earlier one is
            // pushed to the front of the result when a newer one replaces it, and the two held
            // matches go in front at the end, first-rank ahead. The result is then cut to five.
            if (firstRank != nullptr) result.insert(result.begin(), firstRank);
            firstRank = &d;
        } else if (second) {
            if (secondRank != nullptr) result.insert(result.begin(), secondRank);
            secondRank = &d;
        } else {
            result.push_back(&d);
        }
        if (count >= kMaxSuggestions) break;
    }
    if (secondRank != nullptr) result.insert(result.begin(), secondRank);
    if (firstRank != nullptr) result.insert(result.begin(), firstRank);
    if (result.size() > kMaxSuggestions) result.resize(kMaxSuggestions);
    return result;
}

// Entries equal without case form a run from the lower bound. The loop walks that run and returns
// the first byte-exact entry, so "ab" does not return an entry stored as "AB".
const Destination* BaseData::destinationByName(std::string_view chineseName) const {
    if (chineseName.empty()) return nullptr;
    const auto& order = view(View::Chinese);
    for (std::size_t i = lowerBound(View::Chinese, chineseName); i < order.size(); ++i) {
        std::string_view k = key(View::Chinese, order[i]);
        if (util::gbkCompareNoCase(k, chineseName) != 0) break;
        if (k == chineseName) return &destinations_[order[i]];
    }
    return nullptr;
}

// Same run walk as destinationByName, over the codes.
const Destination* BaseData::destinationByCode(std::string_view code) const {
    if (code.empty()) return nullptr;
    const auto& order = view(View::Code);
    for (std::size_t i = lowerBound(View::Code, code); i < order.size(); ++i) {
        std::string_view k = key(View::Code, order[i]);
        if (util::gbkCompareNoCase(k, code) != 0) break;
        if (k == code) return &destinations_[order[i]];
    }
    return nullptr;
}

// Only the first entry of the no-case run is checked, since case does not matter for English
// names.
const Destination* BaseData::destinationByEnglishName(std::string_view name) const {
    if (name.empty()) return nullptr;
    const auto& order = view(View::English);
    std::size_t i = lowerBound(View::English, name);
    if (i < order.size() && util::gbkCompareNoCase(key(View::English, order[i]), name) == 0)
        return &destinations_[order[i]];
    return nullptr;
}

// Tried in order: a byte-exact Chinese name, a short name standing for a longer one, the
// whole-name-only and shortest-prefix lists, then a search of the Chinese names in view order. A
// short name whose long form is absent falls through to the later steps.
const Destination* BaseData::findDestination(std::string_view text) const {
    if (text.empty()) return nullptr;
    if (const Destination* d = destinationByName(text)) return d;

    const PlaceNames& names = placeNames();
    for (const auto& [shortName, longName] : names.shortNames) {
        if (text != shortName) continue;
        if (const Destination* d = destinationByName(longName)) return d;
        break;
    }

    const auto& order = view(View::Chinese);
    // These names return only an entry equal to the whole text without case, or nothing; no
    // partial match is tried.
    if (std::find(names.wholeOnly.begin(), names.wholeOnly.end(), text) != names.wholeOnly.end()) {
        std::size_t i = lowerBound(View::Chinese, text);
        if (i < order.size() && util::gbkCompareNoCase(key(View::Chinese, order[i]), text) == 0)
            return &destinations_[order[i]];
        return nullptr;
    }
    if (std::find(names.shortestPrefix.begin(), names.shortestPrefix.end(), text) != names.shortestPrefix.end()) {
        // The names beginning with the text form one run of the view.
        const Destination* best = nullptr;
        for (std::size_t i = lowerBound(View::Chinese, text); i < order.size(); ++i) {
            const Destination& d = destinations_[order[i]];
            if (!util::gbkStartsWithNoCase(d.chinese(), text)) break;
            if (best == nullptr || d.chinese().size() < best->chinese().size()) best = &d;
        }
        return best;
    }

    // A text of one byte finds nothing. Below 6 bytes (fewer than three double-byte characters)
    // the first containing name in view order wins. From 6 bytes on, a name equal in length wins
    // at once; otherwise every containing name is gathered.
    if (text.size() <= 1) return nullptr;
    std::vector<const Destination*> collected;
    for (std::uint32_t index : order) {
        const Destination& d = destinations_[index];
        std::string_view cn = d.chinese();
        if (util::findText(cn, text) == util::kNotFound) continue;
        if (text.size() < 6) return &d;
        if (cn.size() == text.size()) return &d;
        collected.push_back(&d);
    }
    if (collected.empty()) return nullptr;
    if (collected.size() == 1) return collected.front();
    // Several candidates for a text of 6 or 7 bytes give none. From 8 bytes on, the one whose name
    // after its two-character province equals the text is preferred; otherwise the first in view
    // order is returned.
    if (text.size() < 8) return nullptr;
    for (const Destination* d : collected)
        if (tailEquals(d->chinese(), 4, text)) return d;
    return collected.front();
}

const Destination* BaseData::findDestinationByAnyName(std::string_view text) const {
    if (text.empty()) return nullptr;
    if (const Destination* d = destinationByEnglishName(text)) return d;
    if (const Destination* d = destinationByName(text)) return d;
    if (const Destination* d = destinationByCode(text)) return d;
    return destinationByEnglishText(text);
}

const Destination* BaseData::destinationByEnglishText(std::string_view text) const {
    if (text.empty()) return nullptr;
    for (std::uint32_t index : view(View::Chinese)) {
        const Destination& d = destinations_[index];
        if (util::gbkFind(d.english(), text, true) != std::string_view::npos) return &d;
    }
    return nullptr;
}

// ---- kind lists ----

bool kindServesDestination(const ExpressKind& kind, std::string_view destination) {
    return kind.hasDestinationList && findItem(kind.destinationList, destination) != std::string_view::npos;
}

// Example: with list "AB\t3\tCD\t", "AB" is at 0 and the byte after its tab is at 3 and holds '3',
// so the zone is 3. For "CD" that byte would be at 8, past the end, so the result is -1. A 0 or a
// letter there also gives -1.
int kindZone(const ExpressKind& kind, std::string_view destination) {
    if (!kind.hasDestinationList) return -1;
    std::size_t at = findItem(kind.destinationList, destination);
    if (at == std::string_view::npos) return -1;
    std::size_t next = at + destination.size() + 1;
    if (next >= kind.destinationList.size()) return -1;
    char c = kind.destinationList[next];
    if (c < '1' || c > '9') return -1;
    // The number is read as 64-bit and capped at INT32_MAX, so a long run of digits cannot
    // overflow the int.
    std::int64_t zone = util::leadingInteger(std::string_view(kind.destinationList).substr(next)).value_or(-1);
    return zone > INT32_MAX ? INT32_MAX : static_cast<int>(zone);
}

// A destination counts as Chinese when its language class is 0 or its country code is CN, HK, MO
// or TW.
DestinationPick pickDestination(const Destination& destination, const std::vector<std::string>& provinces) {
    DestinationPick pick;
    pick.languageClass = destination.languageClass;
    if (!destination.postcodeText().empty()) pick.postcode = std::string(destination.postcodeText());
    const std::string_view country = destination.country();
    const bool chinese = destination.languageClass == 0 || country == "CN" || country == "HK" || country == "MO" ||
                         country == "TW";
    if (!chinese) {
        // A foreign place sets country to its English name and sets province and city to empty
        // strings, so both fields are emptied rather than kept.
        pick.country = std::string(destination.english());
        pick.province = std::string();
        pick.city = std::string();
        return pick;
    }
    pick.country = placeNames().china;
    const std::string_view name = destination.chinese();
    // The first settings province that prefixes the name wins, so table order decides between
    // overlapping names. Example: "辽宁鞍山" with province "辽宁" gives city "鞍山"; a remainder of two
    // bytes or fewer makes the city the whole name. When no province matches, province and city
    // stay unset and their fields are kept.
    for (const std::string& province : provinces) {
        if (province.empty() || name.substr(0, province.size()) != province) continue;
        pick.province = province;
        std::string_view rest = name.substr(province.size());
        pick.city = std::string(rest.size() > 2 ? rest : name);
        break;
    }
    return pick;
}

// ---- the cache file ----

void scrambleBytes(char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ kCacheKey);
}

std::string unscrambleCache(std::string_view fileBytes) {
    // The cut is made on the scrambled bytes, before the XOR, so everything from the file's first
    // 0 byte on is ignored.
    std::string plain(fileBytes.substr(0, fileBytes.find('\0')));
    scrambleBytes(plain.data(), plain.size());
    return plain;
}

std::shared_ptr<const BaseData> parseBaseData(std::string_view plain, const std::shared_ptr<const BaseData>& previous,
                                              const KindDefinitionsHook& hook) {
    // The new snapshot starts as a copy of the previous one, so whatever the text does not replace
    // carries over.
    auto data = previous ? std::make_shared<BaseData>(*previous) : std::make_shared<BaseData>();
    // Byte 1 of the text is the volumetric letter; a text of one byte or none gives no letter.
    data->setVolumetricLetter(plain.size() > 1 ? plain[1] : 0);

    Section kinds = findSection(plain, 1, "\nEMB\n", "\nEME\n");
    if (!kinds.found) return data;
    std::vector<ExpressKind>& list = data->mutableKinds();
    // Kinds are replaced whole, and with them every destination list and every change the hook
    // made earlier. Offered kinds are then reset to all kinds.
    list.clear();
    readKinds(plain.substr(kinds.bodyStart, kinds.closeAt - kinds.bodyStart), list);
    data->resetOfferedKinds();
    // With no kinds the function returns before the hook runs and before the destinations are
    // touched, so the previous destinations stay.
    if (list.empty()) return data;

    // The hook runs after the offered kinds are reset, so its choice of offered kinds stands, and
    // before the destinations are read.
    if (hook) hook(*data);
    // Destinations are cleared first, so a kinds section with no GPB section after it gives a
    // snapshot with no destinations.
    data->setDestinations({});
    Section places = findSection(plain, kinds.closeAt, "\nGPB\n", "\nGPE\n");
    if (!places.found) return data;
    data->setDestinations(readDestinations(plain.substr(places.bodyStart, places.closeAt - places.bodyStart)));

    // Searched after the destinations' closing marker; without this section the freshly read kinds
    // have no destination lists.
    Section lists = findSection(plain, places.closeAt, "\nEPB\n", "\nEPE\n");
    if (lists.found)
        // Here the line feed that begins the closing marker ends the last list line.
        readDestinationLists(plain.substr(lists.bodyStart, lists.closeAt + 1 - lists.bodyStart), list);
    return data;
}

std::string baseDataCachePath(const std::string& home) { return home + "/DATA_SYS/0.dat"; }

std::shared_ptr<const BaseData> loadBaseDataFile(const std::string& path,
                                                 const std::shared_ptr<const BaseData>& previous,
                                                 const KindDefinitionsHook& hook) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened keeps the previous snapshot, or gives an empty one, so the
    // caller always gets a non-null pointer.
    if (!in) return previous ? previous : std::make_shared<const BaseData>();
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A read that fails partway is treated like a missing file, and no part of it is parsed.
    if (in.bad()) return previous ? previous : std::make_shared<const BaseData>();
    return parseBaseData(unscrambleCache(bytes), previous, hook);
}

// Starts with an empty snapshot so that current() never returns null.
BaseDataStore::BaseDataStore() : current_(std::make_shared<const BaseData>()) {}

std::shared_ptr<const BaseData> BaseDataStore::current() const {
    // The lock covers only the pointer copy. A reader then uses its snapshot without the lock, and
    // the snapshot stays alive as long as the reader holds it.
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

void BaseDataStore::publish(std::shared_ptr<const BaseData> data) {
    // A null snapshot is replaced by an empty one, so current() stays non-null.
    if (!data) data = std::make_shared<const BaseData>();
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = std::move(data);
}

void BaseDataStore::reload(const std::string& cachePath, const KindDefinitionsHook& hook) {
    // The previous snapshot is taken under one lock and the result is published under another. The
    // file is read and parsed without holding the mutex.
    publish(loadBaseDataFile(cachePath, current(), hook));
}

}  // namespace orvane::server
