// A ham without a data-service account: vok-daemon answers from HamQTH, whose password
// it reads from a real Secret Service (the keyring tests' private session bus).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "daemon/child_process.h"
#include "settings/credential_store.h"
#include "socket/test_client.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok {
namespace {

using Json = nlohmann::json;

TEST(FreeSourcesKeyring, AUserWithoutADataServiceAccountGetsAHamqthRecord) {
  // The HamQTH password comes from the Secret Service, so the test is skipped without a session
  // bus.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  test::TempConfig config;
  test::FakeService data;
  // A second fake speaks HamQTH's dialect and knows account ok2cqr.
  test::FakeService hamqth(test::speaking(test::Dialect::hamqth));
  hamqth.addAccount("ok2cqr", "hq-pw");
  hamqth.addRecord("OK2CQR", {{"callsign", "ok2cqr"}, {"nick", "Petr"}, {"adr_name", "Petr Hlozek"},
                              {"country", "Czech Republic"}, {"lotw", "Y"}});
  // The daemon started below inherits both URLs; they are unset at the end.
  setenv("VOK_SERVICE_URL", data.baseUrl().c_str(), 1);
  setenv("VOK_HAMQTH_URL", hamqth.baseUrl().c_str(), 1);
  std::filesystem::create_directories(config.dir());
  // The directory is made owner-only first, since the daemon refuses one that others can write.
  std::filesystem::permissions(config.dir(), std::filesystem::perms::owner_all);
  // An empty username means there is no data-service account; the password lives only in the
  // keyring.
  std::ofstream(config.path("config.json"))
      << R"({"username":"","hotkeyKeyCode":0,"hotkeyModifiers":0,"fallbackSources":["hamqth"],)"
      << R"("hamqthUsername":"ok2cqr"})";
  ASSERT_TRUE(storeSourcePassword("hamqth", "ok2cqr", "hq-pw"));

  {
    // The block ends the daemon before its requests are inspected.
    test::BackgroundProcess daemon({VOK_DAEMON_PATH});
    ASSERT_TRUE(daemon.waitForStderr("listening on " + config.path("vok.sock") + "\n"));
    test::TestClient client(config.path("vok.sock"));
    const Json record = Json::parse(client.ask("OK2CQR"));
    EXPECT_EQ(record["ok"], true) << record;
    EXPECT_EQ(record["source"], "hamqth.com");
    EXPECT_EQ(record["fields"]["name"], "Petr Hlozek");
    // HamQTH's "Y" for lotw is reported as "1".
    EXPECT_EQ(record["fields"]["lotw"], "1");
    const Json missing = Json::parse(client.ask("N9NONE"));
    EXPECT_EQ(missing["error"], "not_found");
  }
  EXPECT_EQ(data.requestCount(), 0u);
  const auto seen = hamqth.requests();
  // The login sends the stored password; the third request, the second lookup, names the program.
  ASSERT_EQ(seen.size(), 3u);  // one login, two lookups
  EXPECT_EQ(seen[0].param("p"), "hq-pw");
  EXPECT_EQ(seen[2].param("prg"), "VOK");

  // Storing an empty password clears the item, as LoginKeyring's TearDown does.
  storeSourcePassword("hamqth", "ok2cqr", "");
  unsetenv("VOK_SERVICE_URL");
  unsetenv("VOK_HAMQTH_URL");
}

}  // namespace
}  // namespace vok
