#pragma once
// Text values inside the statements the gateway passes to the server's stored procedures.
//
// Values are the stored GBK bytes. Quotes are handled byte by byte, not character by
// character: a quote byte can never be the trail byte of a well-formed GBK pair, and treating a
// malformed lead byte (0x81 followed by a quote) as swallowing the quote would let a hostile
// value close the literal early and change the statement's shape.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::records {

// The value as it goes between single quotes of a statement: every quote doubled, a 0x07 in
// the first position (the payload's field separator) turned into 0x06. Without the quotes.
std::string sqlText(std::string_view value);

// Appends `'` + sqlText(value) + `'` to `out`.
void appendQuoted(std::string& out, std::string_view value);

// A value for the insert statements that travel inside a text argument: every quote becomes a
// backtick, so the embedded statement keeps its own quoting whatever the value holds.
std::string embeddedText(std::string_view value);

// The longest prefix of `value` of at most `maxBytes` bytes that splits neither a double-byte
// character nor a character reference ("&" up to the next ";", counted as one unit).
std::string_view cutText(std::string_view value, std::size_t maxBytes);

}  // namespace orvane::records
