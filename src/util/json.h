#pragma once
// JSON as flat text, without a document tree: the client builds every body it sends by
// appending members to a std::string, and reads the flat answers of the company gateways by
// searching the answer for a quoted key and taking the value after it.
//
// Encodings: inside the program text is GBK (code page 936), on the wire UTF-8. The text
// builder converts on the way out, the text readers on the way in. Numbers are written and
// read without the user's locale (util/numbers).
//
// Rules a caller relies on:
// - Builders append one member ("name":value) and, when `comma` is set, a ',' after it. The
//   caller writes the braces and brackets. Member names are ASCII and written as given.
// - A written string never breaks the JSON around it: the quotation mark, backslash, slash and
//   every control byte are escaped, so any text from a record or a user is safe to send.
// - The flat readers look at the FIRST occurrence of the quoted name only. They suit answers
//   whose members are known and unique; nested third-party answers, where a value may hold a
//   brace or a key may repeat, are read with a tree parser instead.
// - Reader outputs are bounded by a capacity that counts the terminator of the stored form,
//   so a result is at most capacity - 1 bytes and never ends in half a double-byte character.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::util {

inline constexpr int kJsonDefaultCodePage = 936;

// Longest string value the reader decodes; a longer one is taken raw (between its quotes).
inline constexpr std::size_t kJsonMaxDecodedValue = 15999;

// ---- Builder ----------------------------------------------------------------------------

// "name":value
void jsonAddInt(std::string& at, std::string_view name, std::int64_t value, bool comma);
void jsonAddUInt64(std::string& at, std::string_view name, std::uint64_t value, bool comma);
// The number with `decimals` places (1..6, rounded as printf rounds); any other count writes
// six places. A value that is no finite number is written as null.
void jsonAddDouble(std::string& at, std::string_view name, double value, int decimals, bool comma);
// "name":true / "name":false
void jsonAddBool(std::string& at, std::string_view name, bool value, bool comma);

// How a text becomes a JSON string value.
struct JsonTextOptions {
    // Code page of the text (936: GBK; 65001: the text is UTF-8 already; 20932 is read as
    // 51932). An unknown code page gives an empty value.
    int codePage = kJsonDefaultCodePage;
    // Carriage returns dropped and line feeds written as a blank (other escapes still apply).
    bool flattenLineBreaks = false;
    // Decode the x-hex form ('x' and groups of four upper-case hexadecimal digits, one UTF-16
    // unit each, low byte first) instead of sending it as it is. Off by default: an order
    // number such as "xA1B2" is an ordinary text.
    bool decodeHexForm = false;
};

// The escaped UTF-8 of a text, without quotes: converted from the code page, character
// references "&#N;" and named ones decoded, then every quotation mark, backslash, slash and
// control byte written as "\u00XX" (upper-case hexadecimal), or per `flattenLineBreaks`.
std::string escapeJsonText(std::string_view text, const JsonTextOptions& options = {});

// "name":"escaped text"; for no text (nullopt) "name":null. An empty text is "".
void jsonAddText(std::string& at, std::string_view name, std::optional<std::string_view> text, bool comma,
                 const JsonTextOptions& options = {});

// "name": followed by `raw` exactly as given (a value the caller built, e.g. an array).
void jsonAddRaw(std::string& at, std::string_view name, std::string_view raw, bool comma);

// ---- Flat readers -----------------------------------------------------------------------

// Position of the first occurrence of "name" (with its quotes) that is followed, after white
// space, by ':'; npos when there is none. Occurrences not followed by ':' are skipped.
std::size_t jsonFindKey(std::string_view name, std::string_view json);

// Position of the quotation mark that ends the string whose characters start `text` (the
// text just after an opening quote): the first '"' preceded by an even number of
// backslashes (none included). npos when the string never ends.
std::size_t jsonStringEnd(std::string_view text);

// The value of the first occurrence of "name", as GBK text of at most capacity - 1 bytes:
// - absent name, or its first occurrence not followed by ':': empty;
// - a string: decoded (escapes, \u escapes, UTF-8 to GBK); characters GBK lacks become
//   "&#N;" with `convert`, '?' without; a string without its closing quote gives empty;
// - null: empty;
// - anything else: copied up to the first white space, ',', ']' or '}'.
// White space after ':' includes "%20". A capacity of 0 gives empty.
std::string jsonGetText(std::string_view name, std::string_view json, std::size_t capacity, bool convert = true);

// The value read as text (at most 63 characters) and converted like atoi: leading digits
// after an optional sign, 0 when there are none; `fallback` when the text is empty.
std::int64_t jsonGetInt(std::string_view name, std::string_view json, std::int64_t fallback);
// The same with a decimal conversion (locale-free).
double jsonGetDouble(std::string_view name, std::string_view json, double fallback);

// ---- Checks for answers that must be trusted before anything is stored ------------------

// The kind of a JSON value.
enum class JsonKind { Missing, String, Number, Object, Array, True, False, Null, Invalid };

// True when `json` is exactly one complete, well-formed JSON value (RFC 8259; white space
// around it allowed). A cut answer, an HTML error page or trailing rubbish gives false.
bool jsonWellFormed(std::string_view json);

// The kind of the value of "name" (found as jsonFindKey finds it); Missing when absent,
// Invalid when what follows the ':' is no well-formed value.
JsonKind jsonValueKind(std::string_view name, std::string_view json);

// The value of "name" when it is a JSON number without fraction or exponent that fits an
// int64; nullopt otherwise (absent, a string, a decimal, out of range).
std::optional<std::int64_t> jsonGetInteger(std::string_view name, std::string_view json);

// The elements of the array that is the value of "name", each as the exact text of one
// element (strings are stepped over whole, so a '}' or ']' inside a text does not split an
// element). nullopt when the value is missing or not a well-formed array.
std::optional<std::vector<std::string_view>> jsonArrayElements(std::string_view name, std::string_view json);

// ---- Decoding a string value ------------------------------------------------------------

// The characters between a string's quotes (`raw`), decoded as jsonGetText does, within
// `capacity` (terminator counted).
std::string jsonDecodeString(std::string_view raw, std::size_t capacity, bool convert);

}  // namespace orvane::util
