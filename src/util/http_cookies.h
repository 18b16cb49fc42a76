#pragma once
// The cookie text of the HTTP client: name=value pairs separated by ';', updated from the
// Set-Cookie lines of each answer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::util {

// The pair a Set-Cookie value contributes, as "name=value;": cut before its attributes
// (the first ';', CR or LF, or "Path=", "Domain=", "Expires"), trailing blanks dropped,
// control characters 1..8 turned into '_', tab/CR/LF into blanks, double blanks made single.
// Empty when nothing is left.
std::string cutSetCookie(std::string_view value);

// True when the Set-Cookie value deletes its cookie (Max-Age=0).
bool setCookieDeletes(std::string_view value);

// Removes every pair named `name` from the cookie text. Names match only at the start of a
// pair, so removing "id" leaves "sid=..." alone.
void removeCookie(std::string& cookies, std::string_view name);

// True when the cookie text has a pair named `name`.
bool hasCookie(std::string_view cookies, std::string_view name);

// Applies the Set-Cookie values of one answer (the text after "Set-Cookie:") to the cookie
// text: deletions first, then the new pairs in order, followed by the old pairs they do not
// replace while they fit (the text stays shorter than `capacity`, and old pairs are added
// only while more than 64 bytes remain). When the new pairs alone do not fit, the old text
// stays. No values, no change.
void applySetCookies(std::string& cookies, std::size_t capacity, const std::vector<std::string_view>& values);

}  // namespace orvane::util
