/*
 * Tests LookupService against a simulated data service, reached through the VOK_SERVICE_URL
 * environment variable, and a cache database in a temporary configuration directory. Each test
 * builds a service from account settings and an optional cache, then calls lookup or lookupCached.
 * It checks the response fields together with the number and content of the requests the fake saw.
 * Several tests run lookups on other threads to show three things: live lookups run one at a time,
 * cache hits are answered while a live lookup is held, and beginShutdown ends both running and
 * waiting lookups. Other tests edit or damage the SQLite file directly to check how the cache
 * copes.
 */
#include "lookup/lookup_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cache/cache.h"
#include "core/service_host.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok {
namespace {

using namespace std::chrono_literals;

// The fixture serves this record for N0CALL. Its lat/lon yields the WNW bearing expected in later
// tests, and index 1 is the fname pair that the refresh test edits.
const Pairs kRecord{{"call", "N0CALL"}, {"fname", "Ann"}, {"name", "Example"}, {"lat", "40.7"}, {"lon", "-74.0"}};

// Wall-clock seconds since the epoch, the unit fetchedAt uses, so a fetch time can be bracketed
// between two calls.
std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Wraps Pairs in Fields so that an expected record compares directly with a response's fields.
Fields fieldsOf(const Pairs& pairs) { return Fields{pairs}; }

// Settings for the "user"/"secret" account the fixture registers; the own position stays unset
// unless given.
VOKSettings account(std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt) {
  VOKSettings settings;
  settings.username = "user";
  settings.password = "secret";
  settings.qthLat = lat;
  settings.qthLon = lon;
  return settings;
}

// Opens an existing database read-write without creating it and runs one statement. A failure is
// reported through EXPECT with SQLite's message, so the test goes on.
void execOn(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A configuration directory and a simulated data service with one account and one record;
// every client made while it lives talks to that service.
class LookupServiceTest : public testing::Test {
 protected:
  // The variable is set before any LookupService exists in a test body, so every client created in
  // the test talks to this fake. The second account lets the update test switch users.
  LookupServiceTest() {
    setenv("VOK_SERVICE_URL", fake.baseUrl().c_str(), 1);
    fake.addAccount("user", "secret");
    fake.addAccount("other", "word");
    fake.addRecord("N0CALL", kRecord);
  }
  // Removes the variable so it does not outlive the fake whose address it holds.
  ~LookupServiceTest() override { unsetenv("VOK_SERVICE_URL"); }

  // Counts only the login requests among everything the fake has received.
  std::size_t loginCount() const {
    std::size_t n = 0;
    for (const auto& request : fake.requests()) n += request.isLogin();
    return n;
  }

  test::TempConfig config;
  test::FakeService fake;
};

// A failed response carries an error and a message and none of the success fields. Input and call
// are left for each test to check.
void expectFailureShape(const LookupResponse& r) {
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.source);
  EXPECT_FALSE(r.cached);
  EXPECT_FALSE(r.fetchedAt);
  EXPECT_FALSE(r.fields);
  EXPECT_FALSE(r.bearing);
  EXPECT_TRUE(r.error);
  EXPECT_TRUE(r.message);
}

TEST_F(LookupServiceTest, FetchesOnceThenAnswersFromTheCache) {
  LookupService service(account(), Cache::open());
  const auto before = now();
  // Lower-case input is kept as given in input, while call is upper-cased.
  const auto live = service.lookup("n0call", false, 30);
  ASSERT_TRUE(live.ok) << live.jsonText();
  EXPECT_EQ(live.input, "n0call");
  EXPECT_EQ(live.call, "N0CALL");
  EXPECT_EQ(live.source, std::string(liveSourceName));
  EXPECT_EQ(live.cached, false);
  ASSERT_TRUE(live.fetchedAt);
  EXPECT_GE(*live.fetchedAt, before);
  EXPECT_LE(*live.fetchedAt, now());
  EXPECT_EQ(live.fields, fieldsOf(kRecord));
  EXPECT_FALSE(live.error);
  EXPECT_FALSE(live.message);
  // A fresh client logs in first, so a single live lookup costs two requests.
  EXPECT_EQ(fake.requestCount(), 2u);  // login, lookup

  // The /P suffix resolves to the same call, so the cached row answers with the live fetch time
  // and no new request.
  const auto cached = service.lookup("N0CALL/P", false, 30);
  ASSERT_TRUE(cached.ok);
  EXPECT_EQ(cached.input, "N0CALL/P");
  EXPECT_EQ(cached.call, "N0CALL");
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.cached, true);
  EXPECT_EQ(cached.fetchedAt, live.fetchedAt);
  EXPECT_EQ(cached.fields, live.fields);
  EXPECT_EQ(fake.requestCount(), 2u);
}

TEST_F(LookupServiceTest, RefreshReplacesTheCachedRowAndAFailedOneKeepsIt) {
  LookupService service(account(), Cache::open());
  ASSERT_TRUE(service.lookup("N0CALL", false, 30).ok);
  // Ages every cached row to timestamp 1000. A refreshed fetchedAt near now then proves the row
  // was rewritten.
  execOn(config.path("vok.db"), "UPDATE vok SET updated = 1000");

  Pairs changed = kRecord;
  // Index 1 is the fname pair, so the fake now answers "Bea" instead of "Ann".
  changed[1].second = "Bea";
  fake.addRecord("N0CALL", changed);
  const auto refreshed = service.lookup("N0CALL", true, 30);
  ASSERT_TRUE(refreshed.ok);
  EXPECT_EQ(refreshed.source, std::string(liveSourceName));
  EXPECT_EQ(refreshed.fields, fieldsOf(changed));
  EXPECT_GE(*refreshed.fetchedAt, now() - 5);
  const auto afterRefresh = service.lookup("N0CALL", false, 30);
  EXPECT_EQ(afterRefresh.source, "cache");
  EXPECT_EQ(afterRefresh.fields, fieldsOf(changed));
  EXPECT_EQ(afterRefresh.fetchedAt, refreshed.fetchedAt);

  // Only the next request gets HTTP 500. The session is still open, so that request is the lookup
  // itself.
  fake.enqueue(test::Reply(500));
  const auto failed = service.lookup("N0CALL", true, 30);
  expectFailureShape(failed);
  EXPECT_EQ(failed.error, VOKErrorCode::networkError);
  EXPECT_EQ(failed.message, "HTTP 500");
  // The failed refresh left the row written by the successful refresh untouched.
  const auto kept = service.lookup("N0CALL", false, 30);
  EXPECT_EQ(kept.source, "cache");
  EXPECT_EQ(kept.fields, fieldsOf(changed));
  EXPECT_EQ(kept.fetchedAt, refreshed.fetchedAt);
}

TEST_F(LookupServiceTest, CacheOnlyLookupsNeverAskTheService) {
  LookupService service(account(), Cache::open());
  // Against an empty cache, lookupCached fails with notFound and sends no request.
  const auto missing = service.lookupCached("N0CALL");
  expectFailureShape(missing);
  EXPECT_EQ(missing.error, VOKErrorCode::notFound);
  EXPECT_EQ(fake.requestCount(), 0u);

  ASSERT_TRUE(service.lookup("N0CALL", false, 30).ok);
  const auto hit = service.lookupCached("n0call");
  ASSERT_TRUE(hit.ok);
  EXPECT_EQ(hit.source, "cache");
  EXPECT_EQ(hit.fields, fieldsOf(kRecord));
  EXPECT_EQ(fake.requestCount(), 2u);  // the one live lookup's login and query
}

TEST_F(LookupServiceTest, WithoutCacheEveryLookupIsFetched) {
  // With a null cache nothing is stored, so the same call is fetched every time.
  LookupService service(account(), nullptr);
  for (int i = 0; i < 2; ++i) {
    const auto before = now();
    const auto r = service.lookup("N0CALL", false, 30);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.source, std::string(liveSourceName));
    EXPECT_EQ(r.cached, false);
    EXPECT_GE(*r.fetchedAt, before);
    EXPECT_LE(*r.fetchedAt, now());
  }
  // The client keeps its session across lookups: one login serves both queries.
  EXPECT_EQ(fake.requestCount(), 3u);  // one login, two lookups
}

TEST_F(LookupServiceTest, FailuresBecomeErrorCodesWithExactMessages) {
  struct Case {
    const char* name;
    VOKSettings settings;
    std::optional<test::Reply> reply;
    std::string input;
    VOKErrorCode error;
    std::string message;
    std::size_t requests;
  };
  VOKSettings noPassword = account();
  noPassword.password.clear();
  VOKSettings wrongPassword = account();
  wrongPassword.password = "wrong";
  // Expected request counts: no password stops before any request; a refused login is one request;
  // a missing record takes login plus query. The enqueued 429 and 503 answer the login itself,
  // hence one request each. The notFound message shows the input upper-cased with its suffix
  // dropped.
  const Case cases[] = {
      {"no password", noPassword, {}, "N0CALL", VOKErrorCode::authFailed,
       "VOK username/password not set \u2014 open VOK \u25b8 Settings\u2026", 0},
      {"refused login", wrongPassword, {}, "N0CALL", VOKErrorCode::authFailed, "Username/password incorrect", 1},
      {"no record", account(), {}, "qq9zzz/p", VOKErrorCode::notFound, "No VOK record for QQ9ZZZ", 2},
      {"rate limit", account(), test::Reply(429), "N0CALL", VOKErrorCode::rateLimited, "HTTP 429", 1},
      {"transport", account(), test::Reply(503), "N0CALL", VOKErrorCode::networkError, "HTTP 503", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory and fake, so request counts start at zero. setenv replaces
    // the fixture's URL for this case.
    test::TempConfig dir;
    test::FakeService service;
    setenv("VOK_SERVICE_URL", service.baseUrl().c_str(), 1);
    service.addAccount("user", "secret");
    if (c.reply) service.enqueue(*c.reply);
    LookupService lookups(c.settings, Cache::open());
    const auto r = lookups.lookup(c.input, false, 30);
    expectFailureShape(r);
    EXPECT_EQ(r.input, c.input);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(service.requestCount(), c.requests);
    // Nothing of a failed lookup is stored.
    EXPECT_FALSE(Cache::open()->get(r.call));
  }
}

TEST_F(LookupServiceTest, InputWithoutACallsignTouchesNeitherCacheNorService) {
  LookupService service(account(), Cache::open());
  // Empty text and suffix-only text leave no callsign. They fail with badRequest, and call echoes
  // the input unchanged.
  for (const std::string input : {"", "/", "/P", "/qrp"}) {
    const auto r = service.lookup(input, false, 30);
    expectFailureShape(r);
    EXPECT_EQ(r.call, input);
    EXPECT_EQ(r.error, VOKErrorCode::badRequest);
    EXPECT_EQ(r.message, "empty callsign");
  }
  EXPECT_EQ(fake.requestCount(), 0u);
}

// Only a callsign spends quota: the whole text when it is one, else the first one in it.
TEST_F(LookupServiceTest, OnlyCallsignsReachTheService) {
  // Short and digit-leading callsigns, so the accepted shapes are covered.
  for (const char* call : {"K7A", "TM0F", "4U1UN"}) fake.addRecord(call, {{"call", call}});
  const struct {
    const char* input;
    const char* asked;  // the callsign the service is asked for; null: refused
  } cases[] = {
      {"K7A", "K7A"},
      {"tm0f", "TM0F"},
      {"4U1UN", "4U1UN"},
      {"dl/n0call/p", "N0CALL"},
      {" n0call ", "N0CALL"},
      {"QSO with n0call today", "N0CALL"},
      {"tnx 73", nullptr},
      {"not a call", nullptr},
      {"   ", nullptr},
      {"TNX/AGN", nullptr},
  };
  // There is no cache here, so every accepted input must reach the service. That makes the
  // callsign parameter checkable on the last request.
  LookupService service(account(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::size_t before = fake.requestCount();
    const auto r = service.lookup(c.input, false, 30);
    EXPECT_EQ(r.input, c.input);
    if (c.asked) {
      EXPECT_TRUE(r.ok) << r.jsonText();
      EXPECT_EQ(r.call, c.asked);
      // The service is asked for the extracted callsign, not for the raw text.
      EXPECT_EQ(fake.requests().back().param("callsign"), c.asked);
    } else {
      expectFailureShape(r);
      EXPECT_EQ(r.error, VOKErrorCode::badRequest);
      EXPECT_EQ(r.message, "\"" + std::string(c.input) + "\" holds no callsign");
      // Refused text sends nothing: the count stays where it was before this lookup.
      EXPECT_EQ(fake.requestCount(), before);
    }
  }
  // Text over 60 characters is cut in the message. With 200 x's the message quotes the first 60
  // x's followed by an ellipsis.
  const std::string longText(200, 'x');
  EXPECT_EQ(service.lookup(longText, false, 30).message, "\"" + longText.substr(0, 60) + "\u2026\" holds no callsign");
}

// Where the station is: a designator's entity over the record, no position at sea, the
// record's lat/lon over its grid, the grid's centre when that is all there is.
TEST_F(LookupServiceTest, BearingGoesToWhereTheStationIs) {
  // QQ1GRD has only a grid, QQ1BAD has a grid too short to read, and QQ1BTH has lat/lon plus a
  // distant grid.
  fake.addRecord("QQ1GRD", {{"call", "QQ1GRD"}, {"grid", "FN31pr"}});
  fake.addRecord("QQ1BAD", {{"call", "QQ1BAD"}, {"grid", "FN3"}});
  fake.addRecord("QQ1BTH", {{"call", "QQ1BTH"}, {"lat", "40.7"}, {"lon", "-74.0"}, {"grid", "JO31"}});
  LookupOptions options;
  // Maps a designated call to where it operates. "Elsewhere" supplies fixed coordinates, "moving"
  // has none and so yields no bearing, and a default place leaves the record's own position in
  // use.
  options.operatingPlace = [](std::string_view call) {
    if (call == "QQ/N0CALL") return OperatingPlace{OperatingPlace::Kind::elsewhere, "Elsewhere", {-33.9, 151.2}};
    if (call == "N0CALL/MM") return OperatingPlace{OperatingPlace::Kind::moving, {}, {}};
    return OperatingPlace{};
  };
  // The own position is 51.05, 4.40; bearings are measured from here.
  LookupService service(account(51.05, 4.40), Cache::open(), options);
  // The expectation for QQ1GRD is computed from the grid centre rather than written as fixed
  // numbers.
  const auto centre = gridCentre("FN31PR");
  ASSERT_TRUE(centre);
  // In both fixed bearings the second number is the first shifted by 180 (291.4 and 111.4, 67.4
  // and 247.4).
  const struct {
    const char* input;
    std::optional<Bearing> bearing;
  } cases[] = {
      {"N0CALL", Bearing{291.4, 111.4, "WNW"}},
      {"QQ/N0CALL", Bearing{67.4, 247.4, "ENE"}},
      {"N0CALL/MM", std::nullopt},
      {"QQ1GRD", computeBearing(51.05, 4.40, centre->lat, centre->lon)},
      {"QQ1BAD", std::nullopt},
      {"QQ1BTH", Bearing{291.4, 111.4, "WNW"}},
  };
  for (const auto& c : cases) {
    const auto r = service.lookup(c.input, false, 30);
    ASSERT_TRUE(r.ok) << c.input;
    EXPECT_EQ(r.bearing, c.bearing) << c.input;
  }
}

TEST_F(LookupServiceTest, BearingOnlyWithBothOwnCoordinatesAndReadableRecordCoordinates) {
  // A lat with a leading space, a missing lon and an "inf" lat must each give no bearing.
  fake.addRecord("QQ1LAT", {{"call", "QQ1LAT"}, {"lat", " 51.0"}, {"lon", "4.4"}});
  fake.addRecord("QQ1LON", {{"call", "QQ1LON"}, {"lat", "51.0"}});
  fake.addRecord("QQ1INF", {{"call", "QQ1INF"}, {"lat", "inf"}, {"lon", "4.4"}});

  LookupService both(account(51.05, 4.40), Cache::open());
  for (bool refresh : {false, false, true}) {  // fetched, cached, fetched again
    const auto r = both.lookup("N0CALL", refresh, 30);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.bearing) << r.jsonText();
    EXPECT_EQ(*r.bearing, (Bearing{291.4, 111.4, "WNW"}));
  }
  for (const char* call : {"QQ1LAT", "QQ1LON", "QQ1INF"}) {
    const auto r = both.lookup(call, false, 30);
    ASSERT_TRUE(r.ok) << call;
    EXPECT_FALSE(r.bearing) << call;
  }
  // One own coordinate alone is not enough for a bearing.
  LookupService latOnly(account(51.05, std::nullopt), nullptr);
  LookupService lonOnly(account(std::nullopt, 4.40), nullptr);
  EXPECT_FALSE(latOnly.lookup("N0CALL", false, 30).bearing);
  EXPECT_FALSE(lonOnly.lookup("N0CALL", false, 30).bearing);
}

TEST_F(LookupServiceTest, UpdateAppliesToLookupsSubmittedAfterItAndKeepsTheCache) {
  LookupService service(account(), Cache::open());
  ASSERT_TRUE(service.lookup("N0CALL", false, 30).ok);  // session "user" established
  // The session key the first lookup sent as "s"; later requests are compared against it.
  const std::string oldKey = fake.requests().back().param("s");

  // A lookup in flight while the settings change finishes with the old client.
  fake.addRecord("QQ2AA", {{"call", "QQ2AA"}, {"lat", "-33.9"}, {"lon", "151.2"}});
  // Answers the in-flight QQ2AA query 300 ms late, keeping it running while update is called.
  test::Reply slow(200, test::recordAnswer({{"call", "QQ2AA"}, {"lat", "-33.9"}, {"lon", "151.2"}}, oldKey));
  slow.delay = 300ms;
  fake.enqueue(slow);
  std::optional<LookupResponse> inFlight;
  std::thread first([&] { inFlight = service.lookup("QQ2AA", false, 30); });
  // Three requests means the slow QQ2AA query has reached the fake: login, N0CALL and QQ2AA.
  ASSERT_TRUE(fake.waitForRequests(3, 10s));
  VOKSettings changed = account(51.05, 4.40);
  changed.username = "other";
  changed.password = "word";
  // Switches both account and own position. Only lookups submitted after this call use them.
  service.update(changed);
  // refresh forces a fetch, so this lookup has to go through the new client.
  const auto after = service.lookup("QQ2AA", true, 30);
  first.join();

  ASSERT_TRUE(inFlight && inFlight->ok);
  EXPECT_FALSE(inFlight->bearing);  // old settings: no own position
  ASSERT_TRUE(after.ok);
  ASSERT_TRUE(after.bearing);
  EXPECT_EQ(after.bearing->label, "ENE");
  const auto requests = fake.requests();
  // The five requests are: login, N0CALL, the slow QQ2AA with the old key, a login as "other", and
  // QQ2AA with the new key.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].param("s"), oldKey);
  EXPECT_EQ(requests[3].param("username"), "other");  // a new client logs in afresh
  EXPECT_NE(requests[4].param("s"), oldKey);

  // The cache stayed: no request for a callsign fetched before the update.
  const auto cached = service.lookup("N0CALL", false, 30);
  EXPECT_EQ(cached.source, "cache");
  // The cached N0CALL now has a bearing, which shows the bearing is computed from the current
  // settings on a cache hit.
  EXPECT_TRUE(cached.bearing);
  EXPECT_EQ(fake.requestCount(), 5u);
}

// A live lookup held by a silent service: what the cache holds is answered meanwhile, and
// what it does not still waits its turn.
TEST_F(LookupServiceTest, ACacheHitIsAnsweredWhileALiveLookupWaitsForTheService) {
  LookupService service(account(51.05, 4.40), Cache::open());
  ASSERT_TRUE(service.lookup("N0CALL", false, 30).ok);  // logged in, and N0CALL cached
  fake.addRecord("QQ1A", {{"call", "QQ1A"}});
  fake.addRecord("QQ2A", {{"call", "QQ2A"}});
  // A reply that never comes holds the next request, the QQ1A query, indefinitely.
  test::Reply silent;
  silent.never = true;
  fake.enqueue(silent);

  std::atomic<bool> liveEnded = false;
  std::thread live([&] {
    service.lookup("QQ1A", false, 30);
    liveEnded = true;
  });
  // Waits until the held QQ1A query has reached the fake.
  ASSERT_TRUE(fake.waitForRequests(3, 10s));

  // Were they waiting for the held lookup, these would not come back before the shutdown.
  const auto cached = service.lookup("n0call", false, 30);
  const auto cachedOnly = service.lookupCached("N0CALL");
  const auto missing = service.lookupCached("QQ2A");
  // The live lookup is still held, so the answers above came back while it was outstanding.
  EXPECT_FALSE(liveEnded);
  std::optional<LookupResponse> refreshed;
  // A refresh would wait behind the held lookup, so it runs on its own thread.
  std::thread refresh([&] { refreshed = service.lookup("N0CALL", true, 30); });

  // Releases the held lookup and the waiting refresh; both threads can then be joined.
  service.beginShutdown();
  live.join();
  refresh.join();
  for (const auto& r : {cached, cachedOnly}) {
    ASSERT_TRUE(r.ok) << r.jsonText();
    EXPECT_EQ(r.source, "cache");
    EXPECT_EQ(r.fields->get("fname"), "Ann");
    EXPECT_TRUE(r.bearing);
  }
  EXPECT_EQ(missing.error, VOKErrorCode::notFound);
  // A refresh is not the cache's to answer: it waits for the queue, which the stop ends.
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->message, "VOK is shutting down");
  // The refresh was never sent: only login, N0CALL and the held QQ1A reached the fake.
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(LookupServiceTest, LookupsFromManyThreadsRunOneAtATimeEachWithItsOwnAnswer) {
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) {
    const std::string call = "QQ" + std::to_string(i) + "T";
    fake.addRecord(call, {{"call", call}, {"name", "Station " + std::to_string(i)}});
  }
  LookupService service(account(), Cache::open());
  std::vector<LookupResponse> answers(kThreads);
  std::vector<std::thread> threads;
  // Each thread decrements the counter and spins until it reaches zero, so all lookups are
  // submitted at nearly the same moment.
  std::atomic<int> waiting{kThreads};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      --waiting;
      while (waiting > 0) std::this_thread::yield();  // start together
      answers[i] = service.lookup("qq" + std::to_string(i) + "t", false, 30);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(answers[i].ok) << answers[i].jsonText();
    EXPECT_EQ(answers[i].call, "QQ" + std::to_string(i) + "T");
    EXPECT_EQ(answers[i].fields->get("name"), "Station " + std::to_string(i));
  }
  // Run side by side, several lookups would each have logged in.
  EXPECT_EQ(loginCount(), 1u);
  // One login plus one query per thread.
  EXPECT_EQ(fake.requestCount(), 1u + kThreads);
}

TEST_F(LookupServiceTest, BeginShutdownEndsTheRunningAndTheWaitingLookupsPromptly) {
  LookupService service(account(), Cache::open());
  ASSERT_TRUE(service.lookup("N0CALL", false, 30).ok);  // logged in, and one record cached
  for (const char* call : {"QQ1A", "QQ2A", "QQ3A", "QQ4A"}) fake.addRecord(call, {{"call", call}});
  test::Reply silent;
  silent.never = true;
  fake.enqueue(silent);

  constexpr int kLookups = 4;  // one running into the silent reply, three waiting behind it
  std::mutex lock;
  std::condition_variable changed;
  std::vector<LookupResponse> answers;
  // Counts threads that reached their lookup call. It is guarded by lock and signalled through
  // changed.
  int started = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kLookups; ++i) {
    threads.emplace_back([&, i] {
      {
        std::lock_guard guard(lock);
        ++started;
      }
      changed.notify_all();
      auto answer = service.lookup("QQ" + std::to_string(i + 1) + "A", false, 30);
      std::lock_guard guard(lock);
      answers.push_back(std::move(answer));
      changed.notify_all();
    });
  }
  // The result is kept and asserted only after the joins, so the threads are always joined.
  const bool fetching = fake.waitForRequests(3, 10s);
  {
    std::unique_lock guard(lock);
    // Waits until all four threads are about to submit before stopping the service.
    changed.wait_for(guard, 10s, [&] { return started == kLookups; });
  }
  service.beginShutdown();
  bool allEnded = false;
  {
    std::unique_lock guard(lock);
    // Five seconds is well under the 30 s request timeout, so allEnded shows the shutdown cut the
    // lookups short.
    allEnded = changed.wait_for(guard, 5s, [&] { return answers.size() == kLookups; });
  }
  // Without a working shutdown the joins still end, at the 30 s timeout of the silent request.
  for (auto& t : threads) t.join();

  EXPECT_TRUE(fetching);
  ASSERT_TRUE(allEnded);
  for (const auto& r : answers) {
    expectFailureShape(r);
    EXPECT_EQ(r.error, VOKErrorCode::internalErr) << r.jsonText();
    EXPECT_EQ(r.message, "VOK is shutting down");
  }
  EXPECT_EQ(fake.requestCount(), 3u);  // login, first lookup, the one cut short

  // Later lookups fail at once, cache hits included, and touch neither cache nor service.
  const auto later = service.lookup("n0call", false, 30);
  expectFailureShape(later);
  EXPECT_EQ(later.call, "N0CALL");
  EXPECT_EQ(later.error, VOKErrorCode::internalErr);
  EXPECT_EQ(later.message, "VOK is shutting down");
  EXPECT_EQ(fake.requestCount(), 3u);
}

// Runs one statement on every SQLite connection opened while it lives.
class OnEveryConnection {
 public:
  // Registers init through sqlite3_auto_extension, so every connection opened afterwards runs sql_
  // first. sql_ is static, so only one statement can be active at a time.
  explicit OnEveryConnection(const char* sql) {
    sql_ = sql;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&init));
  }
  // Unregisters the hook so that connections opened by later tests are unaffected.
  ~OnEveryConnection() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&init)); }

 private:
  // Returns SQLITE_OK whatever the statement did, so opening the connection never fails because of
  // it.
  static int init(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_exec(db, sql_, nullptr, nullptr, nullptr);
    return SQLITE_OK;
  }
  static inline const char* sql_ = nullptr;
};

TEST_F(LookupServiceTest, AFailedCacheWriteStillAnswersTheFetchedRecord) {
  // Opening once before the hook is installed creates the database with its schema normally.
  ASSERT_TRUE(Cache::open());
  // query_only makes every write on connections opened from here on fail.
  OnEveryConnection readOnly("PRAGMA query_only=1");
  LookupService service(account(), Cache::open());
  for (int i = 0; i < 2; ++i) {
    const auto r = service.lookup("N0CALL", false, 30);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.source, std::string(liveSourceName));
    EXPECT_EQ(r.fields, fieldsOf(kRecord));
  }
  // Nothing could be stored, so both lookups were fetched: one login and two queries.
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(LookupServiceTest, ADamagedDatabaseFileGivesANewCache) {
  std::filesystem::create_directories(config.dir());
  // Overwrites the database path with plain text.
  std::ofstream(config.path("vok.db")) << "not a database, just text that happens to be here";
  // Captures and discards whatever the cache reports about the damaged file.
  testing::internal::CaptureStderr();
  LookupService service(account(), Cache::open());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(service.lookup("N0CALL", false, 30).ok);
  EXPECT_EQ(service.lookup("N0CALL", false, 30).source, "cache");
  // The damaged file is moved aside with a ".corrupt-1" suffix, and a new database takes its
  // place.
  EXPECT_TRUE(std::filesystem::exists(config.path("vok.db.corrupt-1")));
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// Without a data-service account the free sources answer; the cache keeps where the record
// came from while a hit still says "cache" on the wire, and refused HamQTH credentials are
// not sent again when the settings are saved unchanged, only once they change.
TEST_F(LookupServiceTest, FreeSourcesAnswerWithoutAnAccountAndTheCacheKeepsTheirName) {
  // A second fake speaking the HamQTH dialect, reached through VOK_HAMQTH_URL.
  test::FakeService hamqth(test::speaking(test::Dialect::hamqth));
  hamqth.addAccount("ham", "pw");
  hamqth.addRecord("OK2CQR", {{"callsign", "ok2cqr"}, {"nick", "Petr"}});
  setenv("VOK_HAMQTH_URL", hamqth.baseUrl().c_str(), 1);
  // No data-service username or password is set, so only the listed fallback source can answer.
  VOKSettings settings;
  settings.fallbackSources = {"hamqth"};
  settings.hamqthUsername = "ham";
  settings.hamqthPassword = "pw";
  LookupService service(settings, Cache::open());

  const auto live = service.lookup("OK2CQR", false, 30);
  ASSERT_TRUE(live.ok) << live.jsonText();
  EXPECT_EQ(live.source, "hamqth.com");
  EXPECT_EQ(live.recordSource, "hamqth.com");
  // The HamQTH fields are mapped into the common names: callsign becomes an upper-cased call, and
  // nick becomes fname.
  EXPECT_EQ(live.fields, fieldsOf({{"call", "OK2CQR"}, {"fname", "Petr"}}));
  // The data-service fake saw nothing at all.
  EXPECT_EQ(fake.requestCount(), 0u);

  const auto cached = service.lookup("OK2CQR", false, 30);
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.recordSource, "hamqth.com");
  // On the wire a hit reports "cache", and the stored source name does not appear in the JSON.
  EXPECT_NE(cached.jsonText().find(R"("source":"cache")"), std::string::npos);
  EXPECT_EQ(cached.jsonText().find("hamqth"), std::string::npos);

  const auto missing = service.lookup("N0NE", false, 30);
  EXPECT_EQ(missing.error, VOKErrorCode::notFound);
  EXPECT_EQ(missing.message, "No VOK record for N0NE");  // one source: its own message

  // A wrong password is tried once. Saving identical settings again sends nothing, and only a
  // changed password leads to a new attempt.
  settings.hamqthPassword = "wrong";
  service.update(settings);
  EXPECT_EQ(service.lookup("OK2CQR", true, 30).error, VOKErrorCode::authFailed);
  const auto sent = hamqth.requestCount();
  service.update(settings);
  EXPECT_EQ(service.lookup("OK2CQR", true, 30).error, VOKErrorCode::authFailed);
  EXPECT_EQ(hamqth.requestCount(), sent);
  settings.hamqthPassword = "pw";
  service.update(settings);
  EXPECT_TRUE(service.lookup("OK2CQR", true, 30).ok);
  unsetenv("VOK_HAMQTH_URL");
}

}  // namespace
}  // namespace vok
