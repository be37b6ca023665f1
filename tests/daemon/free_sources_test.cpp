// vok-daemon with the free sources behind the data service, all three faked on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "daemon/daemon_fixture.h"
#include "socket/test_client.h"

namespace vok {
namespace {

using Json = nlohmann::json;

// A fake callook.info is added beside the fixture's data service, and the daemon is pointed at it
// through VOK_CALLOOK_URL, which the destructor unsets.
class FreeSourcesDaemon : public ::testing::Test {
 protected:
  FreeSourcesDaemon() {
    callook.addRecord("W1XYZ", {{"current.callsign", "W1XYZ"}, {"name", "JANE Q EXAMPLE"},
                                {"address.line2", "SPRINGFIELD, MO 65801"}, {"location.gridsquare", "EM37ff"}});
    callook.addRecord("K2ABC", {{"current.callsign", "K2ABC"}});
    setenv("VOK_CALLOOK_URL", callook.baseUrl().c_str(), 1);
  }
  ~FreeSourcesDaemon() override { unsetenv("VOK_CALLOOK_URL"); }

  // The account text is spliced raw inside the object, so it has to end with a comma, as every
  // caller's does.
  void writeSettings(const std::string& account) {
    std::ofstream(env.config.path("config.json"))
        << R"({)" << account << R"("hotkeyKeyCode":0,"hotkeyModifiers":0,"fallbackSources":["callook"]})";
  }

  test::DaemonEnvironment env;
  // Members are built in order, env first, and the constructor body that registers records runs
  // after both exist.
  test::FakeService callook{test::speaking(test::Dialect::callook)};
};

TEST_F(FreeSourcesDaemon, AUsCallWithOnlyCallookSet) {
  writeSettings(R"("username":"",)");
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  const Json record = Json::parse(client.ask("w1xyz"));
  EXPECT_EQ(record["ok"], true) << record;
  EXPECT_EQ(record["source"], "callook.info");
  EXPECT_EQ(record["fields"]["addr2"], "SPRINGFIELD");
  EXPECT_EQ(record["fields"]["state"], "MO");
  // The repeat is answered from the cache, not from callook.info again.
  EXPECT_EQ(Json::parse(client.ask("W1XYZ"))["source"], "cache");

  const Json abroad = Json::parse(client.ask("OK2CQR"));
  EXPECT_EQ(abroad["error"], "not_found") << abroad;
  EXPECT_EQ(env.fake.requestCount(), 0u);  // no account: the data service is never asked
  EXPECT_EQ(callook.requestCount(), 1u);   // nor callook.info for a call outside the US
}

TEST_F(FreeSourcesDaemon, ADeadDataServiceCostsOneFailureNotOnePerLookup) {
  writeSettings(R"("username":"demo","password":"demo",)");
  // One failing answer is queued for the data service.
  env.fake.enqueue(test::Reply(503));
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  EXPECT_EQ(Json::parse(client.ask("W1XYZ"))["source"], "callook.info");
  EXPECT_EQ(Json::parse(client.ask("K2ABC"))["source"], "callook.info");
  const Json missing = Json::parse(client.ask("N9NONE"));
  EXPECT_EQ(missing["error"], "network_error") << missing;
  // After that single failure the data service is skipped for a minute, so it sees one request
  // across three lookups, and the message joins the skip with callook.info's not found.
  EXPECT_EQ(missing["message"], "skipped, no answer within the last minute at the data service; callook.info: not found");
  EXPECT_EQ(env.fake.requestCount(), 1u);
}

}  // namespace
}  // namespace vok
