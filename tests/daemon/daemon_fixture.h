#pragma once
// A configuration directory with settings for the account "demo" and the fake data
// service with a few records, ready for a real vok-daemon.

#include <memory>
#include <string>
#include <vector>

#include "daemon/child_process.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok::test {

class DaemonEnvironment {
 public:
  DaemonEnvironment();  // points VOK_SERVICE_URL at the fake service
  ~DaemonEnvironment();

  std::string socketPath() const { return config.path("vok.sock"); }
  // A vok-daemon that is listening; nothing when it did not get there.
  std::unique_ptr<BackgroundProcess> startDaemon(std::vector<std::string> args = {});

  TempConfig config;
  FakeService fake;
};

}  // namespace vok::test
