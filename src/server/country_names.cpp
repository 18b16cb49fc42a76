/*
 * Holds a fixed table of country codes with Chinese, English and alias names, built once from
 * UTF-16 literals into GBK strings, and looks a text up in it. table() owns the only copy as a
 * function-local static, so the conversion runs on the first call and every later call from
 * countryNames, findCountry or countryByCode returns the same vector; the pointers and spans
 * handed out stay valid for the rest of the program. Both lookups trim the text, then scan the
 * table in order with sameName and return the first entry that matches.
 */
#include "server/country_names.h"

#include <initializer_list>

#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"

namespace orvane::server {
namespace {

// One table row as written in the source; the views and the alias list point at string literals
// and are only read while table() builds its vector.
struct Source {
    std::u16string_view code;
    std::u16string_view chinese;
    std::u16string_view english;
    std::initializer_list<std::u16string_view> aliases;
};

// Written in UTF-16 so that the source file needs no GBK bytes; converted once.
const std::vector<CountryName>& table() {
    // The lambda runs once, on the first call; the language makes that initialisation happen on
    // one thread while any other caller waits for it.
    static const std::vector<CountryName> names = [] {
        const Source sources[] = {
            {u"CN", u"中国", u"China", {u"中华人民共和国", u"中国大陆", u"PRC", u"People's Republic of China"}},
            {u"HK", u"香港", u"Hong Kong", {u"中国香港", u"HongKong"}},
            {u"MO", u"澳门", u"Macau", {u"中国澳门", u"Macao"}},
            {u"TW", u"台湾", u"Taiwan", {u"中国台湾"}},
            {u"US", u"美国", u"United States", {u"USA", u"U.S.A.", u"United States of America", u"America"}},
            {u"CA", u"加拿大", u"Canada", {}},
            {u"MX", u"墨西哥", u"Mexico", {}},
            {u"BR", u"巴西", u"Brazil", {u"Brasil"}},
            {u"AR", u"阿根廷", u"Argentina", {}},
            {u"CL", u"智利", u"Chile", {}},
            {u"CO", u"哥伦比亚", u"Colombia", {}},
            {u"PE", u"秘鲁", u"Peru", {}},
            {u"GB", u"英国", u"United Kingdom", {u"UK", u"Great Britain", u"Britain", u"England"}},
            {u"IE", u"爱尔兰", u"Ireland", {}},
            {u"FR", u"法国", u"France", {}},
            {u"DE", u"德国", u"Germany", {u"Deutschland"}},
            {u"IT", u"意大利", u"Italy", {u"Italia"}},
            {u"ES", u"西班牙", u"Spain", {u"Espana"}},
            {u"PT", u"葡萄牙", u"Portugal", {}},
            {u"NL", u"荷兰", u"Netherlands", {u"Holland", u"The Netherlands"}},
            {u"BE", u"比利时", u"Belgium", {}},
            {u"LU", u"卢森堡", u"Luxembourg", {}},
            {u"CH", u"瑞士", u"Switzerland", {}},
            {u"AT", u"奥地利", u"Austria", {}},
            {u"DK", u"丹麦", u"Denmark", {}},
            {u"SE", u"瑞典", u"Sweden", {}},
            {u"NO", u"挪威", u"Norway", {}},
            {u"FI", u"芬兰", u"Finland", {}},
            {u"PL", u"波兰", u"Poland", {}},
            {u"CZ", u"捷克", u"Czech Republic", {u"Czechia"}},
            {u"HU", u"匈牙利", u"Hungary", {}},
            {u"GR", u"希腊", u"Greece", {}},
            {u"RO", u"罗马尼亚", u"Romania", {}},
            {u"UA", u"乌克兰", u"Ukraine", {}},
            {u"RU", u"俄罗斯", u"Russia", {u"Russian Federation", u"俄罗斯联邦"}},
            {u"TR", u"土耳其", u"Turkey", {u"Turkiye"}},
            {u"IL", u"以色列", u"Israel", {}},
            {u"SA", u"沙特阿拉伯", u"Saudi Arabia", {u"沙特"}},
            {u"AE", u"阿联酋", u"United Arab Emirates", {u"UAE", u"阿拉伯联合酋长国"}},
            {u"EG", u"埃及", u"Egypt", {}},
            {u"ZA", u"南非", u"South Africa", {}},
            {u"NG", u"尼日利亚", u"Nigeria", {}},
            {u"KE", u"肯尼亚", u"Kenya", {}},
            {u"IN", u"印度", u"India", {}},
            {u"PK", u"巴基斯坦", u"Pakistan", {}},
            {u"BD", u"孟加拉国", u"Bangladesh", {u"孟加拉"}},
            {u"JP", u"日本", u"Japan", {}},
            {u"KR", u"韩国", u"South Korea", {u"Korea", u"Republic of Korea", u"大韩民国"}},
            {u"MN", u"蒙古", u"Mongolia", {u"蒙古国"}},
            {u"KZ", u"哈萨克斯坦", u"Kazakhstan", {}},
            {u"VN", u"越南", u"Vietnam", {u"Viet Nam"}},
            {u"TH", u"泰国", u"Thailand", {}},
            {u"MY", u"马来西亚", u"Malaysia", {}},
            {u"SG", u"新加坡", u"Singapore", {}},
            {u"ID", u"印度尼西亚", u"Indonesia", {u"印尼"}},
            {u"PH", u"菲律宾", u"Philippines", {}},
            {u"KH", u"柬埔寨", u"Cambodia", {}},
            {u"MM", u"缅甸", u"Myanmar", {u"Burma"}},
            {u"LA", u"老挝", u"Laos", {}},
            {u"NP", u"尼泊尔", u"Nepal", {}},
            {u"LK", u"斯里兰卡", u"Sri Lanka", {}},
            {u"AU", u"澳大利亚", u"Australia", {u"澳洲"}},
            {u"NZ", u"新西兰", u"New Zealand", {}},
        };
        // Each field goes through utf16ToGbk, so the stored strings are GBK bytes that compare
        // directly with the GBK texts callers pass in.
        std::vector<CountryName> out;
        out.reserve(std::size(sources));
        for (const Source& s : sources) {
            CountryName name;
            name.code = util::utf16ToGbk(s.code);
            name.chinese = util::utf16ToGbk(s.chinese);
            name.english = util::utf16ToGbk(s.english);
            for (std::u16string_view alias : s.aliases) name.aliases.push_back(util::utf16ToGbk(alias));
            out.push_back(std::move(name));
        }
        return out;
    }();
    return names;
}

// The length test comes first, so texts of different byte counts never reach gbkCompareNoCase; for
// equal lengths the comparison decides, with ASCII case ignored: "usa" and "USA" are both three
// bytes and compare equal.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::gbkCompareNoCase(a, b) == 0;
}

}  // namespace

std::span<const CountryName> countryNames() { return table(); }

// Each entry is tried on its code, Chinese and English name before its aliases, and the scan stops
// at the first hit: " us " trims to "us", fails CN, HK, MO and TW, and matches the code of US.
const CountryName* findCountry(std::string_view text) {
    text = util::trimmedText(text);
    if (text.empty()) return nullptr;
    for (const CountryName& name : table()) {
        if (sameName(text, name.code) || sameName(text, name.chinese) || sameName(text, name.english)) return &name;
        for (const std::string& alias : name.aliases)
            if (sameName(text, alias)) return &name;
    }
    return nullptr;
}

// Only the code field is compared, so a name such as "China" gives nullptr here while findCountry
// would return CN.
const CountryName* countryByCode(std::string_view code) {
    code = util::trimmedText(code);
    if (code.empty()) return nullptr;
    for (const CountryName& name : table())
        if (sameName(code, name.code)) return &name;
    return nullptr;
}

}  // namespace orvane::server
