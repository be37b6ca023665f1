// The country file: resolving a call (goal: at most 1 µs per call) and reading the file.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prefix/country_file.h"
#include "prefix/country_table.h"

namespace {

std::string systemFile() {
  std::ifstream file(vok::prefix::kSystemCountryFile);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Plain calls, exact calls, zone overrides, designators, suffixes, areas and misses.
const std::vector<std::string> kCalls = {
    "W1AW",    "DL1ABC",   "KH6ABC",  "AA2TT",    "KL7XX",    "RA0ZZ",  "UA9ABC",
    "G4XYZ",   "JA1ABC",   "VK2ABC",  "DL/W1AW",  "W1AW/P",   "W1AW/6", "UA1ABC/0",
    "W1AW/MM", "N2NL/MM",  "Q1ABC",   "ve3abc",   "PY2ABC/QRP", "ZL1AB"};

void BM_Resolve(benchmark::State& state) {
  const auto table = vok::prefix::CountryTable::parse(systemFile());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.resolve(kCalls[i]));
    if (++i == kCalls.size()) i = 0;
  }
  state.counters["goal_ns"] = 1000;
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kNanosecond);

// Through the shared file, as the socket's threads and the app ask it.
void BM_ResolveThroughTheFile(benchmark::State& state) {
  static vok::prefix::CountryFile file("/nonexistent", nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.resolve(kCalls[i]));
    if (++i == kCalls.size()) i = 0;
  }
  state.counters["goal_ns"] = 1000;
}
BENCHMARK(BM_ResolveThroughTheFile)->Threads(1)->Threads(4)->Unit(benchmark::kNanosecond);

void BM_ParseCountryFile(benchmark::State& state) {
  const std::string text = systemFile();
  for (auto _ : state) benchmark::DoNotOptimize(vok::prefix::CountryTable::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCountryFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
