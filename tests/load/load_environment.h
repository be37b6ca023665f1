#pragma once
// A configuration directory with an account whose distinctive password must never leak,
// the fake data service holding the records the load and fault tests use, and a way to
// start the real vok-daemon there (always with -v).

#include <memory>
#include <string>
#include <vector>

#include "load/daemon_process.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok::test {

// Separators of the query and of percent-encoding, so a leak in any encoding shows.
inline constexpr char kUser[] = "loadtester";
inline constexpr char kPassword[] = "Pw#9;load&key=Zx%41 quietly";
inline constexpr char kPasswordEncoded[] = "Pw%239%3Bload%26key%3DZx%2541%20quietly";

// Records the fake knows: two warm ones for cache hits, kFetchedCalls for misses.
inline constexpr int kFetchedCalls = 32;
std::string warmCall(int i);     // N0CALL or Q0TEST
std::string fetchedCall(int i);  // LD0X .. LD31X
std::string unknownCall(int i);  // a call the service has no record of

// Where the account's password is kept.
enum class PasswordIn {
  file,             // the legacy "password" member of config.json; no session bus
  credentialStore,  // saved through the settings library; needs the session bus of the keyring tests
  nowhere,          // no configuration directory yet; no session bus
};

class LoadEnvironment {
 public:
  explicit LoadEnvironment(PasswordIn password = PasswordIn::file);
  ~LoadEnvironment();

  std::string socketPath() const { return config.path("vok.sock"); }
  int port() const { return port_; }  // of the data service, also while it is down
  // A daemon that is listening on socketPath(); fails the test (and returns null) otherwise.
  std::unique_ptr<DaemonProcess> startDaemon(const std::vector<std::string>& extraEnv = {});
  // Looks the warm calls up once, so that later lookups of them are cache hits.
  bool warmCache();
  // The data service goes away (connections refused) and comes back on the same port.
  void stopService();
  void startService();
  void addRecords(FakeService& service, int extra = 0);

  TempConfig config;
  std::unique_ptr<FakeService> fake;
  int extraRecords = 0;  // "KL<n>Y" records for tests that need many distinct calls

 private:
  int port_ = 0;
};

// Records "KL<n>Y" for n < count.
std::string extraCall(int n);

}  // namespace vok::test
