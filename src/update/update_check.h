#pragma once
// One update check: fetch the manifest, pick this program's entry, compare, remember.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "update/manifest.h"
#include "update/update_state.h"

namespace vok::update {

inline constexpr const char* kManifestURL = "https://vok.radio/version.json";
inline constexpr const char* kAppKey = "vok";
inline constexpr double kManifestTimeout = 10;
inline constexpr double kCheckInterval = 86400;  // one day between launch checks

struct Outcome {
  enum class Kind { update, upToDate, failed };
  Kind kind = Kind::failed;
  std::optional<App> app;  // with update only
};

// $VOK_UPDATE_URL when set and not empty, used as it is; else kManifestURL.
std::string manifestURL();
// The version this program was built as, or "0" when the build left it empty.
std::string currentVersion();
// Seconds since 1970, fraction kept.
double secondsNow();

// Due when a day or more has passed since lastCheck (absent: 0); also when the difference is
// not a number. A lastCheck in the future is not due until the clock passes it by a day.
bool isDue(std::optional<double> lastCheck, double now);

struct CheckOptions {
  std::string url = manifestURL();
  double timeout = kManifestTimeout;
  std::string current = currentVersion();
  std::function<double()> now = secondsNow;
  const std::atomic<bool>* cancel = nullptr;  // set: the request gives up, the check fails
};

// Blocking. "update.lastCheck" is written only when the manifest held this program's entry.
// A version the user skipped is offered again only when manual is set.
Outcome runCheck(bool manual, UpdateState& state, const CheckOptions& options = {});

}  // namespace vok::update
