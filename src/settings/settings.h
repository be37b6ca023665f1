#pragma once
// The user's settings: "config.json" in the configuration directory, password in the credential store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vok {

struct VOKSettings {
  std::string username;
  std::string password;
  std::optional<double> qthLat;
  std::optional<double> qthLon;
  int hotkeyKeyCode = 0;  // 0..65535; 0 = no hotkey
  std::uint32_t hotkeyModifiers = 0;  // a bit pattern
  // WSJT-X/JTDX: "ADDRESS:PORT" to listen on (empty: off) and the ADI file logged QSOs
  // are appended to, enriched (empty: none; "~" expanded).
  std::string wsjtxListen{};
  std::string wsjtxLogFile{};
  std::string rotator{};             // "host:port" of a rotctld; empty: no rotator
  double rotatorThreshold = 2;       // degrees; a shorter move is skipped
  bool rotatorFollowWsjtx = false;   // turn to the DX call WSJT-X reports
  std::string distanceUnit = "km";   // "km" or "mi": how a result's distance is shown
  // Live lookups nobody pressed a key for (WSJT-X picks, logged QSOs); past either, they
  // are answered from the cache. 0..kMaxAutoLookups.
  int autoLookupsPerMinute = 30;
  int autoLookupsPerDay = 1000;
  static constexpr int kMaxAutoLookups = 100000;
  // Free sources asked after the data service, in this order: "hamqth", "callook".
  std::vector<std::string> fallbackSources{};
  std::string hamqthUsername{};
  std::string hamqthPassword{};  // in the credential store, never in the file

  bool hasFallback() const { return !fallbackSources.empty(); }

  bool operator==(const VOKSettings&) const = default;
};

// Defaults as a whole on any problem with the file; never fails.
VOKSettings loadSettings();
// Password to the credential store, the rest atomically to "config.json" (0600).
bool saveSettings(const VOKSettings& settings);

}  // namespace vok
