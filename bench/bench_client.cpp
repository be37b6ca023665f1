// The data service client: reading a lookup answer, and a fetch against the loopback fake
// service with the client's one reused curl handle versus a fresh handle per request.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "client/http_client.h"
#include "client/lookup_answer.h"
#include "client/query.h"
#include "client/vok_api.h"
#include "client/xml_reader.h"
#include "core/fields.h"
#include "support/fake_service.h"
#include "support/sample_record.h"
#include "support/self_signed_cert.h"

namespace {

using vok::test::FakeService;


void BM_ParseLookupAnswer(benchmark::State& state) {
  const std::string body = vok::test::recordAnswer(vok::test::sampleRecord(), "0123456789abcdef0123456789abcdef");
  for (auto _ : state) {
    vok::XMLDelegate answer;
    answer.parse(body);
    auto result = vok::classifyLookup(answer);
    vok::Fields fields{std::move(std::get<vok::Pairs>(result))};
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseLookupAnswer);

// One simulated service per scheme for the whole run.
struct Service {
  explicit Service(bool https) {
    vok::test::FakeServiceOptions options;
    if (https) {
      cert = std::make_unique<vok::test::SelfSignedCert>();
      options.tls = vok::test::TlsFiles{cert->certFile(), cert->keyFile()};
      caFile = cert->certFile();
    }
    fake = std::make_unique<FakeService>(options);
    fake->addAccount("bench", "bench-pw");
    fake->addRecord("N0CALL", vok::test::sampleRecord());
  }
  std::unique_ptr<vok::test::SelfSignedCert> cert;
  std::unique_ptr<FakeService> fake;
  std::string caFile;
};

Service& service(bool https) {
  static Service plain(false);
  static Service secure(true);
  return https ? secure : plain;
}

// The client as the lookup service holds it: logged in, one handle for its life.
void BM_FetchReusedHandle(benchmark::State& state) {
  Service& s = service(state.range(0) != 0);
  vok::VOKAPI api("bench", "bench-pw", s.fake->baseUrl(), s.caFile);
  if (!std::holds_alternative<vok::Pairs>(api.fetch("N0CALL", 10))) {
    state.SkipWithError("fetch failed");
    return;
  }
  for (auto _ : state) {
    auto result = api.fetch("N0CALL", 10);
    if (!std::holds_alternative<vok::Pairs>(result)) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(state.range(0) ? "https" : "http");
}
BENCHMARK(BM_FetchReusedHandle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same lookup request, parse and classification, on a new handle every time: a new
// connection and, over HTTPS, a full handshake per request.
void BM_FetchFreshHandle(benchmark::State& state) {
  Service& s = service(state.range(0) != 0);
  vok::VOKAPI api("bench", "bench-pw", s.fake->baseUrl(), s.caFile);
  if (api.login(10)) {
    state.SkipWithError("login failed");
    return;
  }
  const std::string url = s.fake->baseUrl() + "?" + vok::buildQuery({{"s", *api.sessionKey()}, {"callsign", "N0CALL"}});
  for (auto _ : state) {
    vok::HttpClient http(s.caFile);
    auto body = http.get(url, 10);
    if (!std::holds_alternative<std::string>(body)) {
      state.SkipWithError("request failed");
      break;
    }
    vok::XMLDelegate answer;
    answer.parse(std::get<std::string>(body));
    auto result = vok::classifyLookup(answer);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(state.range(0) ? "https" : "http");
}
BENCHMARK(BM_FetchFreshHandle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
