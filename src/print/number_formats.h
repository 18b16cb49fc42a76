#pragma once
// Which cell number formats show a date or time, for the readers that meet raw numbers.
#include <string_view>

namespace orvane::print {

// True for the built-in date and time formats (by identifier) and for format codes that
// show a year, month, day, hour, minute or second outside quoted text, escapes and brackets
// (except the elapsed-time brackets [h], [m], [s]).
bool isDateFormatId(int id);
bool isDateFormatCode(std::string_view code);

}  // namespace orvane::print
