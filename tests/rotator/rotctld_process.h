#pragma once
// hamlib's rotctld with its dummy rotator (-m 1) on a free loopback port, and a plain
// reader of its position.

#include <memory>
#include <optional>
#include <string>

#include "daemon/child_process.h"

namespace vok::test {

class RotctldProcess {
 public:
  // Listening when address() is not empty; GTEST_SKIP when rotctld is not installed is the
  // caller's choice.
  RotctldProcess();

  static bool installed();
  const std::string& address() const { return address_; }  // "127.0.0.1:PORT"
  // The azimuth rotctld reports now; nothing when it did not answer.
  std::optional<double> azimuth() const;
  // Waits until the reported azimuth satisfies `reached`; false at the deadline.
  template <class Predicate>
  bool waitForAzimuth(Predicate reached, std::chrono::milliseconds within = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto now = azimuth(); now && reached(*now)) return true;
      pause();
    }
    return false;
  }

 private:
  static void pause();
  std::unique_ptr<BackgroundProcess> process_;
  std::string address_;
};

}  // namespace vok::test
