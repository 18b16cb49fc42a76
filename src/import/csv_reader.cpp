/*
 * Splits UTF-16 text into CSV records one call at a time. next skips blank lines and leading
 * blanks, then reads fields up to the separator; double-quoted fields may hold separators, doubled
 * quotes and line breaks. It keeps two counts, records returned (number) and physical lines of the
 * file (fileLine), which differ when a quoted field spans lines. Length is measured in GBK bytes,
 * one per ASCII unit and two otherwise. Only the first fault of a record is kept and it stops
 * further fields being stored, but reading still runs to the record's end so the next call starts
 * cleanly.
 */
#include "import/csv_reader.h"

#include <charconv>

namespace orvane::import {
namespace {

std::u16string decimal(long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return {buf, r.ptr};
}

constexpr bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

}  // namespace

CsvReader::CsvReader(std::u16string_view text, char16_t separator) : text_(text), separator_(separator) {}

bool CsvReader::next(CsvLine& line) {
  line.fields.clear();
  line.fault = CsvFault::none;
  line.faultField = 0;
  const std::size_t size = text_.size();

  // Blank lines and white space before the line.
  while (pos_ < size) {
    const char16_t c = text_[pos_];
    if (c == u'\r') {
      ++fileLine_;
      ++pos_;
      if (pos_ < size && text_[pos_] == u'\n') ++pos_;
    } else if (c == u'\n') {
      ++fileLine_;
      ++pos_;
    } else if ((c == u' ' || c == u'\t') && c != separator_) {
      ++pos_;
    } else {
      break;
    }
  }
  // Returns false only when nothing but blank lines and white space remains.
  if (pos_ >= size) return false;
  line.number = ++lines_;
  line.fileLine = fileLine_;

  std::size_t bytes = 0;
  int fieldNo = 0;
  bool storing = true;
  std::u16string field;
  // Keeps the first fault and the field where it happened; later faults of the same record are
  // ignored.
  auto fail = [&](CsvFault fault) {
    if (line.fault == CsvFault::none) {
      line.fault = fault;
      line.faultField = fieldNo;
    }
    storing = false;
  };
  auto append = [&](char16_t c) {
    bytes += c < 0x80 ? 1 : 2;
    if (bytes > kMaxCsvLineBytes) fail(CsvFault::lineTooLong);
    if (storing) field.push_back(c);
  };

  for (;;) {
    ++fieldNo;
    if (static_cast<std::size_t>(fieldNo) > kMaxCsvFields) fail(CsvFault::tooManyFields);
    field.clear();
    while (pos_ < size && (text_[pos_] == u' ' || text_[pos_] == u'\t') && text_[pos_] != separator_) ++pos_;

    if (pos_ < size && text_[pos_] == u'"') {
      const std::size_t quoteAt = pos_;
      const int quoteLine = fileLine_;
      bool closed = false;
      ++pos_;
      while (pos_ < size) {
        const char16_t c = text_[pos_];
        if (c == u'"') {
          // A doubled quote inside quotes stands for one quote character in the field.
          if (pos_ + 1 < size && text_[pos_ + 1] == u'"') {
            append(u'"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          closed = true;
          break;
        }
        // A line break inside quotes belongs to the field; CR LF is one line of the file.
        if (c == u'\n' || (c == u'\r' && !(pos_ + 1 < size && text_[pos_ + 1] == u'\n'))) ++fileLine_;
        append(c);
        ++pos_;
      }
      // Rewinds to just after the opening quote and restores the line count, then skips to the end
      // of the physical line, so only this record is lost.
      if (!closed) {
        // Read as if the quote were not there: the line ends at its own line break, so one
        // stray quote costs this line, not every line after it.
        line.fault = CsvFault::unclosedQuote;
        line.faultField = fieldNo;
        storing = false;
        pos_ = quoteAt + 1;
        fileLine_ = quoteLine;
        while (pos_ < size && !isLineEnd(text_[pos_])) ++pos_;
      } else {
        while (pos_ < size && (text_[pos_] == u' ' || text_[pos_] == u'\t') && text_[pos_] != separator_) ++pos_;
      }
    }
    // An unquoted field, or text after a closing quote, up to the separator or the line end.
    while (pos_ < size && text_[pos_] != separator_ && !isLineEnd(text_[pos_])) append(text_[pos_++]);
    // Once a fault is recorded, no further fields are stored, so a faulty record's field list is
    // incomplete.
    if (storing) line.fields.push_back(field);

    // Text that ends without a line break still ends the record normally.
    if (pos_ >= size) break;
    if (text_[pos_] == separator_) {
      ++pos_;
      continue;
    }
    if (text_[pos_] == u'\r') {
      ++pos_;
      if (pos_ < size && text_[pos_] == u'\n') ++pos_;
    } else {
      ++pos_;
    }
    ++fileLine_;
    break;
  }
  return true;
}

// Counts one byte per ASCII unit and two otherwise, so "abc中" counts 5.
std::size_t gbkByteCount(std::u16string_view text) {
  std::size_t n = 0;
  for (char16_t c : text) n += c < 0x80 ? 1 : 2;
  return n;
}

std::u16string csvFaultMessage(const CsvLine& line) {
  // The message starts with a line break; the importer strips it and adds its own when it fills
  // the clipboard.
  const std::u16string head = u"\r\n第 " + decimal(line.number) + u" 行数据错误,";
  switch (line.fault) {
    case CsvFault::none:
      return {};
    case CsvFault::tooManyFields:
      return head + u"字段超过 " + decimal(static_cast<long long>(kMaxCsvFields)) + u" 个";
    case CsvFault::lineTooLong:
      return head + u"第 " + decimal(line.faultField) + u" 个字段起超过 " +
             decimal(static_cast<long long>(kMaxCsvLineBytes)) + u" 字节";
    case CsvFault::unclosedQuote:
      return head + u"第 " + decimal(line.faultField) + u" 个字段引号不成对";
  }
  return {};
}

}  // namespace orvane::import
