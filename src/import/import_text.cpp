#include "import/import_text.h"

#include <algorithm>
#include <charconv>

#include "util/encoding.h"
#include "util/file_io.h"

namespace orvane::import {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::u16string decimal(long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return {buf, r.ptr};
}

std::u16string unknownCodePageMessage(int codePage) {
  return u"文件编码(代码页 " + decimal(codePage) + u")无法识别。";
}

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    unsigned hi = bigEndian ? p[i] : p[i + 1];
    unsigned lo = bigEndian ? p[i + 1] : p[i];
    out.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  if (i < bytes.size()) out.push_back(kReplacement);  // a cut-off last unit
  return out;
}

// Code pages the shared converter does not name, through the C library's "CP<n>" converter.
// Bytes it rejects become U+FFFD one by one. False when the C library does not know the name.
bool windowsCodePageToWide(int codePage, std::string_view text, std::u16string& out) {
  std::string name = "CP";
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, codePage);
  name.append(buf, r.ptr);
  return util::iconvToUtf16(name.c_str(), text, out, kReplacement);
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::u16string fileTooLargeMessage() {
  return u"文件太大，超过" + decimal(static_cast<long long>(kMaxImportFileBytes)) + u" 字节。";
}

ImportText decodeImportFile(std::string_view bytes, int codePage) {
  ImportText result;
  if (startsWith(bytes, "\xEF\xBB\xBF")) {
    result.source = SourceEncoding::utf8Bom;
    result.text = util::utf8ToUtf16(bytes.substr(3));
  } else if (startsWith(bytes, "\xFF\xFE")) {
    result.source = SourceEncoding::utf16le;
    result.text = decodeUtf16(bytes.substr(2), false);
  } else if (startsWith(bytes, "\xFE\xFF")) {
    result.source = SourceEncoding::utf16be;
    result.text = decodeUtf16(bytes.substr(2), true);
  } else if (!util::codePageToWide(codePage, bytes, result.text)) {
    result.text.clear();
    if (codePage <= 0 || !windowsCodePageToWide(codePage, bytes, result.text)) {
      result.text.clear();
      result.error = unknownCodePageMessage(codePage);
    }
  }
  return result;
}

ImportText readImportFile(const std::string& path, int codePage) {
  ImportText result;
  const long long size = util::fileSize(path);
  if (size < 0) {
    result.error = kFileOpenErrorText;
    return result;
  }
  if (static_cast<unsigned long long>(size) > kMaxImportFileBytes) {
    result.error = fileTooLargeMessage();
    return result;
  }
  // One byte more than allowed, so a file that grew since its size was taken is still caught.
  std::string bytes;
  if (util::readFileBytes(path, kMaxImportFileBytes + 1, bytes) != util::ReadOutcome::Read) {
    result.error = kFileOpenErrorText;
    return result;
  }
  if (bytes.size() > kMaxImportFileBytes) {
    result.error = fileTooLargeMessage();
    return result;
  }
  return decodeImportFile(bytes, codePage);
}

std::string importFieldGbk(std::u16string_view value, bool keepReferences) {
  // Plain ASCII, the common cell, is its own GBK either way: no accent folds below U+00C0, no
  // reference is written below U+0080, and the capacity of the references form is never reached.
  if (std::all_of(value.begin(), value.end(), [](char16_t u) { return u < 0x80; })) {
    std::string out(value.size(), '\0');
    std::transform(value.begin(), value.end(), out.begin(), [](char16_t u) { return static_cast<char>(u); });
    return out;
  }
  if (keepReferences) return util::wideToGbkWithReferences(value, value.size() * 8 + 1, true);
  std::u16string folded(value);
  util::foldAccents(folded);
  return util::utf16ToGbk(folded);
}

bool keepsReferences(int importFieldIndex) {
  switch (importFieldIndex) {
    case 15:  // 收件人
    case 16:  // 收件单位
    case 17:  // 收件地址
    case 20:  // 收件国家
    case 21:  // 收件省州
    case 22:  // 收件城市
    case 50:  // 收件地址1
    case 51:  // 收件地址2
    case 52:  // 收件地址3
      return true;
    default:
      return false;
  }
}

}  // namespace orvane::import
