/*
 * Exercises runCheck against a local FakeService that has been queued with canned replies.
 * TempConfig isolates the state file, and the clock is pinned to kNow. Each fixture test enqueues
 * replies and then calls check(), which always reports version 1.0.0 as the current one. The
 * assertions cover the Outcome kind, the offered app, the number of requests served and whether
 * lastCheck was written. Table-driven cases then cover isDue and manifestURL.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok::update {
namespace {

using Kind = Outcome::Kind;

// A fixed clock in seconds lets lastCheck be compared for exact equality.
constexpr double kNow = 1800000000;

// Builds one app object as JSON text. The extra text is spliced in just before the closing brace,
// so it must start with a comma. For example, entry("1.1") gives {"version": "1.1", "download":
// ..., "info": ...}.
std::string entry(const std::string& version, const std::string& extra = {}) {
  return R"({"version": ")" + version +
         R"(", "download": "https://vok.radio/dl/vok.tar.gz", "info": "https://vok.radio/news")" + extra + "}";
}

std::string manifest(const std::string& apps) { return R"({"apps": {)" + apps + "}}"; }

class UpdateCheck : public testing::Test {
 protected:
  // TempConfig only names the configuration directory, and the state file written below needs it
  // to exist.
  void SetUp() override { ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0); }

  Outcome check(bool manual, double timeout = kManifestTimeout) {
    CheckOptions options;
    options.url = service.baseUrl();
    options.timeout = timeout;
    options.current = "1.0.0";
    // A captureless lambda pins "now" to kNow, so recorded check times are predictable.
    options.now = [] { return kNow; };
    return runCheck(manual, state, options);
  }

  test::TempConfig config;
  test::FakeService service;
  // Members are initialized in declaration order, so config already exists when config.path builds
  // the state file's location.
  UpdateState state{config.path("state.json")};
};

TEST_F(UpdateCheck, OffersNewerEntryAndRecordsTheCheck) {
  // "other" comes first and carries a higher version, showing that only the "vok" entry decides
  // what is offered. The unknown "extra" member is tolerated.
  service.enqueue({200, manifest(R"("other": )" + entry("9") + R"(, "vok": )" +
                                 entry("1.1", R"(, "name": "VOK Lookup", "extra": [1])"))});
  const Outcome outcome = check(false);
  ASSERT_EQ(outcome.kind, Kind::update);
  ASSERT_TRUE(outcome.app);
  EXPECT_EQ(outcome.app->name, "VOK Lookup");
  EXPECT_EQ(outcome.app->version, "1.1");
  EXPECT_EQ(outcome.app->info, "https://vok.radio/news");
  EXPECT_EQ(state.lastCheck(), kNow);
  // A fresh UpdateState reading the same file shows the check time reached disk, not just memory.
  EXPECT_EQ(UpdateState(state.path()).lastCheck(), kNow);
  ASSERT_EQ(service.requestCount(), 1u);
}

TEST_F(UpdateCheck, SameOrOlderVersionIsUpToDateAndStillRecorded) {
  // "1" counts as equal to "1.0.0", and "1.0.0-rc1" counts as not newer. A null name is accepted.
  for (const char* version : {"1.0.0", "1", "0.9.9", "1.0.0-rc1"}) {
    service.enqueue({200, manifest(R"("vok": )" + entry(version, R"(, "name": null)"))});
    EXPECT_EQ(check(true).kind, Kind::upToDate) << version;
  }
  EXPECT_EQ(state.lastCheck(), kNow);
}

// The launch check stays quiet about a skipped version; the menu's check still offers it,
// and a different version is offered again.
TEST_F(UpdateCheck, SkippedVersionSilencesOnlyTheLaunchCheck) {
  ASSERT_TRUE(state.setDismissedVersion("1.1"));
  service.enqueue({200, manifest(R"("vok": )" + entry("1.1"))});
  EXPECT_EQ(check(false).kind, Kind::upToDate);
  service.enqueue({200, manifest(R"("vok": )" + entry("1.1"))});
  EXPECT_EQ(check(true).kind, Kind::update);
  // "1.1.0" is offered at launch even though "1.1" was dismissed.
  service.enqueue({200, manifest(R"("vok": )" + entry("1.1.0"))});
  EXPECT_EQ(check(false).kind, Kind::update);
}

// Another application's entry may link to a store or a mail address: libcurl has no
// protocol for either, yet each is a URL.
TEST_F(UpdateCheck, EntriesMayLinkWithAnyScheme) {
  for (const std::string url : {"market://details?id=radio.vok.logger", "x-store.app+1://vok.radio/logger",
                                "mailto:ops@vok.radio", "urn:isbn:0451450523", "tel:+1-555-0100"}) {
    // Each URL goes into both the download and the info field of the second entry.
    service.enqueue({200, manifest(R"("vok": )" + entry("2.0") + R"(, "logger": {"version": "1", "download": ")" +
                                   url + R"(", "info": ")" + url + R"("})")});
    EXPECT_EQ(check(true).kind, Kind::update) << url;
  }
}

struct FailCase {
  const char* name;
  test::Reply reply;
};

class UpdateCheckFails : public UpdateCheck, public testing::WithParamInterface<FailCase> {};

TEST_P(UpdateCheckFails, AsAWholeAndLeavesLastCheckAlone) {
  // Seeding 7 makes it visible that a failed check leaves the stored time untouched.
  ASSERT_TRUE(state.setLastCheck(7));
  service.enqueue(GetParam().reply);
  const Outcome outcome = check(true);
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_FALSE(outcome.app);
  EXPECT_EQ(UpdateState(state.path()).lastCheck(), 7.0);
}

// A valid manifest, reused with non-200 statuses to show that the status alone causes failure, and
// cut in half for the Truncated case.
const std::string kValid = manifest(R"("vok": )" + entry("2.0"));

test::Reply withStatus(int status, std::string body) {
  test::Reply reply(status, std::move(body));
  // Only a 301 gets a Location header, pointing at a relative path.
  if (status == 301) reply.headers = {{"Location", "/elsewhere"}};
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateCheckFails,
    testing::Values(
        FailCase{"SecondEntryWithoutInfo",
                 {200, manifest(R"("vok": )" + entry("2.0") +
                                R"(, "tool": {"version": "1", "download": "https://vok.radio/t"})")}},
        FailCase{"NoVokKey", {200, manifest(R"("other": )" + entry("2.0"))}},
        FailCase{"EmptyApps", {200, R"({"apps": {}})"}},
        FailCase{"NotModified", {304, kValid}},
        FailCase{"ServerError", {500, kValid}},
        FailCase{"Accepted", {202, kValid}},
        FailCase{"Garbage", {200, "<html>not a manifest</html>"}},
        FailCase{"Truncated", {200, kValid.substr(0, kValid.size() / 2)}},
        FailCase{"AppsNotAnObject", {200, R"({"apps": []})"}},
        FailCase{"VersionNotText", {200, manifest(R"("vok": {"version": 2, "download": "https://a/b", "info": "https://a/c"})")}},
        FailCase{"EmptyInfo", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": ""})")}},
        FailCase{"InfoNotAURL", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": "no url"})")}},
        FailCase{"SchemeNotStartingWithALetter", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": "1store://a/b"})")}},
        FailCase{"NoHost", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": "market://"})")}},
        FailCase{"NothingAfterTheScheme", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": "mailto:"})")}},
        FailCase{"SpaceInAMailAddress", {200, manifest(R"("vok": {"version": "2", "download": "https://a/b", "info": "mailto:a b@c"})")}},
        FailCase{"NameNotText", {200, manifest(R"("vok": )" + entry("2.0", R"(, "name": 5)"))}},
        FailCase{"RedirectToPlainHttp", withStatus(301, "")}),
    [](const testing::TestParamInfo<FailCase>& param) { return std::string(param.param.name); });

// A server that never answers is cut off at the timeout (a short one here; the app uses 10 s).
TEST_F(UpdateCheck, StalledServerFailsAtTheTimeout) {
  test::Reply stall;
  // never makes the fake service hold back its reply.
  stall.never = true;
  service.enqueue(stall);
  EXPECT_EQ(check(true, 0.5).kind, Kind::failed);
  // A failed check leaves lastCheck unset.
  EXPECT_EQ(state.lastCheck(), std::nullopt);
}

// Quitting ends a request that would otherwise wait out the whole timeout.
TEST_F(UpdateCheck, CancelledRequestFailsBeforeItsTimeout) {
  test::Reply stall;
  stall.never = true;
  service.enqueue(stall);
  std::atomic<bool> cancel{false};
  CheckOptions options;
  options.url = service.baseUrl();
  // An hour-long timeout means that finishing at all shows the cancel flag ended the request.
  options.timeout = 3600;
  options.cancel = &cancel;
  std::optional<Outcome> outcome;
  std::thread request([&] { outcome = runCheck(true, state, options); });
  // Waiting until the request reaches the service makes the cancel interrupt a running request
  // rather than one not yet sent.
  ASSERT_TRUE(service.waitForRequests(1, std::chrono::seconds(10)));
  cancel = true;
  // The thread is joined before outcome is read, so the write inside the thread happens before the
  // read.
  request.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Kind::failed);
}

TEST(UpdateCheckUnreachable, ClosedPortFails) {
  test::TempConfig config;
  UpdateState state(config.path("state.json"));
  CheckOptions options;
  {
    // The service is destroyed at the end of this block, leaving options.url pointing where it
    // listened.
    test::FakeService gone;
    options.url = gone.baseUrl();
  }
  EXPECT_EQ(runCheck(true, state, options).kind, Outcome::Kind::failed);
}

struct DueCase {
  std::optional<double> lastCheck;
  double now;
  bool due;
};

class Due : public testing::TestWithParam<DueCase> {};

TEST_P(Due, ADayAfterTheLastCheck) {
  const DueCase& c = GetParam();
  EXPECT_EQ(isDue(c.lastCheck, c.now), c.due);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Due,
    testing::Values(DueCase{std::nullopt, kNow, true}, DueCase{kNow - 86399, kNow, false},
                    DueCase{kNow - 86400, kNow, true}, DueCase{kNow - 86399.5, kNow, false},
                    DueCase{kNow, kNow, false},
                    // Clock set back: quiet until it passes the stored time by a day.
                    DueCase{kNow + 3600, kNow, false}, DueCase{kNow - 86400, kNow - 1, false},
                    DueCase{kNow, kNow + 86400, true},
                    DueCase{kNow, std::numeric_limits<double>::quiet_NaN(), true},
                    DueCase{std::numeric_limits<double>::infinity(), kNow, false}));

TEST(ManifestLocation, EnvironmentReplacesItWhole) {
  unsetenv("VOK_UPDATE_URL");
  EXPECT_EQ(manifestURL(), "https://vok.radio/version.json");
  setenv("VOK_UPDATE_URL", "http://127.0.0.1:9/any/path?x=1", 1);
  EXPECT_EQ(manifestURL(), "http://127.0.0.1:9/any/path?x=1");
  // An empty variable is treated as if it were unset.
  setenv("VOK_UPDATE_URL", "", 1);
  EXPECT_EQ(manifestURL(), "https://vok.radio/version.json");
  // The variable is cleared at the end so later tests see the default location.
  unsetenv("VOK_UPDATE_URL");
}

}  // namespace
}  // namespace vok::update
