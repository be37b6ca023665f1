#include "daemon/daemon_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vok::test {

DaemonEnvironment::DaemonEnvironment() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fake.addAccount("demo", "demo");
  fake.addRecord("N0CALL", {{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"},
                            {"country", "United States"}, {"grid", "EM29"},
                            {"lat", "39.1"}, {"lon", "-94.58"}});
  fake.addRecord("Q0TEST", {{"call", "Q0TEST"}, {"country", "Nowhere"}});
  setenv("VOK_SERVICE_URL", fake.baseUrl().c_str(), 1);
  std::filesystem::create_directories(config.dir());
  // Private as the programs make it, whatever the umask: the daemon refuses one others can write.
  std::filesystem::permissions(config.dir(), std::filesystem::perms::owner_all);
  // No keyring here: the legacy "password" member carries the password.
  std::ofstream(config.path("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("qthLat":51.5,"qthLon":-0.12})";
}

DaemonEnvironment::~DaemonEnvironment() { unsetenv("VOK_SERVICE_URL"); }

std::unique_ptr<BackgroundProcess> DaemonEnvironment::startDaemon(std::vector<std::string> args) {
  args.insert(args.begin(), VOK_DAEMON_PATH);
  auto daemon = std::make_unique<BackgroundProcess>(args);
  if (!daemon->waitForStderr("listening on " + socketPath() + "\n")) return nullptr;
  return daemon;
}

}  // namespace vok::test
