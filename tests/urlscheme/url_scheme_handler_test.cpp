// The handler with a real lookup service against the simulated data service; a test main thread
// runs what the handler posts.

#include "urlscheme/url_scheme_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"
#include "socket/lookup_fixture.h"
#include "urlscheme/receiver.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::Items;
using test::receivedItems;

constexpr auto kWait = 20s;  // generous: sanitizer builds are slow

// Returns the first value of that name, or the marker "<absent>", so a table row can expect a
// missing item as a plain string.
std::string valueOf(const Items& items, const std::string& name) {
  for (const auto& [n, v] : items) {
    if (n == name) return v;
  }
  return "<absent>";
}

// True when an item of that name exists, judged through valueOf's marker.
bool has(const Items& items, const std::string& name) { return valueOf(items, name) != "<absent>"; }

class URLSchemeHandlerTest : public ::testing::Test {
 protected:
  // Every test starts from one record with coordinates and an own station at 0/0, so a lookup of
  // K1GEO can carry a bearing.
  URLSchemeHandlerTest() {
    // Own station at 0/0; K1GEO lies to the north-east.
    env.fake.addRecord("K1GEO", {{"call", "K1GEO"}, {"name", "Geo"}, {"lat", "10"}, {"lon", "10"}});
    VOKSettings settings = loadSettings();
    settings.qthLat = 0;
    settings.qthLon = 0;
    // The own station's coordinates reach the lookup service through update; the bearing NE
    // expected in the callback test depends on them.
    env.service->update(settings);

    // Opened callbacks are recorded rather than opened. Log lines go under logLock and are read
    // back through logLines.
    handler = std::make_unique<URLSchemeHandler>(
        *env.service, mainThread.post(), [this](const Callback& c) { opened.push_back(c.url); },
        [this](const std::string& line) {
          std::lock_guard lock(logLock);
          logged.push_back(line);
        });
    // Results of plain requests arrive here; every callback test expects this list to stay empty.
    handler->onPlainResult = [this](const LookupResponse& r) { plainResults.push_back(r); };
  }

  // Counts the simulated service's requests other than logins, that is, the record queries
  // actually made.
  std::size_t lookupQueries() const {
    std::size_t n = 0;
    for (const auto& request : env.fake.requests()) n += !request.isLogin();
    return n;
  }

  // Returns a copy taken under the lock, so the caller can inspect it without holding the lock.
  std::vector<std::string> logLines() {
    std::lock_guard lock(logLock);
    return logged;
  }

  test::LookupFixture env;
  test::MainThread mainThread;
  std::vector<QUrl> opened;                   // main thread only
  std::vector<LookupResponse> plainResults;  // main thread only
  std::mutex logLock;
  std::vector<std::string> logged;
  std::unique_ptr<URLSchemeHandler> handler;
};

TEST_F(URLSchemeHandlerTest, PlainURLsGiveTheirResultsToOnPlainResultAndOpenNothing) {
  handler->handle("vok://lookup?call=N0CALL");
  handler->handle("vok:?call=q0test");
  // Waits for two posted tasks. Their order is not fixed, hence the sort below.
  ASSERT_TRUE(mainThread.runUntil(2, kWait));

  ASSERT_EQ(plainResults.size(), 2u);
  std::vector<std::string> calls;
  for (const auto& r : plainResults) {
    EXPECT_TRUE(r.ok) << r.jsonText();
    calls.push_back(r.call);
  }
  std::sort(calls.begin(), calls.end());
  // The call comes back in upper case although the second URL asked for q0test.
  EXPECT_EQ(calls, (std::vector<std::string>{"N0CALL", "Q0TEST"}));
  EXPECT_TRUE(opened.empty());
}

TEST_F(URLSchemeHandlerTest, ACallbackSuccessOpensXSuccessWithTheResult) {
  handler->handle(
      "vok://x-callback-url/lookup?call=k1geo&x-success=otherapp%3A%2F%2Fdone%3Ftag%3D7"
      "&x-error=otherapp%3A%2F%2Ffailed");
  ASSERT_TRUE(mainThread.runUntil(1, kWait));

  ASSERT_EQ(opened.size(), 1u);
  const std::string encoded = opened[0].toEncoded().toStdString();
  // The target's own tag=7 stays first, and the result items follow it.
  EXPECT_EQ(encoded.rfind("otherapp://done?tag=7&", 0), 0u) << encoded;
  const Items items = receivedItems(opened[0]);
  EXPECT_EQ(items.front(), (std::pair<std::string, std::string>("tag", "7")));
  EXPECT_EQ(valueOf(items, "ok"), "1");
  EXPECT_EQ(valueOf(items, "call"), "K1GEO");
  EXPECT_EQ(valueOf(items, "input"), "k1geo");
  // This is the first fetch of K1GEO, so cached is 0 and fetchedAt is set.
  EXPECT_EQ(valueOf(items, "cached"), "0");
  EXPECT_NE(valueOf(items, "fetchedAt"), "0");
  // NE follows from K1GEO at 10/10 and the own station at 0/0.
  EXPECT_EQ(valueOf(items, "bearing"), "NE");
  const auto json = nlohmann::json::parse(valueOf(items, "json"));
  EXPECT_EQ(json["call"], "K1GEO");
  EXPECT_EQ(json["fields"]["name"], "Geo");
  // The source item must match the source inside the JSON text.
  EXPECT_EQ(valueOf(items, "source"), json["source"].get<std::string>());
  EXPECT_TRUE(plainResults.empty());
}

TEST_F(URLSchemeHandlerTest, ASecondLookupWithRefreshFetchesAgain) {
  // Each step waits for exactly one more posted task, so the four lookups run strictly one after
  // another.
  const auto lookUp = [&](const char* url) {
    handler->handle(url);
    EXPECT_TRUE(mainThread.runUntil(mainThread.ran() + 1, kWait));
  };
  lookUp("vok://lookup?call=N0CALL");
  lookUp("vok://lookup?call=N0CALL");
  lookUp("vok://lookup?call=N0CALL&refresh=TRUE");
  lookUp("vok://lookup?call=N0CALL&refresh=0");

  ASSERT_EQ(plainResults.size(), 4u);
  EXPECT_EQ(plainResults[0].cached, false);
  EXPECT_EQ(plainResults[1].cached, true);
  EXPECT_EQ(plainResults[2].cached, false);
  EXPECT_EQ(plainResults[3].cached, true);
  // Fresh, cached, refreshed, cached: only the first fetch and the one with refresh=TRUE reach the
  // service, while refresh=0 is answered from the cache.
  EXPECT_EQ(lookupQueries(), 2u);
}

TEST_F(URLSchemeHandlerTest, HandleReturnsWhileTheLookupWaitsForTheService) {
  handler->handle("vok://lookup?call=N0CALL");  // logs in, so the next request is the query
  ASSERT_TRUE(mainThread.runUntil(1, kWait));
  // Queued as the answer to the next query, so the Q0TEST lookup takes 1.5 s.
  test::Reply slow(200, test::recordAnswer({{"call", "Q0TEST"}, {"name", "Sample"}}, "key1"));
  slow.delay = 1500ms;
  env.fake.enqueue(slow);

  handler->handle("vok://lookup?call=Q0TEST");
  EXPECT_EQ(mainThread.posted(), 1u);  // the answer is still 1.5 s away

  // Now wait for the delayed result to be posted and run.
  ASSERT_TRUE(mainThread.runUntil(2, kWait));
  ASSERT_EQ(plainResults.size(), 2u);
  EXPECT_EQ(plainResults[1].call, "Q0TEST");
}

TEST_F(URLSchemeHandlerTest, AResultPostedAfterTheHandlerIsGoneIsDropped) {
  handler->handle("vok://x-callback-url/lookup?call=N0CALL&x-success=otherapp://done");
  handler->handle("vok://lookup?call=N0CALL");
  handler.reset();  // waits for the lookup in progress; one still waiting is dropped
  EXPECT_LE(mainThread.posted(), 2u);
  // Runs whatever was posted; none of it may open a callback or deliver a result, because the
  // handler is gone.
  mainThread.runUntil(mainThread.posted(), kWait);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(plainResults.empty());
}

// A page that opens URLs by the hundred: one lookup at a time, at most 16 taken, one line for
// the burst, and a lookup from another door waits for the one lookup in progress only.
TEST_F(URLSchemeHandlerTest, AFloodTakesSixteenAndLetsOtherDoorsIn) {
  handler->handle("vok://lookup?call=N0CALL");  // logs in and caches N0CALL
  ASSERT_TRUE(mainThread.runUntil(1, kWait));
  const std::size_t before = lookupQueries();
  // Twenty delayed answers, more than the lookups that will reach the service. Each takes 100 ms,
  // so the URLs queue up behind the first.
  for (int i = 0; i < 20; ++i) {
    test::Reply slow(200, test::recordAnswer({{"call", "K1SLOW"}}, "key1"));
    slow.delay = 100ms;
    env.fake.enqueue(slow);
  }
  std::vector<std::string> urls;
  for (int i = 0; i < 40; ++i) {
    // Forty distinct calls, K0AA to K9AD, none cached, so each URL that is taken costs one query.
    urls.push_back("vok://lookup?call=K" + std::to_string(i % 10) + "A" + char('A' + i / 10));
  }
  const std::size_t seen = env.fake.requestCount();
  for (const auto& url : urls) handler->handle(QString::fromStdString(url));
  // Waits until the first of the burst has reached the service.
  ASSERT_TRUE(env.fake.waitForRequests(seen + 1, kWait));

  // As the socket asks: behind the fetch in progress, ahead of the fifteen that wait (the next
  // one may have started by the time this thread runs again).
  const LookupResponse cached = env.service->lookup("N0CALL", false, 30);
  EXPECT_EQ(cached.cached, true);
  // The cached N0CALL is answered from the cache, and at most one more query has started in the
  // meantime.
  EXPECT_LE(lookupQueries(), before + 2);

  // The first lookup plus kMaxPending taken URLs. The rest were ignored, so exactly kMaxPending
  // queries were made for the burst.
  ASSERT_TRUE(mainThread.runUntil(1 + URLSchemeHandler::kMaxPending, kWait));
  EXPECT_EQ(lookupQueries(), before + URLSchemeHandler::kMaxPending);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  // One line covers the whole burst and names urls[16], the first URL ignored, since urls[0] to
  // urls[15] were taken.
  EXPECT_EQ(lines[0], "urlscheme: too many URL requests waiting; ignoring " + urls[16] +
                          " and those that follow until one is done");

  // Room again: the next URL is taken, and a later burst is reported again.
  handler->handle("vok://lookup?call=N0CALL");
  ASSERT_TRUE(mainThread.runUntil(2 + URLSchemeHandler::kMaxPending, kWait));
  EXPECT_EQ(plainResults.back().call, "N0CALL");
}

TEST_F(URLSchemeHandlerTest, AnUnsafeCallbackIsNotOpenedButSaidSo) {
  handler->handle("vok://x-callback-url/lookup?call=N0CALL&x-success=file%3A%2F%2F%2Fetc%2Fpasswd");
  ASSERT_TRUE(mainThread.runUntil(1, kWait));
  // An unknown action is answered at once inside handle, so the log can be read without running
  // the main thread.
  handler->handle("vok://x-callback-url/nothing?x-error=%2Fetc%2Fpasswd");
  EXPECT_TRUE(opened.empty());
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  // Each line reads "not opening callback", the target, then the refusal reason that callbackURL
  // gives for it.
  EXPECT_EQ(lines[0], "urlscheme: not opening callback file:///etc/passwd: a file URL");
  EXPECT_EQ(lines[1], "urlscheme: not opening callback /etc/passwd: not a valid absolute URL");
}

// ok and errorCode are the expected item values, or "<absent>" when the item must be missing.
struct RouteCase {
  const char* url;
  const char* expectedTarget;  // prefix of the opened URL; nullptr: nothing is opened
  const char* ok;
  const char* errorCode;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.url; }

// Parameterised on the fixture, so each row gets a fresh handler and a fresh simulated service.
class CallbackRouteTest : public URLSchemeHandlerTest,
                          public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CallbackRouteTest, SendsTheResultWhereItBelongs) {
  const auto& c = GetParam();
  handler->handle(c.url);
  // One task is posted and run even for rows that open nothing.
  ASSERT_TRUE(mainThread.runUntil(1, kWait)) << c.url;
  EXPECT_TRUE(plainResults.empty());
  if (!c.expectedTarget) {
    EXPECT_TRUE(opened.empty()) << c.url;
    return;
  }
  ASSERT_EQ(opened.size(), 1u) << c.url;
  const std::string encoded = opened[0].toEncoded().toStdString();
  EXPECT_EQ(encoded.rfind(c.expectedTarget, 0), 0u) << encoded;
  const Items items = receivedItems(opened[0]);
  EXPECT_EQ(valueOf(items, "ok"), c.ok);
  EXPECT_EQ(valueOf(items, "errorCode"), c.errorCode);
  // X9NONE has no record, so the failure carries the input and the message but no json item.
  if (std::string(c.ok) == "0") {
    EXPECT_EQ(valueOf(items, "input"), "X9NONE");
    EXPECT_EQ(valueOf(items, "errorMessage"), "No VOK record for X9NONE");
    EXPECT_FALSE(has(items, "json"));
  }
}

// A success opens x-success, and nothing is opened when only x-error is given. A failure opens
// x-error when it is given, otherwise x-success. Without any target nothing is opened. A request
// without an action takes lookup.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackRouteTest,
    ::testing::Values(
        RouteCase{"vok://x-callback-url/lookup?call=N0CALL&x-success=a://s&x-error=a://e", "a://s?ok=1", "1",
                  "<absent>"},
        RouteCase{"vok://x-callback-url?call=N0CALL&x-success=a://s", "a://s?ok=1", "1", "<absent>"},
        RouteCase{"vok://x-callback-url/lookup?call=N0CALL&x-error=a://e", nullptr, "", ""},
        RouteCase{"vok://x-callback-url/lookup?call=N0CALL", nullptr, "", ""},
        RouteCase{"vok://x-callback-url/lookup?call=X9NONE&x-success=a://s&x-error=a://e", "a://e?ok=0", "0",
                  "not_found"},
        RouteCase{"vok://x-callback-url/lookup?call=X9NONE&x-success=a://s", "a://s?ok=0", "0", "not_found"},
        RouteCase{"vok://x-callback-url/lookup?call=X9NONE", nullptr, "", ""}));

struct BadRequestCase {
  const char* url;
  const char* expectedTarget;  // nullptr: nothing is opened
};

void PrintTo(const BadRequestCase& c, std::ostream* out) { *out << c.url; }

class BadRequestTest : public URLSchemeHandlerTest,
                       public ::testing::WithParamInterface<BadRequestCase> {};

// Answered at once from handle, and no lookup is made: once the handler is gone (it waits for
// every lookup it started) nothing has been posted.
TEST_P(BadRequestTest, IsAnsweredAtOnceWithoutALookup) {
  const auto& c = GetParam();
  handler->handle(c.url);
  // The callback is opened inside handle, so it is checked before anything runs on the main
  // thread.
  if (c.expectedTarget) {
    ASSERT_EQ(opened.size(), 1u) << c.url;
    const std::string encoded = opened[0].toEncoded().toStdString();
    EXPECT_EQ(encoded.rfind(c.expectedTarget, 0), 0u) << encoded;
    EXPECT_EQ(receivedItems(opened[0]),
              (Items{{"ok", "0"}, {"errorCode", "bad_request"}, {"errorMessage", "missing or unknown action"}}));
  } else {
    EXPECT_TRUE(opened.empty()) << c.url;
  }
  // Destroying the handler waits for the lookups it started. With none started, nothing was posted
  // and the service saw no request, not even a login.
  handler.reset();
  EXPECT_EQ(mainThread.posted(), 0u) << c.url;
  EXPECT_EQ(env.fake.requestCount(), 0u) << c.url;
}

// A callback whose action is not lower-case lookup, or which lacks a non-empty first call, is
// answered on x-error when given, otherwise on x-success. Plain requests, callbacks without
// targets and URLs that readURLRequest rejects open nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"vok://x-callback-url/refresh?call=N0CALL&x-success=a://s&x-error=a://e", "a://e?"},
        BadRequestCase{"vok://x-callback-url/refresh?call=N0CALL&x-success=a://s", "a://s?"},
        BadRequestCase{"vok://x-callback-url/LOOKUP?call=N0CALL&x-success=a://s", "a://s?"},
        BadRequestCase{"vok://x-callback-url/lookup?x-success=a://s", "a://s?"},
        BadRequestCase{"vok://x-callback-url/lookup?call=&x-success=a://s", "a://s?"},
        BadRequestCase{"vok://x-callback-url/lookup?call&call=N0CALL&x-error=a://e", "a://e?"},
        BadRequestCase{"vok://x-callback-url/refresh?call=N0CALL", nullptr},
        BadRequestCase{"vok://lookup?call=", nullptr},
        BadRequestCase{"vok://refresh?call=N0CALL", nullptr},
        BadRequestCase{"vok://LOOKUP?call=N0CALL", nullptr},
        BadRequestCase{"VOK://lookup?call=N0CALL", nullptr},
        BadRequestCase{"VOK://x-callback-url/refresh?x-success=a://s", nullptr},
        BadRequestCase{"vok://lookup?call=N0CALL&bad=%", nullptr}));

}  // namespace
}  // namespace vok
