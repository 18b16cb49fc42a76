// GBK <-> UTF-16 over 10 MB of mixed text: our table conversions side by side with the C
// library's iconv ("CP936") doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "bench_google.h"
#include "util/encoding.h"

namespace {

using orvane::util::gbkPairUnit;

// About 10 MB of GBK: runs of ASCII words and punctuation mixed with runs of double-byte
// characters taken across the whole table (a fixed pseudo-random sequence).
const std::string& mixedGbk() {
  // Built on first use and kept for the process, so generating the text is never inside a timed
  // loop, and every benchmark converts the same bytes.
  static const std::string text = [] {
    std::string s;
    // The loop stops only after passing 10 MiB, by at most one run: 12 letters and a separator, or
    // 10 pairs (20 bytes), which the extra 64 bytes of reserve cover.
    const std::size_t target = 10u << 20;
    s.reserve(target + 64);
    std::uint32_t x = 12345;
    auto next = [&x] {
      // A linear congruential step that wraps modulo 2^32; the low 8 bits are dropped and 24 kept,
      // and the fixed seed gives the same text every run.
      x = x * 1103515245u + 12345u;
      return (x >> 8) & 0xFFFFFF;
    };
    while (s.size() < target) {
      // Values 0 and 1 of five choose an ASCII run, so about two runs in five are words.
      if (next() % 5 < 2) {
        std::uint32_t n = 1 + next() % 12;
        for (std::uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + next() % 26));
        s.push_back(next() % 4 == 0 ? ',' : ' ');
      } else {
        std::uint32_t n = 1 + next() % 10;
        for (std::uint32_t i = 0; i < n;) {
          // Lead bytes fall in 0x81..0xFE and trail bytes in 0x40..0xFE; a pair that gbkPairUnit
          // maps to 0 is drawn again without advancing i, so each run holds exactly n pairs.
          auto lead = static_cast<unsigned char>(0x81 + next() % 126);
          auto trail = static_cast<unsigned char>(0x40 + next() % 191);
          if (gbkPairUnit(lead, trail) == 0) continue;
          s.push_back(static_cast<char>(lead));
          s.push_back(static_cast<char>(trail));
          ++i;
        }
      }
    }
    return s;
  }();
  return text;
}

const std::u16string& mixedWide() {
  static const std::u16string text = orvane::util::gbkToUtf16(mixedGbk());
  return text;
}

// One iconv call over the whole input into a buffer sized for the worst case.
std::size_t iconvAll(iconv_t cd, const char* in, std::size_t inLen, char* out, std::size_t outCap) {
  // Called with null buffers, iconv resets the descriptor's shift state, so each iteration starts
  // from the initial state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  std::size_t il = inLen;
  std::size_t ol = outCap;
  // The return value is not checked; the figure returned is the number of bytes written, outCap
  // minus what is left.
  iconv(cd, &ip, &il, &op, &ol);
  return outCap - ol;
}

void BM_Table_GbkToUtf16(benchmark::State& state) {
  const std::string& gbk = mixedGbk();
  for (auto _ : state) {
    std::u16string wide = orvane::util::gbkToUtf16(gbk);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbk.size()));
}

void BM_Iconv_GbkToUtf16(benchmark::State& state) {
  const std::string& gbk = mixedGbk();
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  for (auto _ : state) {
    // Sized at one UTF-16 unit per input byte, enough since an ASCII byte or a two-byte pair each
    // give one unit; allocating inside the loop matches the table version, which also builds a new
    // string.
    std::u16string wide(gbk.size(), u'\0');
    std::size_t bytes = iconvAll(cd, gbk.data(), gbk.size(), reinterpret_cast<char*>(wide.data()), wide.size() * 2);
    wide.resize(bytes / 2);
    benchmark::DoNotOptimize(wide.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbk.size()));
}

void BM_Table_Utf16ToGbk(benchmark::State& state) {
  const std::u16string& wide = mixedWide();
  for (auto _ : state) {
    std::string gbk = orvane::util::utf16ToGbk(wide);
    benchmark::DoNotOptimize(gbk.data());
  }
  // Throughput counts the GBK size in both directions, so rates compare directly with the
  // GBK-to-UTF-16 pair.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixedGbk().size()));
}

void BM_Iconv_Utf16ToGbk(benchmark::State& state) {
  const std::u16string& wide = mixedWide();
  iconv_t cd = iconv_open("CP936", "UTF-16LE");
  for (auto _ : state) {
    // Each UTF-16 unit becomes at most two GBK bytes.
    std::string gbk(wide.size() * 2, '\0');
    std::size_t bytes = iconvAll(cd, reinterpret_cast<const char*>(wide.data()), wide.size() * 2, gbk.data(), gbk.size());
    gbk.resize(bytes);
    benchmark::DoNotOptimize(gbk.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixedGbk().size()));
}

BENCHMARK(BM_Table_GbkToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_GbkToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_Utf16ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_Utf16ToGbk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvane::bench::runGoogleBenchmarks(
      argc, argv,
      {{"GBK to UTF-16, 10 MB / iconv", "BM_Table_GbkToUtf16", "BM_Iconv_GbkToUtf16", "-"},
       {"UTF-16 to GBK, 10 MB / iconv", "BM_Table_Utf16ToGbk", "BM_Iconv_Utf16ToGbk", "-"}});
}
