// loadSettings and saveSettings with no session bus: the credential store is absent.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/credential_store.h"
#include "support/log_capture.h"
#include "settings_fixture.h"

namespace vok {
namespace {

using test::ScopedEnv;

class NoCredentialStore : public test::SettingsFixture {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0); }

  // GLib would also find a bus at $XDG_RUNTIME_DIR/bus.
  ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv noDisplay{"DISPLAY", nullptr};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", config.root().c_str()};
  const std::string file = config.path("config.json");
};

TEST_F(NoCredentialStore, StoreFailsAndLookupFindsNothing) {
  EXPECT_EQ(lookupPassword("dl1abc"), std::nullopt);
  EXPECT_FALSE(storePassword("dl1abc", "s3cret"));
  EXPECT_FALSE(storePassword("dl1abc", ""));  // a removal that cannot be confirmed fails too
}

TEST_F(NoCredentialStore, SaveFailsAndLeavesTheFileAlone) {
  const std::string old = R"({"username":"old","hotkeyKeyCode":1,"hotkeyModifiers":2})";
  test::writeFile(file, old);
  VOKSettings s;
  s.username = "new";
  s.password = "pw";
  EXPECT_FALSE(saveSettings(s));
  EXPECT_EQ(test::readFile(file), old);
}

TEST_F(NoCredentialStore, LoadFallsBackToThePasswordInTheFile) {
  test::writeFile(file, R"({"username":"dl1abc","password":"legacy","hotkeyKeyCode":40,
                            "hotkeyModifiers":1179648,"qthLat":51.05})");
  const VOKSettings s = loadSettings();
  EXPECT_EQ(s.username, "dl1abc");
  EXPECT_EQ(s.password, "legacy");
  EXPECT_EQ(s.qthLat, 51.05);
  EXPECT_EQ(s.qthLon, std::nullopt);
  EXPECT_EQ(s.hotkeyKeyCode, 40);
  EXPECT_EQ(s.hotkeyModifiers, 1179648u);
}

// The program reads the file at start and at every opening of its settings: the reason is
// told once, and again only when it changes. A missing file is a first run, not a fault.
TEST_F(NoCredentialStore, UnusableFilesLoadAsDefaultsAndSayWhyOnce) {
  test::LogCapture log;
  EXPECT_EQ(loadSettings(), VOKSettings{});  // missing
  EXPECT_EQ(log.text(), "");

  test::writeFile(file, "{\n  \"username\": \"dl1abc\",\n  \"qthLat\": 51,05\n}\n");  // partly valid
  EXPECT_EQ(loadSettings(), VOKSettings{});
  EXPECT_EQ(loadSettings(), VOKSettings{});
  EXPECT_EQ(log.text(),
            "config.json: not JSON at line 3; the defaults are in use until the settings are saved\n");

  std::remove(file.c_str());
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  EXPECT_EQ(loadSettings(), VOKSettings{});
  rmdir(file.c_str());

  // A FIFO without a writer would block a plain open or read forever.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(loadSettings(), VOKSettings{});
  EXPECT_NE(log.text().find("config.json: not a regular file;"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace vok
