#pragma once
// Text helpers the server list queries share (internal to the records library): numbers
// written locale-free into UTF-16, GBK conversions of dialog values and answer fields, and
// the escaping of values placed in the detail panel's HTML.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::records::text {

// ASCII text as UTF-16.
std::u16string widen(std::string_view ascii);
// "%d", "%.Nf" and "%W.Nf" (right-aligned in W columns) as UTF-16.
std::u16string integer(long long value);
std::u16string fixed(double value, int decimals);
std::u16string padded(double value, int width, int decimals);

// The opening of a list page's summary line, shared by the server lists:
// `opening` + "T 票，P 页。◇当前为第N页：R票M件,重量W公斤".
std::u16string pageSummary(std::u16string_view opening, long long total, long long pages, long long page,
                           long long rows, long long pieces, double weight);

// Dialog text trimmed of white space and converted to GBK; characters without a GBK form
// travel as decimal references.
std::string dialogValue(std::u16string_view text);
// An answer field (GBK) as UTF-16.
std::u16string field(std::string_view gbk);
// An answer field with its decimal references "&#N;" turned back into characters.
std::u16string fieldDecoded(std::string_view gbk);
// `text` with & < > " ' written as entities.
std::u16string escapeHtml(std::u16string_view text);
// GBK bytes percent-encoded except unreserved ASCII.
std::string urlEncode(std::string_view bytes);

// The integer / decimal at the start of a field (0 when none), as atoi / atof would read them.
long long leadingInteger(std::string_view field);
double leadingDecimal(std::string_view field);

}  // namespace orvane::records::text
