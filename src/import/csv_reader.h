#pragma once
// Splitting decoded CSV text (import_text.h) into lines of fields, as RFC 4180 reads them,
// with the leniency people's files need:
// - Fields are separated by the separator (a comma unless the format says otherwise). A line
//   ends at CR LF, LF or a lone CR. A trailing separator gives a last, empty field.
// - A field that starts with a double quote runs to the next double quote that is not doubled;
//   "" inside stands for one ". Separators, CR and LF inside the quotes belong to the field,
//   so one logical line may span several lines of the file. Text between the closing quote
//   and the next separator is appended to the field rather than starting a new one, so a
//   stray quote never shifts the columns after it.
// - Blank lines, and spaces, tabs, CR and LF before a line, are skipped; spaces and tabs
//   before a field are skipped (unless the separator is one of them).
// - A line holds at most kMaxCsvFields fields whose contents together take at most
//   kMaxCsvLineBytes bytes as GBK counts them (one byte per ASCII character, two per other
//   UTF-16 unit). A line over either limit, or a quote never closed before the end of the
//   text, is still read to its end (so the next line starts where it should) and comes back
//   with a fault naming the field; its fields must not be imported, since a cut-off line
//   would store a silently shortened value or shift the columns.
//
// The reader keeps a view of the text: the text must outlive it. Nothing here throws.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::import {

inline constexpr std::size_t kMaxCsvFields = 256;
inline constexpr std::size_t kMaxCsvLineBytes = 8191;

enum class CsvFault {
  none,
  tooManyFields,  // field number kMaxCsvFields + 1 was reached
  lineTooLong,    // the contents passed kMaxCsvLineBytes in field `faultField`
  unclosedQuote,  // the quote opened in field `faultField` is never closed
};

struct CsvLine {
  int number = 0;     // 1-based among the non-blank lines: the header is line 1
  int fileLine = 0;   // 1-based line of the file where this line starts
  std::vector<std::u16string> fields;  // complete only when fault is none
  CsvFault fault = CsvFault::none;
  int faultField = 0;  // 1-based field the fault is in
};

class CsvReader {
 public:
  explicit CsvReader(std::u16string_view text, char16_t separator = u',');

  // The next non-blank line; false at the end of the text.
  bool next(CsvLine& line);

 private:
  std::u16string_view text_;
  char16_t separator_;
  std::size_t pos_ = 0;
  int lines_ = 0;     // non-blank lines returned so far
  int fileLine_ = 1;  // line of the file at pos_
};

// GBK byte count of a UTF-16 text as the line limit counts it.
std::size_t gbkByteCount(std::u16string_view text);

// The message for a line with a fault, in the form of the other per-line messages:
// "\r\n第 %d 行数据错误,字段超过 256 个", "\r\n第 %d 行数据错误,第 %d 个字段起超过 8191 字节",
// "\r\n第 %d 行数据错误,第 %d 个字段引号不成对". Empty for a line without a fault.
std::u16string csvFaultMessage(const CsvLine& line);

}  // namespace orvane::import
