#include "settings/settings_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vok {
namespace {

using nlohmann::json;

// fits: the value is within 64 bits; larger magnitudes are whole but not kept.
struct WholeNumber {
  bool fits = false;
  int64_t value = 0;
};

constexpr int64_t kModifiersMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kModifiersMax = std::numeric_limits<uint32_t>::max();

std::optional<WholeNumber> wholeNumber(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return WholeNumber{};
    return WholeNumber{true, static_cast<int64_t>(u)};
  }
  if (v.is_number_integer()) return WholeNumber{true, v.get<int64_t>()};
  if (v.is_number_float()) {
    // Integers too long for 64 bits arrive here as doubles, as do 7.0 and 7e0.
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // -2^63 and 2^63 are exact doubles; the range is half open.
    if (d < -0x1p63 || d >= 0x1p63) return WholeNumber{};
    return WholeNumber{true, static_cast<int64_t>(d)};
  }
  return std::nullopt;
}

// Outer nullopt: wrong type. Inner nullopt: absent or null.
std::optional<std::optional<double>> optionalNumber(const json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number()) return std::nullopt;
  return std::optional<double>{it->get<double>()};
}

}  // namespace

bool isFallbackSource(std::string_view name) { return name == "hamqth" || name == "callook"; }

std::optional<VOKSettings> decodeSettings(std::string_view text) {
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;

  const auto username = doc.find("username");
  if (username == doc.end() || !username->is_string()) return std::nullopt;
  const auto keyMember = doc.find("hotkeyKeyCode");
  const auto modifiersMember = doc.find("hotkeyModifiers");
  if (keyMember == doc.end() || modifiersMember == doc.end()) return std::nullopt;
  const auto keyCode = wholeNumber(*keyMember);
  const auto modifiers = wholeNumber(*modifiersMember);
  if (!keyCode || !modifiers || !modifiers->fits) return std::nullopt;
  if (modifiers->value < kModifiersMin || modifiers->value > kModifiersMax) return std::nullopt;

  VOKSettings settings;
  if (const auto password = doc.find("password"); password != doc.end()) {
    if (!password->is_string()) return std::nullopt;
    settings.password = password->get<std::string>();
  }
  for (const auto& [key, member] : {std::pair{"wsjtxListen", &settings.wsjtxListen},
                                    std::pair{"wsjtxLogFile", &settings.wsjtxLogFile}}) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *member = it->get<std::string>();
  }
  const auto lat = optionalNumber(doc, "qthLat");
  const auto lon = optionalNumber(doc, "qthLon");
  if (!lat || !lon) return std::nullopt;

  settings.username = username->get<std::string>();
  settings.qthLat = *lat;
  settings.qthLon = *lon;
  settings.hotkeyKeyCode =
      keyCode->fits && keyCode->value >= 0 && keyCode->value <= 65535 ? static_cast<int>(keyCode->value) : 0;
  settings.hotkeyModifiers = static_cast<uint32_t>(modifiers->value);  // negative: the same bits
  if (const auto rotator = doc.find("rotator"); rotator != doc.end() && rotator->is_string()) {
    settings.rotator = rotator->get<std::string>();
  }
  if (const auto threshold = doc.find("rotatorThreshold");
      threshold != doc.end() && threshold->is_number() && threshold->get<double>() >= 0) {
    settings.rotatorThreshold = threshold->get<double>();
  }
  if (const auto follow = doc.find("rotatorFollowWsjtx"); follow != doc.end() && follow->is_boolean()) {
    settings.rotatorFollowWsjtx = follow->get<bool>();
  }
  // Names this version does not know, and repeats, are passed over: a newer version's file
  // still gives the sources this one has.
  if (const auto sources = doc.find("fallbackSources"); sources != doc.end() && sources->is_array()) {
    for (const auto& item : *sources) {
      if (!item.is_string()) continue;
      const auto& name = item.get_ref<const std::string&>();
      if (!isFallbackSource(name)) continue;
      if (std::find(settings.fallbackSources.begin(), settings.fallbackSources.end(), name) ==
          settings.fallbackSources.end()) {
        settings.fallbackSources.push_back(name);
      }
    }
  }
  if (const auto user = doc.find("hamqthUsername"); user != doc.end() && user->is_string()) {
    settings.hamqthUsername = user->get<std::string>();
  }
  return settings;
}

std::optional<std::string> encodeSettings(const VOKSettings& settings) {
  json doc = json::object();  // keys kept sorted
  doc["username"] = settings.username;
  doc["hotkeyKeyCode"] = settings.hotkeyKeyCode;
  doc["hotkeyModifiers"] = settings.hotkeyModifiers;
  for (const auto& [key, value] : {std::pair{"qthLat", settings.qthLat}, std::pair{"qthLon", settings.qthLon}}) {
    if (!value) continue;
    // JSON has no infinity or NaN; writing null would silently drop the position.
    if (!std::isfinite(*value)) return std::nullopt;
    doc[key] = *value;
  }
  if (!settings.wsjtxListen.empty()) doc["wsjtxListen"] = settings.wsjtxListen;
  if (!settings.wsjtxLogFile.empty()) doc["wsjtxLogFile"] = settings.wsjtxLogFile;
  const VOKSettings defaults;
  if (!settings.rotator.empty()) doc["rotator"] = settings.rotator;
  if (settings.rotatorThreshold != defaults.rotatorThreshold) {
    if (!std::isfinite(settings.rotatorThreshold)) return std::nullopt;
    doc["rotatorThreshold"] = settings.rotatorThreshold;
  }
  if (settings.rotatorFollowWsjtx) doc["rotatorFollowWsjtx"] = true;
  if (!settings.fallbackSources.empty()) doc["fallbackSources"] = settings.fallbackSources;
  if (!settings.hamqthUsername.empty()) doc["hamqthUsername"] = settings.hamqthUsername;
  try {
    return doc.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict) + "\n";
  } catch (const json::exception&) {
    return std::nullopt;  // a text that is not valid UTF-8
  }
}

}  // namespace vok
