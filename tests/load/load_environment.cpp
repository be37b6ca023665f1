/*
 * Builds the world the load and fault tests share: a fake data service holding an account and
 * records, a configuration directory with the password where the chosen mode puts it, and helpers
 * to start the daemon and warm its cache. The constructor sets VOK_SERVICE_URL to the fake before
 * any daemon exists, so every daemon started later inherits it; the destructor removes it again.
 * stopService drops the fake, and startService builds a new one on the remembered port and loads
 * the same records again, including the count of extra records last given to addRecords.
 */
#include "load/load_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings/settings.h"
#include "socket/test_client.h"

namespace vok::test {

// Even i gives N0CALL and odd i gives Q0TEST, so i = 0 and 1 cover both warm records.
std::string warmCall(int i) { return i % 2 == 0 ? "N0CALL" : "Q0TEST"; }
// Wraps at kFetchedCalls: i = 33 gives "LD1X", so every call made here names a record that
// addRecords added.
std::string fetchedCall(int i) { return "LD" + std::to_string(i % kFetchedCalls) + "X"; }
// Only eight calls, NF0Z to NF7Z, and addRecords adds none of them.
std::string unknownCall(int i) { return "NF" + std::to_string(i % 8) + "Z"; }
std::string extraCall(int n) { return "KL" + std::to_string(n) + "Y"; }

LoadEnvironment::LoadEnvironment(PasswordIn password) {
  // Except in credential-store mode, the session bus address is removed from this process's
  // environment, so nothing it starts afterwards inherits it.
  if (password != PasswordIn::credentialStore) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fake = std::make_unique<FakeService>();
  // Kept so that startService can bring the service back on the same port after stopService.
  port_ = fake->port();
  addRecords(*fake);
  setenv("VOK_SERVICE_URL", fake->baseUrl().c_str(), 1);
  if (password == PasswordIn::credentialStore) {
    VOKSettings settings;
    settings.username = kUser;
    settings.password = kPassword;
    settings.qthLat = 51.5;
    settings.qthLon = -0.12;
    EXPECT_TRUE(saveSettings(settings)) << "no credential store?";
  }
  // Only file mode writes config.json; nowhere mode leaves the directory uncreated.
  if (password != PasswordIn::file) return;
  std::filesystem::create_directories(config.dir());
  ::chmod(config.dir().c_str(), 0700);
  const std::string settings = config.path("config.json");
  // The user's own legacy file: the password as a member, owner-only like a saved one.
  std::ofstream(settings) << R"({"username":")" << kUser << R"(","password":")" << kPassword
                          << R"(","hotkeyKeyCode":0,"hotkeyModifiers":0,"qthLat":51.5,"qthLon":-0.12})";
  ::chmod(settings.c_str(), 0600);
}

LoadEnvironment::~LoadEnvironment() { unsetenv("VOK_SERVICE_URL"); }

void LoadEnvironment::addRecords(FakeService& service, int extra) {
  service.addAccount(kUser, kPassword);
  service.addRecord("N0CALL", {{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"},
                               {"addr2", "Springfield"}, {"country", "United States"},
                               {"lat", "39.1"}, {"lon", "-94.58"}});
  service.addRecord("Q0TEST", {{"call", "Q0TEST"}, {"fname", "Zoë"}, {"name", "Ångström"},
                               {"country", "Nowhere"}, {"lat", "52.52"}, {"lon", "13.405"}});
  for (int i = 0; i < kFetchedCalls; ++i) {
    service.addRecord(fetchedCall(i), {{"call", fetchedCall(i)}, {"name", "Load " + std::to_string(i)},
                                       {"addr1", "Line one\nLine two \\ back"}, {"grid", "JO62"},
                                       {"lat", "-33.87"}, {"lon", "151.21"}});
  }
  for (int n = 0; n < extra; ++n) {
    service.addRecord(extraCall(n), {{"call", extraCall(n)}, {"name", "Kill " + std::to_string(n)}});
  }
  // Remembered so that startService reloads the same number of "KL<n>Y" records.
  extraRecords = extra;
}

std::unique_ptr<DaemonProcess> LoadEnvironment::startDaemon(const std::vector<std::string>& extraEnv) {
  auto daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{"-v"}, extraEnv);
  if (!daemon->waitForOutput("vok-daemon: listening on " + socketPath() + "\n", 30s)) {
    ADD_FAILURE() << "vok-daemon did not start listening; it said:\n" << daemon->output();
    return nullptr;
  }
  return daemon;
}

bool LoadEnvironment::warmCache() {
  TestClient client(socketPath());
  for (int i = 0; i < 2; ++i) {
    const std::string reply = client.ask(warmCall(i));
    // A warm call that was not answered successfully would make the later "cache hits" something
    // else, so warming stops at the first failure.
    if (reply.find(R"("ok":true)") == std::string::npos) {
      ADD_FAILURE() << "warming " << warmCall(i) << ": " << reply;
      return false;
    }
  }
  return true;
}

void LoadEnvironment::stopService() { fake.reset(); }

void LoadEnvironment::startService() {
  FakeServiceOptions options;
  options.port = port_;
  fake = std::make_unique<FakeService>(options);
  addRecords(*fake, extraRecords);
}

}  // namespace vok::test
