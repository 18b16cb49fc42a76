// City suggestions per keystroke: searchCities(text, 5) over 331,060 generated entries, side by
// side with a plain std::string_view::find loop over the same names in one contiguous buffer,
// in the same run. The ratio of the two is the figure to watch (target: at most 2). The load of
// the whole city.dat (deciphering, checks, the name view) is measured as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_google.h"
#include "lookup/address_book.h"

namespace {

using orvane::lookup::CityRow;
using orvane::lookup::WorldCityList;

constexpr std::size_t kEntries = 331060;
constexpr std::size_t kCountries = 104;

// Pronounceable upper-case names from a fixed pseudo-random sequence, spread over 104 countries.
const std::string& cityFile() {
    static const std::string bytes = [] {
        std::vector<CityRow> rows;
        rows.reserve(kEntries);
        std::uint32_t x = 2024;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return (x >> 8) & 0xFFFF;
        };
        static const char* syllables[] = {"BA", "NO", "KI", "LA", "MER", "SAN", "TO", "RIO", "VEL", "DOR",
                                          "GRA", "NE", "PO", "LIS", "HAM", "BURG", "STA", "DT", "ON", "WEST"};
        for (std::size_t i = 0; i < kEntries; ++i) {
            std::string name;
            const std::uint32_t parts = 2 + next() % 3;
            for (std::uint32_t p = 0; p < parts; ++p) name += syllables[next() % 20];
            if (next() % 7 == 0) name += " " + std::string(syllables[next() % 20]);
            const std::string country = "C" + std::to_string(i * kCountries / kEntries);
            rows.push_back(CityRow{country, std::to_string(10000 + i % 90000), std::to_string(10000 + i % 90000 + 99),
                                   name, "R" + std::to_string(next() % 50), country});
        }
        std::string error;
        return orvane::lookup::buildWorldCityFile(rows, error);
    }();
    return bytes;
}

const WorldCityList& cityList() {
    static const WorldCityList list = [] {
        WorldCityList l;
        l.loadBytes(cityFile());
        return l;
    }();
    return list;
}

// Ten texts typed one keystroke at a time: each prefix is one search.
const std::vector<std::string>& keystrokes() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const char* text : {"BANO", "SANTO", "RIOLA", "HAMBURG", "WEST", "MERDOR", "KIKI", "GRANE", "LISON", "ZZZ"})
            for (std::size_t n = 1; n <= std::string_view(text).size(); ++n) out.emplace_back(text, n);
        return out;
    }();
    return all;
}

void BM_SearchCities(benchmark::State& state) {
    const WorldCityList& list = cityList();
    for (auto _ : state)
        for (const std::string& text : keystrokes()) benchmark::DoNotOptimize(list.searchCities(text, 5));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keystrokes().size()));
}
BENCHMARK(BM_SearchCities)->Unit(benchmark::kMicrosecond);

// The baseline: the names in the same order in one buffer, each searched with find until five
// names matched.
void BM_PlainFindLoop(benchmark::State& state) {
    const WorldCityList& list = cityList();
    std::string buffer;
    std::vector<std::string_view> names;
    for (const orvane::lookup::CityEntry& e : list.entries()) buffer += e.name;
    names.reserve(list.entries().size());
    std::size_t at = 0;
    for (const orvane::lookup::CityEntry& e : list.entries()) {
        names.emplace_back(buffer.data() + at, e.name.size());
        at += e.name.size();
    }
    for (auto _ : state) {
        for (const std::string& text : keystrokes()) {
            std::vector<int> found;
            for (std::size_t i = 0; i < names.size() && found.size() < 5; ++i)
                if (names[i].find(text) != std::string_view::npos) found.push_back(static_cast<int>(i));
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keystrokes().size()));
}
BENCHMARK(BM_PlainFindLoop)->Unit(benchmark::kMicrosecond);

void BM_LoadCityFile(benchmark::State& state) {
    const std::string& bytes = cityFile();
    for (auto _ : state) {
        WorldCityList list;
        benchmark::DoNotOptimize(list.loadBytes(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadCityFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvane::bench::runGoogleBenchmarks(
        argc, argv,
        {{"searchCities per keystroke run / plain find loop", "BM_SearchCities", "BM_PlainFindLoop", "<= 2"},
         {"city.dat load", "BM_LoadCityFile", "", "-"}});
}
