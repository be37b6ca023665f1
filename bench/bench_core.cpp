/*
 * Times the core helpers: callsign normalisation on ASCII and non-ASCII input, callsign extraction
 * from about 1 KB of text, JSON text for a filled success response, and the bearing calculation.
 * Each benchmark builds its input once, before the timed loop, so only the call inside `for (auto
 * _ : state)` is measured. The extraction benchmarks also report bytes per second.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "core/bearing.h"
#include "core/callsign.h"
#include "core/lookup_response.h"

namespace {

// About 1 KB of ordinary log text with the only callsign near its end.
std::string selection() {
  const std::string sentence =
      "Conditions on the band were quiet this morning, so we talked about antennas and the weather. ";
  std::string text;
  while (text.size() < 950) text += sentence;
  text += "Thanks for the QSO with n0call/p, 73!";
  return text;
}

vok::LookupResponse typicalSuccess() {
  vok::LookupResponse response;
  response.ok = true;
  response.input = "n0call/p";
  response.call = "N0CALL";
  response.source = "xml.vok.radio";
  response.cached = false;
  response.fetchedAt = 1700000000;
  response.fields = vok::Fields{{{"call", "N0CALL"},
                                 {"fname", "Zoë"},
                                 {"name", "Smith"},
                                 {"addr1", "12 Station Road"},
                                 {"addr2", "Antwerpen"},
                                 {"country", "Belgium"},
                                 {"grid", "JO21EE"},
                                 {"lat", "51.05"},
                                 {"lon", "4.40"},
                                 {"email", "n0call@example.org"}}};
  // Fixed values rather than a computed bearing, so the response is a constant input.
  response.bearing = vok::Bearing{291.4, 111.4, "WNW"};
  return response;
}

void normalizeCallsign(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vok::normalizeCallsign("qq/n0call/p"));
}
BENCHMARK(normalizeCallsign);

void normalizeCallsignNonAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vok::normalizeCallsign("dl1straße/p"));
}
BENCHMARK(normalizeCallsignNonAscii);

void extractCallsign1KB(benchmark::State& state) {
  const std::string text = selection();
  for (auto _ : state) benchmark::DoNotOptimize(vok::extractCallsign(text));
  // Iterations times text size lets the report show bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(extractCallsign1KB);

void extractCallsign1KBNonAscii(benchmark::State& state) {
  // The non-ASCII prefix adds multi-byte UTF-8 characters ahead of the ASCII text, and its bytes
  // count in the throughput.
  const std::string text = "Grüße aus Köln. " + selection();
  for (auto _ : state) benchmark::DoNotOptimize(vok::extractCallsign(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(extractCallsign1KBNonAscii);

void jsonTextSuccess(benchmark::State& state) {
  const auto response = typicalSuccess();
  for (auto _ : state) benchmark::DoNotOptimize(response.jsonText());
}
BENCHMARK(jsonTextSuccess);

void computeBearing(benchmark::State& state) {
  double lat = 40.7;
  for (auto _ : state) {
    // Passing lat through DoNotOptimize every iteration makes it opaque to the compiler, so the
    // bearing call cannot be folded into a constant computed once.
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(vok::computeBearing(51.05, 4.40, lat, -74.0));
  }
}
BENCHMARK(computeBearing);

}  // namespace

BENCHMARK_MAIN();
