/*
 * Tests HttpClient::get against a local fake HTTP service. get returns the body or a Failure:
 * statuses from 400 up fail, with 429 as rateLimited, and redirects are followed up to a limit.
 * Bad URLs and the non-HTTP schemes tried fail before anything is sent. Failure text leaves out
 * the URL and query, and bodies over kMaxBody fail. A cancel flag stops the running and all later
 * transfers, one client reuses its connection, and HTTPS can trust just a given certificate file.
 */
#include "client/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "support/fake_service.h"
#include "support/self_signed_cert.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::Reply;
using Clock = std::chrono::steady_clock;
using Kind = Failure::Kind;

// Put into URLs to check that no failure text echoes it.
constexpr const char* kSecret = "S3cret-Pw";

// Records a test failure when r holds a body, and returns a parse placeholder so the caller's
// checks still run.
Failure failureOf(const Result<std::string>& r) {
  EXPECT_TRUE(std::holds_alternative<Failure>(r));
  return std::holds_alternative<Failure>(r) ? std::get<Failure>(r) : Failure{Kind::parse, {}};
}

TEST(HttpClient, SendsTheAgentAndReturnsTheBody) {
  FakeService service;
  service.enqueue(Reply(200, "<x/>"));
  HttpClient http;
  // The query with semicolons reaches the server as given, under the base URL's /xml/current/
  // path.
  Result<std::string> r = http.get(service.baseUrl() + "?a=1;b=2", 10);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "<x/>");
  ASSERT_EQ(service.requestCount(), 1u);
  auto seen = service.requests()[0];
  EXPECT_EQ(seen.userAgent, "vok-macos-1.0");
  EXPECT_EQ(seen.path, "/xml/current/");
  EXPECT_EQ(seen.query, "a=1;b=2");
}

TEST(HttpClient, MapsStatusCodes) {
  struct Case {
    int status;
    std::string body;
    std::optional<Failure> failure;
  } cases[] = {
      {200, "", std::nullopt},  // an empty body is a body
      {204, "", std::nullopt},
      {304, "", std::nullopt},
      {399, "odd", std::nullopt},
      {429, "<Error>not rate limited at all</Error>", Failure{Kind::rateLimited, "HTTP 429"}},
      {400, "bad", Failure{Kind::network, "HTTP 400"}},
      {404, "<x/>", Failure{Kind::network, "HTTP 404"}},
      {500, "<x/>", Failure{Kind::network, "HTTP 500"}},
      {503, "", Failure{Kind::network, "HTTP 503"}},
  };
  // Statuses below 400 are bodies, even 399. 429 is rateLimited whatever its body says, and other
  // 4xx and 5xx become network failures named by code.
  FakeService service;
  HttpClient http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    service.enqueue(Reply(c.status, c.body));
    Result<std::string> r = http.get(service.baseUrl(), 10);
    if (c.failure) {
      EXPECT_EQ(failureOf(r), *c.failure);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      // 204 and 304 carry no body, so an empty string is expected for them.
      EXPECT_EQ(std::get<std::string>(r), c.status == 304 || c.status == 204 ? "" : c.body);
    }
  }
}

TEST(HttpClient, FollowsRedirects) {
  FakeService service;
  Reply moved(302, "moved");
  moved.headers = {{"Location", "/elsewhere/?x=1"}};
  service.enqueue(moved);
  service.enqueue(Reply(200, "here"));
  HttpClient http;
  Result<std::string> r = http.get(service.baseUrl(), 10);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "here");
  // The relative Location is followed on the same service; the second request's path is seen
  // without its query.
  EXPECT_EQ(service.requests().at(1).path, "/elsewhere/");
}

TEST(HttpClient, RejectsUnparsableUrlsWithoutSending) {
  FakeService service;
  HttpClient http;
  const std::string base = service.baseUrl();
  // The cases are empty, no scheme, no host, a space in the query, and an 18-byte string with a
  // NUL after the host. All fail as "bad url", and none reaches the service.
  const std::string urls[] = {"", "not a url", "http://", "127.0.0.1/xml", base + "?a=b c",
                              std::string("http://127.0.0.1\0/", 18)};
  for (const auto& url : urls) EXPECT_EQ(failureOf(http.get(url, 5)), (Failure{Kind::network, "bad url"})) << url;
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST(HttpClient, OnlySpeaksHttp) {
  HttpClient http;
  // Parsable, so not "bad url": refused by scheme, before any connection.
  for (const std::string scheme : {"file", "ftp", "dict", "gopher"}) {
    const Failure f = failureOf(http.get(scheme + "://127.0.0.1/etc/hostname", 5));
    EXPECT_EQ(f.kind, Kind::network) << scheme;
    // The text must start with the "Protocol ... not supported" message naming that scheme.
    EXPECT_EQ(f.text.rfind("Protocol \"" + scheme + "\" not supported", 0), 0u) << f.text;
  }
}

TEST(HttpClient, TransportErrorsCarryNoUrlOrQuery) {
  int port = 0;
  { port = FakeService().port(); }  // a port that just stopped listening
  HttpClient http;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/xml/current/?username=u;password=" + kSecret;
  Failure f = failureOf(http.get(url, 5));
  EXPECT_EQ(f.kind, Kind::network);
  EXPECT_FALSE(f.text.empty());
  // Neither the password in the query nor the path may show up in the error.
  EXPECT_EQ(f.text.find(kSecret), std::string::npos) << f.text;
  EXPECT_EQ(f.text.find("/xml/current"), std::string::npos) << f.text;
}

TEST(HttpClient, CutOffBodyIsANetworkFailure) {
  FakeService service;
  Reply r(200, std::string(4000, 'x'));
  // cutOff ends the body early; a short body must fail rather than be returned.
  r.cutOff = true;
  service.enqueue(r);
  HttpClient http;
  EXPECT_EQ(failureOf(http.get(service.baseUrl(), 10)).kind, Kind::network);
}

TEST(HttpClient, BodiesAreReadUpToOneMebibyte) {
  struct Case {
    const char* name;
    std::size_t size;
    bool endless;
    bool fits;
  } cases[] = {
      {"at the limit", HttpClient::kMaxBody, false, true},
      {"one byte over", HttpClient::kMaxBody + 1, false, false},
      {"announced far over", 64 * HttpClient::kMaxBody, false, false},
      // Chunked without a length, never ending: only counting what arrives stops it.
      {"endless", 4096, true, false},
  };
  // A body of exactly kMaxBody is returned. One byte more, a far larger announced length, or a
  // chunked stream that never ends all fail as "response too large".
  FakeService service;
  HttpClient http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply big(200, std::string(c.size, 'x'));
    big.endless = c.endless;
    service.enqueue(big);
    const Result<std::string> r = http.get(service.baseUrl(), 30);
    if (c.fits) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << failureOf(r).text;
      EXPECT_EQ(std::get<std::string>(r).size(), c.size);
    } else {
      EXPECT_EQ(failureOf(r), (Failure{Kind::network, "response too large"}));
    }
  }
  // The client is still good for the next request.
  service.enqueue(Reply(200, "small"));
  const Result<std::string> after = http.get(service.baseUrl(), 30);
  ASSERT_TRUE(std::holds_alternative<std::string>(after));
  EXPECT_EQ(std::get<std::string>(after), "small");
}

TEST(HttpClient, CancelEndsTheRunningTransferAndEveryLaterOne) {
  // The service lives in an optional so it can be destroyed to free a hung thread if the cancel
  // did not work.
  std::optional<FakeService> service(std::in_place);
  const std::string url = service->baseUrl();
  Reply silent;
  silent.never = true;
  service->enqueue(silent);
  std::atomic<bool> cancel{false};
  HttpClient http;
  http.cancelWhen(cancel);
  std::promise<Result<std::string>> result;
  std::thread running([&] { result.set_value(http.get(url, 30)); });
  // Waits until the request reached the server, so the cancel hits a running transfer rather than
  // one still to start.
  const bool arrived = service->waitForRequests(1, 10s);
  cancel = true;
  auto answer = result.get_future();
  const bool ended = answer.wait_for(10s) == std::future_status::ready;
  // Counted now so the last check can show that the cancelled client sends nothing more.
  const std::size_t requests = service->requestCount();
  if (!ended) service.reset();  // lets the request go, so the thread can be joined
  running.join();
  EXPECT_TRUE(arrived);
  ASSERT_TRUE(ended);
  EXPECT_EQ(failureOf(answer.get()), (Failure{Kind::network, "cancelled"}));
  // With the flag still set, a new get fails as "cancelled" at once.
  EXPECT_EQ(failureOf(http.get(url, 30)), (Failure{Kind::network, "cancelled"}));
  EXPECT_EQ(service->requestCount(), requests);
}

TEST(HttpClient, ReusesOneConnection) {
  FakeService service;
  HttpClient first;
  HttpClient second;
  for (HttpClient* h : {&first, &first, &first, &second}) {
    ASSERT_TRUE(std::holds_alternative<std::string>(h->get(service.baseUrl() + "?s=1", 10)));
  }
  auto seen = service.requests();
  // Three calls from one client share a client port, so they used one connection; a second client
  // opens its own.
  EXPECT_EQ(seen[0].clientPort, seen[1].clientPort);
  EXPECT_EQ(seen[1].clientPort, seen[2].clientPort);
  EXPECT_NE(seen[2].clientPort, seen[3].clientPort);
}

TEST(HttpClient, HttpsTrustsOnlyTheGivenCertificate) {
  test::SelfSignedCert cert;
  test::FakeServiceOptions options;
  options.tls = test::TlsFiles{cert.certFile(), cert.keyFile()};
  FakeService service(options);
  service.enqueue(Reply(200, "secure"));
  std::string url = service.baseUrl() + "?password=" + kSecret;

  // Trusts only the self-signed certificate file, so the handshake succeeds.
  HttpClient trusting(cert.certFile());
  Result<std::string> ok = trusting.get(url, 10);
  ASSERT_TRUE(std::holds_alternative<std::string>(ok)) << failureOf(ok).text;
  EXPECT_EQ(std::get<std::string>(ok), "secure");

  HttpClient system;
  // With the default trust the self-signed server is refused as a network failure, and its text
  // has no password.
  Failure f = failureOf(system.get(url, 10));
  EXPECT_EQ(f.kind, Kind::network);
  EXPECT_EQ(f.text.find(kSecret), std::string::npos) << f.text;
  EXPECT_EQ(service.requestCount(), 1u);  // the untrusted handshake never got as far as a request
}

// Each call returns within its timeout + 5 s, whatever the server does; the tests allow 6.
class Bounded : public ::testing::Test {
 protected:
  // Times one get on the steady clock and expects a network failure within limitSeconds.
  static void expectBounded(HttpClient& http, const std::string& url, double timeout, double limitSeconds) {
    auto start = Clock::now();
    Result<std::string> r = http.get(url, timeout);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    Failure f = failureOf(r);
    EXPECT_EQ(f.kind, Kind::network) << timeout;
    EXPECT_LT(took, limitSeconds) << "timeout " << timeout << ": " << f.text;
  }
};

TEST_F(Bounded, ServerThatNeverAnswers) {
  FakeService service;
  Reply silent;
  silent.never = true;
  service.enqueue(silent);
  HttpClient http;
  expectBounded(http, service.baseUrl(), 2, 2 + 6);
}

TEST_F(Bounded, TimeoutsWithoutAUsableValue) {
  // Zero, negative, NaN and tiny values must not turn into "no limit".
  const double timeouts[] = {0, -1, -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e-9, -1e308};
  // One silent reply is queued per timeout, and each call runs on its own thread, so the six waits
  // overlap instead of adding up.
  FakeService service;
  for (std::size_t i = 0; i < std::size(timeouts); ++i) {
    Reply silent;
    silent.never = true;
    service.enqueue(silent);
  }
  std::vector<std::thread> calls;
  for (double t : timeouts) {
    calls.emplace_back([&, t] {
      HttpClient http;
      expectBounded(http, service.baseUrl(), t, 0 + 6);
    });
  }
  for (auto& c : calls) c.join();
}

TEST_F(Bounded, ServerThatTricklesOneByteAtATime) {
  FakeService service;
  Reply slow(200, std::string(200, 'x'));
  slow.trickle = 100ms;  // 20 s for the whole body
  service.enqueue(slow);
  HttpClient http;
  // 200 bytes at 100 ms each would take 20 s, and each gap is under the 1 s timeout. The limit
  // must therefore end the whole transfer.
  expectBounded(http, service.baseUrl(), 1, 1 + 6);
}

TEST_F(Bounded, RedirectLoop) {
  auto loop = [](FakeService& service, std::chrono::milliseconds delay) {
    for (int i = 0; i < 40; ++i) {
      Reply again(302, "again");
      again.headers = {{"Location", "/xml/current/"}};
      again.delay = delay;
      service.enqueue(again);
    }
  };
  FakeService slow;
  // 40 redirects at 100 ms each take 4 s, past the 1 s timeout.
  loop(slow, 100ms);
  HttpClient http;
  expectBounded(http, slow.baseUrl(), 1, 1 + 6);

  // Without delays the loop ends at the redirect limit.
  FakeService quick;
  loop(quick, 0ms);
  expectBounded(http, quick.baseUrl(), 30, 30 + 6);
  // Fewer than 40 requests show the redirect limit stopped the quick loop.
  EXPECT_LT(quick.requestCount(), 40u);
}

TEST(HttpClient, HugeTimeoutsStillWork) {
  // Infinity, 1e308, 1e18 and a year in seconds must act as long limits: each reply, 50 ms late,
  // still arrives as a body.
  const double timeouts[] = {std::numeric_limits<double>::infinity(), 1e308, 1e18, 86400.0 * 365};
  FakeService service;
  HttpClient http;
  for (double t : timeouts) {
    Reply late(200, "late");
    late.delay = 50ms;
    service.enqueue(late);
    Result<std::string> r = http.get(service.baseUrl(), t);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << t << ": " << failureOf(r).text;
  }
}

}  // namespace
}  // namespace vok
