/*
 * Builds the import dialog's type list and matches a picked entry and path back to an import
 * format, comparing extensions by their last three characters with ASCII case ignored. It also
 * turns the entry form's texts into the record every imported row starts from, passing each sender
 * text through the same trimming, accent folding and cutting that a save uses.
 */
#include "import/import_choice.h"

#include <algorithm>

#include "util/encoding.h"

namespace orvane::import {
namespace {

// Only A to Z are folded, so every other character must match exactly.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool endsWithNoCase(std::u16string_view text, std::u16string_view tail) {
  // An empty tail never matches, nor does a text shorter than the tail.
  if (tail.empty() || text.size() < tail.size()) return false;
  const std::u16string_view end = text.substr(text.size() - tail.size());
  return std::equal(end.begin(), end.end(), tail.begin(),
                    [](char16_t a, char16_t b) { return lowerAscii(a) == lowerAscii(b); });
}

// True only for a three-character extension equal to "xls" in any case, such as "XLS"; "xlsx"
// itself does not count.
bool isWorkbookExtension(std::u16string_view extension) { return endsWithNoCase(extension, u"xls") && extension.size() == 3; }

// The GBK a save stores for a typed text: trimmed, folded (no references) and within the field;
// a text longer than the field keeps its first whole characters.
void takeFormText(store::ShipmentRecord& record, entry::FieldId id, std::u16string_view typed) {
  const entry::FieldDef& def = entry::fieldDef(id);
  std::string gbk;
  // When takeText accepts the typed text, the bytes stored come from the trimmed, accent-folded
  // text rather than from what takeText wrote; either way storeText puts them into the field.
  if (entry::takeText(def, typed, gbk)) {
    std::u16string folded(entry::trimmed(typed));
    util::foldAccents(folded);
    gbk = util::utf16ToGbk(folded);
  }
  entry::storeText(record, def, gbk);
}

}  // namespace

std::vector<std::u16string> importFileFilters(const std::vector<ImportFormat>& formats) {
  std::vector<std::u16string> filters;
  filters.reserve(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const ImportFormat& f = formats[i];
    std::u16string patterns = u"*." + f.extension;
    if (isWorkbookExtension(f.extension)) patterns += u" *." + f.extension + u"x";
    std::u16string text = f.displayName + u" (" + patterns + u")";
    // The check covers every earlier entry: if formats 1 and 3 are both "订单" csv, entry 3 becomes
    // "订单 [3] (*.csv)".
    if (std::find(filters.begin(), filters.end(), text) != filters.end()) {
      const std::string position = std::to_string(i + 1);
      // The decimal digits are ASCII, so copying them one by one into char16_t gives the same
      // digits.
      text = f.displayName + u" [" + std::u16string(position.begin(), position.end()) + u"] (" + patterns + u")";
    }
    filters.push_back(std::move(text));
  }
  return filters;
}

std::u16string importDefaultSuffix(const std::vector<ImportFormat>& formats) {
  return formats.empty() ? std::u16string() : formats.front().extension;
}

bool importPathFits(const ImportFormat& format, std::u16string_view path) {
  if (format.extension.size() != 3) return false;
  // No dot is required: "a.XLSX" fits an "xls" format through the second test, and any path whose
  // last three characters are "csv" fits a csv format.
  if (endsWithNoCase(path, format.extension)) return true;
  return isWorkbookExtension(format.extension) && endsWithNoCase(path, format.extension + u"x");
}

std::optional<std::size_t> chosenImportFormat(const std::vector<ImportFormat>& formats, int filterIndex,
                                              std::u16string_view path) {
  // The entry index is also the format index, since importFileFilters lists one entry per format
  // in order.
  if (filterIndex < 0 || static_cast<std::size_t>(filterIndex) >= formats.size()) return std::nullopt;
  const auto index = static_cast<std::size_t>(filterIndex);
  if (!importPathFits(formats[index], path)) return std::nullopt;
  return index;
}

ImportTemplate templateFromForm(const entry::FormValues& form, const server::BaseData& data,
                                const entry::LocalDate& today) {
  using F = entry::FieldId;
  ImportTemplate base;
  store::ShipmentRecord& r = base.record;
  r.DATE_YEAR = static_cast<std::uint16_t>(today.year);
  r.DATE_MONTH = static_cast<std::uint8_t>(today.month);
  r.DATE_DAY = static_cast<std::uint8_t>(today.day);

  // The form's kind when the reference data knows it; else the first kind, as without a form.
  std::string kind = util::utf16ToGbk(entry::trimmed(form[F::EMSKIND]));
  // An empty or unknown kind becomes the first kind's name, or stays empty when the reference data
  // has no kinds.
  if (kind.empty() || !data.kindByName(kind)) kind = data.kinds().empty() ? std::string() : data.kinds().front().name;
  entry::storeText(r, entry::fieldDef(F::EMSKIND), kind);

  for (F id : {F::SNAME, F::SUNIT, F::SADDR, F::SPHONE, F::SPOST, F::SCOUNTRY, F::SPROVINCE, F::SCITY, F::SEMAIL,
               F::SSMS, F::DEPART, F::ADDRFROM})
    takeFormText(r, id, form[id]);

  // The destination goes through a scratch record so it is trimmed, folded and cut like a saved
  // field, yet stays out of the template's record.
  store::ShipmentRecord scratch{};
  takeFormText(scratch, F::DES, form[F::DES]);
  base.formDestination = std::string(entry::recordText(scratch, entry::fieldDef(F::DES)));
  return base;
}

}  // namespace orvane::import
