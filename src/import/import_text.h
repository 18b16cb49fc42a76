#pragma once
// The text of an import file, decoded once. A CSV file arrives in whatever encoding the
// producing program chose: UTF-8 or UTF-16 with a byte-order mark, or 8-bit text in the code
// page its import format names. The whole file becomes UTF-16 here, before any splitting, so
// the splitter never meets a double-byte character whose second byte looks like a separator,
// and each field is converted to GBK exactly once, when it is taken into a record
// (importFieldGbk). Converting twice (code page -> GBK -> UTF-16 -> GBK) would turn every
// character GBK lacks into '?' before the receiver fields could keep it as a reference.
//
// Nothing here throws; failures come back as the message to show.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::import {

// Largest import file read; a larger one is refused before any of it is read.
inline constexpr std::size_t kMaxImportFileBytes = 20'000'000;

inline constexpr std::u16string_view kFileOpenErrorText = u"文件打开错误。";

// "文件太大，超过%d 字节。" with kMaxImportFileBytes.
std::u16string fileTooLargeMessage();

// Where the text came from; the decoded text is the same kind of UTF-16 in every case.
enum class SourceEncoding { utf8Bom, utf16le, utf16be, codePage };

struct ImportText {
  std::u16string text;    // without the byte-order mark
  std::u16string error;   // the message to show; empty on success
  SourceEncoding source = SourceEncoding::codePage;
  bool ok() const { return error.empty(); }
};

// Decodes a whole file. A UTF-8 byte-order mark (EF BB BF) makes it UTF-8, FF FE UTF-16LE,
// FE FF UTF-16BE; anything else is 8-bit text in `codePage` (0 and 936 GBK, 54936 GB18030,
// 1252, 932, 950 and every other code page the C library knows as "CP<n>"). Malformed input
// never fails: invalid UTF-8 and unmapped bytes become U+FFFD or '?', an odd last byte of
// UTF-16 becomes U+FFFD. Only an unknown code page fails, with a message naming it.
ImportText decodeImportFile(std::string_view bytes, int codePage);

// Reads `path` (at most kMaxImportFileBytes) and decodes it as decodeImportFile does.
// Failures: kFileOpenErrorText, fileTooLargeMessage().
ImportText readImportFile(const std::string& path, int codePage);

// GBK of one field's value, converted once. With `keepReferences` (receiver fields, whose
// names and addresses may be in any script) characters GBK lacks become "&#N;" references;
// otherwise accented Latin letters are folded as the entry form folds them and what is still
// missing becomes '?'. The result is not cut: the field check that follows must see the
// whole length to report a value that is too long.
std::string importFieldGbk(std::u16string_view value, bool keepReferences);

// True for the import fields whose values keep references: 收件人, 收件单位, 收件地址,
// 收件国家, 收件省州, 收件城市 and the three 收件地址 lines (by import field index).
bool keepsReferences(int importFieldIndex);

}  // namespace orvane::import
