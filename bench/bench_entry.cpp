// Saving a consignment through the entry form against appending the same records raw, in the
// same run, on tables that already hold many consignments.
//
//   bench_entry [saves]        (default 300 per table size)
//
// Each consignment has 3 goods lines and 2 pieces, so one save stores six records: the
// consignment, then its goods lines and pieces. The raw baseline appends the same six records
// with TableFile::append (each append on disk when it returns), nothing else. The form save
// does everything ConsignmentForm::save does on top: building and checking the record, the
// duplicate-number check, the table lock, the appends, and the reset for the next record. The
// goods and pieces dialogs are filled before the clock starts (typing, not saving); their time
// is printed apart.
//
// Both run on the same three table files, alternating one raw consignment with one saved
// one, so both see the same table sizes and the same disk. The files are written directly
// first with 1,000 and with 100,000 consignments (each with its goods lines and pieces). The
// first save of a run builds the waybill-number index (one walk over the table, once per
// process); it is timed apart and not counted in the ratio.
//
// Times are per consignment in microseconds: wall clock (mean and median) and this thread's
// CPU time.
//
// The files live in a fresh directory under $TMPDIR (or /tmp), which should be on the disk
// the client's data would be on: the figures are dominated by the cost of a durable write.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_result.h"
#include "entry/consignment_form.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::entry::FieldId;
using orvane::store::GoodsLine;
using orvane::store::PieceWeight;
using orvane::store::ShipmentRecord;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of this thread: the work besides waiting for the disk. A save that walked the
// table would show here, growing with the table.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string numberOf(const char* prefix, int i) {
  char num[32];
  std::snprintf(num, sizeof num, "%s%09d", prefix, i);
  return num;
}

ShipmentRecord sampleRecord(const std::string& num) {
  ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 9;
  r.QUANTITY = 3;
  r.ITEM = 2;
  r.WEIGHT = 2.5;
  orvane::store::setText(r.NUM, std::string_view(num));
  orvane::store::setText(r.RNAME, std::string_view("John Smith"));
  orvane::store::setText(r.RPHONE, std::string_view("+1 212 555 0147"));
  orvane::store::setText(r.RADDR, std::string_view("350 Fifth Avenue, New York"));
  orvane::store::setText(r.GOODS, std::string_view("shirt,cap,cable"));
  return r;
}

GoodsLine sampleLine(std::int32_t parent, int k) {
  GoodsLine g{};
  g.parent = parent;
  orvane::store::setText(g.cgoods, std::string_view(k == 0 ? "shirt" : k == 1 ? "cap" : "cable"));
  g.iquantity = 1 + k;
  g.fprice = 2.5;
  return g;
}

PieceWeight samplePiece(std::int32_t parent) {
  PieceWeight p{};
  p.parent = parent;
  p.ilong = 40;
  p.iwidth = 30;
  p.iheight = 20;
  p.iweight = 1250;
  p.npercent = 100;
  return p;
}

// A table file as the engine writes it: the header (count, last identifier) and the records
// with identifiers 1..n.
template <class Record, class Make>
bool writeTable(const std::string& path, int n, Make make) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  char header[orvane::store::TableFile::kHeaderSize] = {};
  std::memcpy(header, &n, 4);
  std::memcpy(header + 4, &n, 4);
  bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
  std::vector<Record> block;
  block.reserve(4096);
  for (int i = 0; i < n && ok; ++i) {
    Record r = make(i);
    const std::int32_t id = i + 1;
    std::memcpy(&r, &id, 4);
    block.push_back(r);
    if (block.size() == block.capacity() || i + 1 == n) {
      ok = std::fwrite(block.data(), sizeof(Record), block.size(), f) == block.size();
      block.clear();
    }
  }
  return std::fclose(f) == 0 && ok;
}

bool writeStore(const std::string& dir, int consignments) {
  return writeTable<ShipmentRecord>(dir + "/recinput.dat", consignments,
                                    [](int i) { return sampleRecord(numberOf("OLD", i)); }) &&
         writeTable<GoodsLine>(dir + "/recgoods.dat", consignments * 3,
                               [](int i) { return sampleLine(i / 3 + 1, i % 3); }) &&
         writeTable<PieceWeight>(dir + "/recweight.dat", consignments * 2,
                                 [](int i) { return samplePiece(i / 2 + 1); });
}

struct Figures {
  double raw = 0;         // seconds for all raw consignments
  double save = 0;        // seconds in ConsignmentForm::save
  double typing = 0;      // seconds filling the form and its dialogs
  double firstSave = 0;   // the save that built the number index
  double rawCpu = 0;      // CPU seconds of the raw appends
  double saveCpu = 0;     // CPU seconds of the saves
  std::vector<double> rawEach, saveEach;
  bool ok = false;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Types one consignment into the form: the boxes, 3 goods lines, 2 pieces.
bool typeConsignment(orvane::entry::ConsignmentForm& form, const std::string& num) {
  form.setText(FieldId::NUM, orvane::util::gbkToUtf16(num));
  form.setText(FieldId::RNAME, u"John Smith");
  form.setText(FieldId::RPHONE, u"+1 212 555 0147");
  form.setText(FieldId::RADDR, u"350 Fifth Avenue, New York");
  form.setText(FieldId::ITEM, u"2");
  orvane::entry::GoodsLinesEditor goods = form.goodsEditor();
  for (const char16_t* name : {u"shirt", u"cap", u"cable"}) {
    goods.resetFields();
    goods.edit().name = name;
    goods.edit().price = u"2.50";
    if (goods.addOrUpdate()) return false;
  }
  if (!form.acceptGoods(goods).ok()) return false;
  orvane::entry::PiecesEditor pieces = form.piecesEditor();
  for (int i = 0; i < 2; ++i) {
    pieces.edit().weight = u"1.25";
    pieces.edit().length = u"40";
    pieces.edit().width = u"30";
    pieces.edit().height = u"20";
    if (!pieces.confirmPiece().stored) return false;
  }
  form.acceptPieces(pieces);
  return true;
}

Figures run(const std::string& dir, int stored, int saves) {
  Figures f;
  if (!writeStore(dir, stored)) {
    std::fprintf(stderr, "writing the tables in %s failed\n", dir.c_str());
    return f;
  }
  orvane::store::Tables tables;
  if (tables.shipments.openTable(dir + "/recinput.dat") != stored ||
      tables.goods.openTable(dir + "/recgoods.dat") != stored * 3 ||
      tables.pieces.openTable(dir + "/recweight.dat") != stored * 2) {
    std::fprintf(stderr, "opening the tables failed: %s\n", tables.shipments.errorText().c_str());
    return f;
  }
  tables.lock.set();
  orvane::entry::NumIndex numIndex;
  orvane::server::BaseDataStore baseData;
  orvane::store::AppSettings settings;
  orvane::entry::FormContext context{tables, numIndex, baseData, settings,
                                     [] { return orvane::entry::LocalDate{2024, 3, 9}; }, nullptr, nullptr, {}};
  orvane::entry::ConsignmentForm form(context, false);

  if (!typeConsignment(form, numberOf("FIRST", 0))) return f;
  auto start = Clock::now();
  if (!form.save().ok()) return f;
  f.firstSave = secondsSince(start);

  for (int i = 0; i < saves; ++i) {
    // Raw: the same six records, appended.
    start = Clock::now();
    double cpu = cpuSeconds();
    ShipmentRecord r = sampleRecord(numberOf("RAW", i));
    if (tables.shipments.append(r) == 0) return f;
    for (int k = 0; k < 3; ++k) {
      GoodsLine g = sampleLine(r.id, k);
      if (tables.goods.append(g) == 0) return f;
    }
    for (int k = 0; k < 2; ++k) {
      PieceWeight p = samplePiece(r.id);
      if (tables.pieces.append(p) == 0) return f;
    }
    const double raw = secondsSince(start);
    f.rawCpu += cpuSeconds() - cpu;
    f.raw += raw;
    f.rawEach.push_back(raw);

    start = Clock::now();
    if (!typeConsignment(form, numberOf("NEW", i))) return f;
    f.typing += secondsSince(start);
    start = Clock::now();
    cpu = cpuSeconds();
    orvane::entry::FormUpdate u = form.save();
    const double save = secondsSince(start);
    f.saveCpu += cpuSeconds() - cpu;
    if (!u.ok()) {
      std::fprintf(stderr, "save refused: %s\n", orvane::util::utf16ToUtf8(u.error->text).c_str());
      return f;
    }
    f.save += save;
    f.saveEach.push_back(save);
  }
  f.ok = tables.shipments.count() == stored + 1 + 2 * saves && tables.goods.count() == (stored + 1 + 2 * saves) * 3;
  if (!f.ok) std::fprintf(stderr, "the tables do not hold what was written\n");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int saves = argc > 1 ? std::atoi(argv[1]) : 300;
  if (saves < 1) {
    std::fprintf(stderr, "usage: %s [saves]\n", argv[0]);
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("%d consignments (1 record, 3 goods lines, 2 pieces) saved through the form and %d appended raw,\n"
              "alternating, per table size; files in %s\n\n",
              saves, saves, tmpl.c_str());
  std::printf("%-8s %12s %12s %11s %11s %9s %9s %9s %11s %7s %7s\n", "stored", "raw us/cons", "save us/cons",
              "raw median", "save median", "raw cpu", "save cpu", "typing", "first save", "ratio", "median");
  bool ok = true;
  std::vector<double> ratios;
  for (int stored : {1000, 100000}) {
    const std::string dir = tmpl + "/" + std::to_string(stored);
    std::filesystem::create_directory(dir);
    Figures f = run(dir, stored, saves);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!f.ok) {
      ok = false;
      continue;
    }
    const double ratio = f.save / f.raw;
    const double medianRatio = median(f.saveEach) / median(f.rawEach);
    std::printf("%-8d %12.1f %12.1f %11.1f %11.1f %9.1f %9.1f %9.1f %8.1f ms %7.3f %7.3f\n", stored,
                f.raw * 1e6 / saves, f.save * 1e6 / saves, median(f.rawEach) * 1e6, median(f.saveEach) * 1e6,
                f.rawCpu * 1e6 / saves, f.saveCpu * 1e6 / saves, f.typing * 1e6 / saves, f.firstSave * 1e3, ratio,
                medianRatio);
    ratios.push_back(ratio);
    orvane::bench::ratioResult("form save / raw appends, " + std::to_string(stored) + " stored", f.save * 1e6 / saves,
                               f.raw * 1e6 / saves, "us/cons", "<= 1.2", 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  if (!ok) return 1;
  std::printf("\nratios save/raw (1.0: the form adds nothing to the durable appends): %.3f at 1,000, %.3f at 100,000\n",
              ratios[0], ratios[1]);
  return 0;
}
