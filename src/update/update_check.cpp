/*
 * Runs one update check from start to finish: fetch the manifest, decode it, find the "vok" entry,
 * record the check time, then choose between update and up to date. Any failure before the entry
 * is found returns the default Outcome, failed, and leaves the stored time alone.
 */
#include "update/update_check.h"

#include <chrono>
#include <cstdlib>

#include "core/version.h"
#include "update/manifest_request.h"
#include "update/version_compare.h"

namespace vok::update {

std::string manifestURL() {
  const char* url = std::getenv("VOK_UPDATE_URL");
  return url != nullptr && *url != '\0' ? url : kManifestURL;
}

std::string currentVersion() {
  const std::string version = kVersion;
  return version.empty() ? "0" : version;
}

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool isDue(std::optional<double> lastCheck, double now) {
  const double elapsed = now - lastCheck.value_or(0);
  // Written as a negated less-than so that a NaN difference, for which every comparison is false,
  // counts as due.
  return !(elapsed < kCheckInterval);
}

Outcome runCheck(bool manual, UpdateState& state, const CheckOptions& options) {
  const auto body = fetchManifest(options.url, options.timeout, options.cancel);
  if (!body) return {};
  const auto manifest = decodeManifest(*body);
  if (!manifest) return {};
  const auto entry = manifest->apps.find(kAppKey);
  if (entry == manifest->apps.end()) return {};
  // Recorded before comparing, so a check that finds nothing new still postpones the next launch
  // check.
  state.setLastCheck(options.now());
  const App& app = entry->second;
  const bool newer = isNewer(app.version, options.current);
  const bool dismissed = state.dismissedVersion() == app.version;
  if (newer && (manual || !dismissed)) return {Outcome::Kind::update, app};
  return {Outcome::Kind::upToDate, std::nullopt};
}

}  // namespace vok::update
