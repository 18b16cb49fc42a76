/*
 * Keeps a cookie string of name=value pairs separated by ';' up to date from Set-Cookie values.
 * applySetCookies is the entry point: values carrying Max-Age=0 remove their name from the string
 * at once, and the rest are cut to their name=value part by cutSetCookie. The new pairs go first,
 * and old pairs of other names are appended while room lasts. hasCookie and removeCookie read and
 * rebuild the string through the same pair walk, which trims blanks and skips empty pieces. Names
 * must match exactly; attribute names are matched in any ASCII case.
 */
#include "util/http_cookies.h"

namespace orvane::util {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t findNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view pairName(std::string_view pair) {
    pair = trimBlanks(pair);
    std::size_t eq = pair.find('=');
    return eq == std::string_view::npos ? pair : pair.substr(0, eq);
}

std::string_view skipLead(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '='))
        value.remove_prefix(1);
    return value;
}

template <typename F>
void forEachPair(std::string_view cookies, F f) {
    std::size_t start = 0;
    // The <= lets the text after the last ';' (or all of a string with none) form a final pair; an
    // empty string yields one empty piece, which is skipped.
    while (start <= cookies.size()) {
        std::size_t end = cookies.find(';', start);
        if (end == std::string_view::npos) end = cookies.size();
        std::string_view pair = trimBlanks(cookies.substr(start, end - start));
        if (!pair.empty()) f(pair);
        start = end + 1;
    }
}

}  // namespace

std::string cutSetCookie(std::string_view value) {
    value = skipLead(value);
    std::size_t cut = value.size();
    // The value ends at the first ';', CR or LF, or earlier at a Path=, Domain= or Expires written
    // in any case; e.g. "  sid=ab c; Path=/" gives "sid=ab c;".
    for (std::string_view stop : {std::string_view(";"), std::string_view("\r"), std::string_view("\n")}) {
        std::size_t p = value.find(stop);
        if (p < cut) cut = p;
    }
    for (std::string_view stop : {std::string_view("Path="), std::string_view("Domain="), std::string_view("Expires")}) {
        std::size_t p = findNoCase(value, stop);
        if (p < cut) cut = p;
    }
    value = value.substr(0, cut);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return {};
    std::string out;
    out.reserve(value.size() + 1);
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control bytes 1 to 8 become '_', tabs become spaces, and runs of spaces shrink to one.
        if (u >= 1 && u <= 8) c = '_';
        else if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    out.push_back(';');
    return out;
}

bool setCookieDeletes(std::string_view value) {
    std::size_t from = 0;
    for (;;) {
        std::size_t p = findNoCase(value.substr(from), "Max-Age=0");
        if (p == std::string_view::npos) return false;
        std::size_t after = from + p + 9;
        // A 0 followed by another digit (Max-Age=05) is not a deletion, so the search resumes
        // after it.
        if (after >= value.size() || value[after] < '0' || value[after] > '9') return true;
        from = after;
    }
}

bool hasCookie(std::string_view cookies, std::string_view name) {
    bool found = false;
    forEachPair(cookies, [&](std::string_view pair) {
        if (pair.find('=') != std::string_view::npos && pairName(pair) == name) found = true;
    });
    return found;
}

void removeCookie(std::string& cookies, std::string_view name) {
    std::string kept;
    forEachPair(cookies, [&](std::string_view pair) {
        // Only pairs with '=' are matched; bare pieces are kept, and the rebuilt string has no
        // trailing ';'.
        if (pair.find('=') != std::string_view::npos && pairName(pair) == name) return;
        if (!kept.empty()) kept.push_back(';');
        kept.append(pair);
    });
    cookies = std::move(kept);
}

void applySetCookies(std::string& cookies, std::size_t capacity, const std::vector<std::string_view>& values) {
    if (values.empty()) return;
    std::string fresh;
    for (std::string_view v : values) {
        // Deletions change cookies immediately, so they stand even when the new pairs turn out not
        // to fit.
        if (setCookieDeletes(v)) {
            std::string_view pair = skipLead(v);
            std::size_t end = pair.find_first_of(";\r\n");
            if (end != std::string_view::npos) pair = pair.substr(0, end);
            std::string name(pairName(pair));
            if (!name.empty()) removeCookie(cookies, name);
            continue;
        }
        fresh += cutSetCookie(v);
    }
    if (fresh.size() >= capacity) return;  // the new pairs do not fit: keep what we had
    std::string merged = fresh;
    // Old pairs follow the new ones unless the new text sets the same name; an old pair is dropped
    // once 64 bytes or fewer remain or when it and its ';' would reach capacity. E.g. cookies
    // "a=1;b=2" with values "b=3; Path=/" and "a=; Max-Age=0" end as "b=3".
    forEachPair(cookies, [&](std::string_view pair) {
        if (hasCookie(fresh, pairName(pair))) return;
        if (capacity - merged.size() <= 64) return;
        if (merged.size() + pair.size() + 1 >= capacity) return;
        merged.append(pair);
        merged.push_back(';');
    });
    while (!merged.empty() && merged.back() == ';') merged.pop_back();
    cookies = std::move(merged);
}

}  // namespace orvane::util
