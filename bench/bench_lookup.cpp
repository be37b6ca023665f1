// A cache-hit lookup through the service's queue (normalise, read, decode, bearing,
// response) with 100,000 records in the cache, with and without its JSON text.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "cache/record_text.h"
#include "lookup/lookup_service.h"
#include "settings/config_dir.h"
#include "support/temp_config.h"

namespace {

// The number of cache rows inserted, and the modulus that keeps the chosen inputs within them.
constexpr int kRows = 100'000;

// A unique, upper-case key per index: i = 12345 gives "QQ5X12345", with the digit after QQ being i
// % 10.
std::string callFor(int i) { return "QQ" + std::to_string(i % 10) + "X" + std::to_string(i); }

// Each record carries lat and lon, which the hit check below expects to turn into a bearing.
vok::Fields recordFor(int i) {
  const std::string call = callFor(i);
  return vok::Fields{{{"call", call},
                      {"othercalls", call + "/P"},
                      {"entity", "291"},
                      {"fname", "Alexandra"},
                      {"name", "Example-Station"},
                      {"addr1", "12 Long Road"},
                      {"addr2", "Springfield"},
                      {"state", "ST"},
                      {"zip", "12345"},
                      {"country", "Testland"},
                      {"lat", "40.7128"},
                      {"lon", "-74.0060"},
                      {"grid", "FN20xr"},
                      {"email", "station@example.org"},
                      {"class", "E"},
                      {"expires", "2031-01-01"}}};
}

// One shared configuration directory with a full cache, filled once in one transaction.
struct Fixture {
  vok::test::TempConfig config;
  std::unique_ptr<vok::LookupService> service;
  std::vector<std::string> inputs;

  Fixture() {
    { auto created = vok::Cache::open(); }
    sqlite3* db = nullptr;
    sqlite3_open(vok::configPath("vok.db").c_str(), &db);
    // One transaction, so the 100,000 inserts commit once instead of each being its own commit.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Columns are bound by position: call, encoded fields, then a fixed timestamp, so their order
    // must match the table's.
    sqlite3_prepare_v2(db, "INSERT INTO vok VALUES(?, ?, 1700000000)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string call = callFor(i);
      const std::string data = vok::encodeFields(recordFor(i));
      // SQLITE_TRANSIENT makes SQLite copy the text, since call and data are destroyed at the end
      // of each pass.
      sqlite3_bind_text(insert, 1, call.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, data.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // Reset lets the same prepared statement step again with the next row's bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    vok::VOKSettings settings;
    settings.username = "user";
    settings.password = "secret";
    settings.qthLat = 51.05;
    settings.qthLon = 4.40;
    // The QTH coordinates give the service a home position from which to compute the bearing the
    // benchmarks check for.
    service = std::make_unique<vok::LookupService>(settings, vok::Cache::open());
    // Spread over the table, typed the way users type them.
    for (int i = 0; i < 1024; ++i) {
      // Multiplying by 97 spreads the 1024 picks across the table: i = 5 picks row 485, and i =
      // 1023 picks row 99231.
      std::string input = callFor(i * 97 % kRows);
      // The cast to unsigned char keeps tolower's argument in its defined range for every byte.
      for (auto& c : input) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      inputs.push_back(input);
    }
  }
};

Fixture& fixture() {
  // A function-local static, built on first use and shared by every benchmark, so the 100,000 rows
  // are inserted once per run.
  static Fixture f;
  return f;
}

void BM_LookupCacheHit(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the 1024 lower-case inputs, so normalisation is part of every timed lookup.
    auto response = f.service->lookup(f.inputs[i++ % f.inputs.size()], false, 30);
    if (!response.cached.value_or(false) || !response.bearing) state.SkipWithError("not a cache hit with bearing");
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_LookupCacheHit);

void BM_LookupCacheHitJsonText(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    // Same as above, with building the JSON text included in the timing.
    auto text = f.service->lookup(f.inputs[i++ % f.inputs.size()], false, 30).jsonText();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_LookupCacheHitJsonText);

// Where the time goes: the cache read alone, and the hand-over to the queue and back.
void BM_CacheGetOnly(benchmark::State& state) {
  // Called only so the database is filled; the fixture's service is not used here.
  fixture();
  auto cache = vok::Cache::open();
  std::size_t i = 0;
  for (auto _ : state) {
    // The same row sequence as the fixture's inputs, but in the stored upper case, so no
    // normalisation or queue is involved.
    auto hit = cache->get(callFor(static_cast<int>(i++ % 1024) * 97 % kRows));
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_CacheGetOnly);

void BM_QueueSync(benchmark::State& state) {
  vok::SerialQueue q;
  // A trivial task isolates the cost of handing work to the queue and waiting for its result.
  for (auto _ : state) benchmark::DoNotOptimize(q.sync([] { return 1; }));
}
BENCHMARK(BM_QueueSync);

}  // namespace

BENCHMARK_MAIN();
