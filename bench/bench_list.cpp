// Filling the list of page 0 against one sequential read of the consignment table, in the
// same run, warm.
//
//   bench_list [records]        (default 100000)
//
// The table DATA/recinput.dat is written directly in the engine's format (header, records
// with identifiers 1..n; texts of a typical export consignment) and opened with the engine.
// fillList is what the page does to rebuild its list: the rows of every record that passes
// the mark filter, taken from the mapped table under the table lock (the model's reset around
// it costs nothing further: its cells are formed only for the rows in sight). The first screen
// — 40 rows of 38 cells formed as the view asks for them — is timed apart. The baseline reads
// the whole file once with read() into a 1 MiB buffer. Both run once to warm the page cache,
// then five times each, alternating; the medians are compared.
//
// The target: fillList of 100,000 consignments under 1 s.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_result.h"
#include "records/pre_record_list.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::store::ShipmentRecord;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

ShipmentRecord sampleRecord(int i) {
  ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 9;
  r.ITEMTYPE = 1;
  r.PAYWAY = static_cast<std::uint8_t>(i % 3);
  r.QUANTITY = 3;
  r.GPRICE = 250;
  r.DVALUE = 750;
  r.ITEM = 1;
  r.WEIGHT = 2.5;
  r.MARKED = static_cast<std::uint8_t>(i % 2);
  r.HILITE = static_cast<std::uint8_t>(i % 7 == 0);
  char num[32];
  std::snprintf(num, sizeof num, "BW7%09d", i);
  orvane::store::setText(r.NUM, std::string_view(num));
  orvane::store::setText(r.EMSKIND, orvane::util::utf16ToGbk(u"DHL快递"));
  orvane::store::setText(r.DES, orvane::util::utf16ToGbk(u"美国"));
  orvane::store::setText(r.SNAME, orvane::util::utf16ToGbk(u"王芳"));
  orvane::store::setText(r.RNAME, std::string_view("James Smith"));
  orvane::store::setText(r.RADDR, std::string_view("350 Fifth Avenue, Suite 4100"));
  orvane::store::setText(r.RCITY, std::string_view("New York"));
  orvane::store::setText(r.RCOUNTRY, std::string_view("United States"));
  orvane::store::setText(r.RPOST, std::string_view("10118"));
  orvane::store::setText(r.GOODS, orvane::util::utf16ToGbk(u"蓝牙耳机,数据线,手机壳"));
  orvane::store::setText(r.MEMO, orvane::util::utf16ToGbk(u"易碎"));
  return r;
}

bool writeTable(const std::string& path, int n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  char header[orvane::store::TableFile::kHeaderSize] = {};
  std::memcpy(header, &n, 4);
  std::memcpy(header + 4, &n, 4);
  bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
  std::vector<ShipmentRecord> block;
  block.reserve(1024);
  for (int i = 0; i < n && ok; ++i) {
    ShipmentRecord r = sampleRecord(i);
    r.id = i + 1;
    block.push_back(r);
    if (block.size() == block.capacity() || i + 1 == n) {
      ok = std::fwrite(block.data(), sizeof(ShipmentRecord), block.size(), f) == block.size();
      block.clear();
    }
  }
  return std::fclose(f) == 0 && ok;
}

// One sequential read of the whole file; returns a checksum so the read is not optimised away.
unsigned readAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<unsigned char> buffer(1 << 20);
  unsigned sum = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i += 4096) sum += buffer[static_cast<std::size_t>(i)];
  }
  ::close(fd);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-bench-list-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  const std::string path = dir + "/recinput.dat";
  int status = 1;
  if (!writeTable(path, n)) {
    std::fprintf(stderr, "writing %s failed\n", path.c_str());
  } else {
    orvane::store::Tables tables;
    if (tables.shipments.openTable(path) != n) {
      std::fprintf(stderr, "opening the table failed: %s\n", tables.shipments.errorText().c_str());
    } else {
      tables.lock.set();
      orvane::records::PreRecordList list(tables);
      list.setOfferedKinds({orvane::util::utf16ToGbk(u"DHL快递")});
      unsigned sink = readAll(path);  // warm
      list.fill();
      std::vector<double> fills, reads, screens;
      for (int run = 0; run < 5; ++run) {
        Clock::time_point t = Clock::now();
        list.fill();
        fills.push_back(secondsSince(t));
        t = Clock::now();
        std::size_t chars = 0;
        for (int row = 0; row < std::min(40, list.size()); ++row)
          for (int c = 0; c < orvane::records::kListColumnCount; ++c) chars += list.cell(row, c).size();
        screens.push_back(secondsSince(t));
        sink += static_cast<unsigned>(chars);
        t = Clock::now();
        sink += readAll(path);
        reads.push_back(secondsSince(t));
      }
      const double fill = median(fills);
      const double read = median(reads);
      const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
      std::printf("records                        %d (%d rows listed)\n", n, list.size());
      std::printf("fillList                       %9.1f ms (median of 5, warm)\n", fill * 1e3);
      std::printf("first screen (40 x 38 cells)   %9.3f ms\n", median(screens) * 1e3);
      std::printf("sequential read of the file    %9.1f ms (%.0f MB)\n", read * 1e3, megabytes);
      std::printf("ratio fillList / read          %9.2f\n", read > 0 ? fill / read : 0.0);
      std::printf("target fillList under 1 s      %s\n", fill < 1.0 ? "met" : "MISSED");
      const std::string records = ", " + std::to_string(n) + " records";
      orvane::bench::boundResult("fillList" + records, fill * 1e3, "ms", "< 1 s", fill < 1.0, 1);
      orvane::bench::ratioResult("fillList / sequential read" + records, fill * 1e3, read * 1e3, "ms", "-", 1);
      orvane::bench::plainResult("first screen, 40 x 38 cells", median(screens) * 1e3, "ms");
      std::fprintf(stderr, "(checksum %u)\n", sink);
      status = fill < 1.0 ? 0 : 2;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
