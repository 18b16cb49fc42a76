#include "util/json.h"

namespace orvane::util {

void jsonAddInt(std::string&, std::string_view, std::int64_t, bool) {}
void jsonAddUInt64(std::string&, std::string_view, std::uint64_t, bool) {}
void jsonAddDouble(std::string&, std::string_view, double, int, bool) {}
void jsonAddBool(std::string&, std::string_view, bool, bool) {}
std::string escapeJsonText(std::string_view, const JsonTextOptions&) { return {}; }
void jsonAddText(std::string&, std::string_view, std::optional<std::string_view>, bool, const JsonTextOptions&) {}
void jsonAddRaw(std::string&, std::string_view, std::string_view, bool) {}
std::size_t jsonFindKey(std::string_view, std::string_view) { return std::string_view::npos; }
std::size_t jsonStringEnd(std::string_view) { return std::string_view::npos; }
std::string jsonGetText(std::string_view, std::string_view, std::size_t, bool) { return {}; }
std::int64_t jsonGetInt(std::string_view, std::string_view, std::int64_t fallback) { return fallback; }
double jsonGetDouble(std::string_view, std::string_view, double fallback) { return fallback; }
bool jsonWellFormed(std::string_view) { return false; }
JsonKind jsonValueKind(std::string_view, std::string_view) { return JsonKind::Missing; }
std::optional<std::int64_t> jsonGetInteger(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::vector<std::string_view>> jsonArrayElements(std::string_view, std::string_view) {
    return std::nullopt;
}
std::string jsonDecodeString(std::string_view, std::size_t, bool) { return {}; }

}  // namespace orvane::util
