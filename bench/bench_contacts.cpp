// The address book: importing contacts from an .xlsx against raw durable appends of the same
// records in the same run, and the suggestion lookups over a large book.
//
//   bench_contacts [contacts] [book]     (defaults 5000 and 50000)
//
// Import: importContactWorkbook of a sheet with `contacts` rows (read, checks, code generation,
// one durable append per contact, index insertion) into a fresh table.
// Baseline: ContactTable::append of the same records (as the import stored them) into another
// fresh table. Target: import/baseline <= 1.2.
// Suggestions: the median time of contactSuggestions over a book of `book` contacts, for typed
// codes, names and texts found only inside names.
// The files live in a fresh directory under $TMPDIR (or /tmp). Reported, not a test: the exit
// status is 1 only when a step fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_result.h"
#include "contact_sheet.h"
#include "import/contact_workbook.h"
#include "store/address_book.h"
#include "util/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace store = orvane::store;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string utf8(const std::u16string& s) { return orvane::util::utf16ToUtf8(s); }

// A Chinese name from two syllables of a fixed list, numbered so that every name is unique.
std::string nameOf(int i) {
  static const char16_t* const kFamily[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"赵", u"黄", u"周", u"吴"};
  static const char16_t* const kGiven[] = {u"小明", u"晓梅", u"秀英", u"建国", u"海燕", u"志强", u"丽娟", u"文华"};
  return utf8(std::u16string(kFamily[i % 10]) + kGiven[(i / 10) % 8]) + std::to_string(i);
}

std::vector<std::vector<std::string>> sheetRows(int n) {
  std::vector<std::vector<std::string>> rows{{"姓名", "电话", "地址", "城市", "邮编", "国家"}};
  rows.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i)
    rows.push_back({nameOf(i), std::to_string(13800000000LL + i), "北京市朝阳区建国路" + std::to_string(i) + "号",
                    "北京", "100020", "中国"});
  return rows;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int bookSize = argc > 2 ? std::atoi(argv[2]) : 50000;
  if (n < 1 || bookSize < 1) {
    std::fprintf(stderr, "usage: %s [contacts] [book]\n", argv[0]);
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const auto cleanup = [&dir] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };

  const std::string sheet = dir + "/contacts.xlsx";
  if (const std::string why = orvane::test::writeContactSheet(sheet, sheetRows(n)); !why.empty()) {
    std::fprintf(stderr, "writing the sheet: %s\n", why.c_str());
    cleanup();
    return 1;
  }

  // The import.
  store::ContactTable imported;
  if (imported.openTable(dir + "/imported.dat") < 0) return cleanup(), 1;
  store::AddressBook book(imported);
  book.rebuildIndexes();
  auto start = Clock::now();
  const store::ContactImportResult result = orvane::import::importContactWorkbook(sheet, book, {});
  const double importSeconds = since(start);
  if (result.written != n) {
    std::fprintf(stderr, "import wrote %d of %d: %s\n", result.written, n, result.message.c_str());
    cleanup();
    return 1;
  }

  // The same records appended raw.
  std::vector<store::ContactRecord> records;
  records.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < imported.count(); ++i) records.push_back(*imported.at(i));
  store::ContactTable raw;
  if (raw.openTable(dir + "/raw.dat") < 0) return cleanup(), 1;
  start = Clock::now();
  for (store::ContactRecord& r : records)
    if (raw.append(r) <= 0) return cleanup(), 1;
  const double appendSeconds = since(start);

  std::printf("%d contacts from an .xlsx; files in %s\n", n, dir.c_str());
  std::printf("  import             %8.3f s  (%7.1f us per contact)\n", importSeconds, importSeconds * 1e6 / n);
  std::printf("  raw appends        %8.3f s  (%7.1f us per contact)\n", appendSeconds, appendSeconds * 1e6 / n);
  std::printf("  ratio import/raw   %8.3f    (target <= 1.2)\n", importSeconds / appendSeconds);
  orvane::bench::ratioResult("contact import / raw appends, " + std::to_string(n) + " contacts", importSeconds,
                             appendSeconds, "s", "<= 1.2");

  // A large book, appended in one batch, then typed texts.
  store::ContactTable large;
  if (large.openTable(dir + "/large.dat") < 0) return cleanup(), 1;
  std::vector<store::ContactRecord> many(static_cast<std::size_t>(bookSize));
  for (int i = 0; i < bookSize; ++i) {
    store::ContactRecord& r = many[static_cast<std::size_t>(i)];
    const std::string name = orvane::util::utf16ToGbk(orvane::util::utf8ToUtf16(nameOf(i)));
    const std::string code = store::nameLetters(name) + std::to_string(i);
    const std::string phone = std::to_string(13800000000LL + i);
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    std::snprintf(r.code, sizeof r.code, "%s", code.c_str());
    std::snprintf(r.phone, sizeof r.phone, "%s", phone.c_str());
  }
  if (large.appendMany(many) <= 0) return cleanup(), 1;
  store::AddressBook largeBook(large);
  start = Clock::now();
  largeBook.rebuildIndexes();
  const double rebuildSeconds = since(start);
  const std::vector<std::string> typed = {
      "wx", "lj", "zz", "c", orvane::util::utf16ToGbk(u"王"), orvane::util::utf16ToGbk(u"刘晓"),
      orvane::util::utf16ToGbk(u"建国"), "4999"};
  std::vector<double> times;
  std::size_t found = 0;
  for (int round = 0; round < 50; ++round) {
    for (const std::string& t : typed) {
      start = Clock::now();
      found += largeBook.contactSuggestions(t).size();
      times.push_back(since(start));
    }
  }
  std::printf("\n%d contacts: index rebuild %.3f s\n", bookSize, rebuildSeconds);
  std::printf("  contactSuggestions median %.1f us over %zu calls (%zu entries found)\n", median(times) * 1e6,
              times.size(), found);
  orvane::bench::plainResult("contact index rebuild, " + std::to_string(bookSize) + " contacts", rebuildSeconds, "s");
  orvane::bench::plainResult("contactSuggestions median, " + std::to_string(bookSize) + " contacts",
                             median(times) * 1e6, "us", 1);
  cleanup();
  return 0;
}
