/*
 * Reads, decodes and encodes the settings text as JSON. readSettingsText loads the file through
 * readRegularFile with a 1 MiB cap, decodeSettings turns the text into VOKSettings or a refusal
 * with a reason, and encodeSettings writes the settings back as sorted, indented JSON. The decoder
 * checks the account, hotkey, position and WSJT-X members strictly, returning nothing on a wrong
 * type, while the rotator, distance, auto-lookup and fallback members fall back to the VOKSettings
 * defaults. wholeNumber is the shared rule for integer members: any whole-valued number counts,
 * however it is spelled.
 */
#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

#include "posix/regular_file.h"

namespace vok {
namespace {

using nlohmann::json;

// fits: the value is within 64 bits; larger magnitudes are whole but not kept.
struct WholeNumber {
  bool fits = false;
  // Meaningful only when fits is true; WholeNumber{} carries 0 with fits false, and callers treat
  // that as out of range.
  int64_t value = 0;
};

// The bounds cover both the signed and the unsigned 32-bit readings, so -1 and 4294967295 both
// pass and later cast to the same bits.
constexpr int64_t kModifiersMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kModifiersMax = std::numeric_limits<uint32_t>::max();

// Returns nullopt for a non-number or a fraction, an empty WholeNumber for a whole value outside
// int64_t, and the value otherwise: 7.0 gives {true, 7}, 7.5 gives nullopt and 1e30 gives {false,
// 0}.
std::optional<WholeNumber> wholeNumber(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // For example, 18446744073709551615 is whole but above INT64_MAX, so it comes back with fits
    // false.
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
    // The cast is exact because d is whole and lies within [-2^63, 2^63).
    return WholeNumber{true, static_cast<int64_t>(d)};
  }
  return std::nullopt;
}

// Outer nullopt: wrong type. Inner nullopt: absent or null.
std::optional<std::optional<double>> optionalNumber(const json& doc, const char* key) {
  const auto it = doc.find(key);
  // Absent and explicit null both mean no value, so a written null reads back as an unset
  // position.
  if (it == doc.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number()) return std::nullopt;
  return std::optional<double>{it->get<double>()};
}

// The line of a parse error's byte, counted from 1.
std::size_t lineAt(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte > 0 ? byte - 1 : 0, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Fills the reason only when the caller asked for one and always yields nullopt, so each failure
// is a single return.
std::optional<VOKSettings> refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readSettingsText(const std::string& path, std::string* why) {
  constexpr std::size_t kLimit = 1024 * 1024;
  auto read = readRegularFile(path, kLimit);
  if (auto* text = std::get_if<std::string>(&read)) return std::move(*text);
  const auto& error = std::get<RegularFileError>(read);
  // A missing file is the ordinary no-settings case, so why is left unchanged for it; every other
  // open or read failure is reported.
  const bool absent = error.kind == RegularFileError::Kind::cannotOpen && error.error == ENOENT;
  if (why && !absent) *why = error.text();
  return std::nullopt;
}

bool isFallbackSource(std::string_view name) { return name == "hamqth" || name == "callook"; }

std::optional<VOKSettings> decodeSettings(std::string_view text, std::string* why) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // A parse_error carries the offending byte, which gives the line number; other library
    // exceptions carry no position.
    return refuse(why, "not JSON at line " + std::to_string(lineAt(text, e.byte)));
  } catch (const json::exception&) {
    return refuse(why, "not JSON");
  }
  if (!doc.is_object()) return refuse(why, "not a JSON object");

  VOKSettings settings;
  if (const auto username = doc.find("username"); username != doc.end()) {
    if (!username->is_string()) return refuse(why, "\"username\" is not a string");
    settings.username = username->get<std::string>();
  }
  const auto keyMember = doc.find("hotkeyKeyCode");
  const auto modifiersMember = doc.find("hotkeyModifiers");
  // Computed before either member is checked: each present member can still refuse the file alone,
  // but the hotkey is applied only when both are there.
  const bool hotkey = keyMember != doc.end() && modifiersMember != doc.end();
  std::optional<WholeNumber> keyCode;
  std::optional<WholeNumber> modifiers;
  if (keyMember != doc.end()) {
    keyCode = wholeNumber(*keyMember);
    // A fraction, a non-number or null refuses the file; a whole number of any size passes here
    // and is range-checked only when applied.
    if (!keyCode) return refuse(why, "\"hotkeyKeyCode\" is not a whole number");
  }
  if (modifiersMember != doc.end()) {
    modifiers = wholeNumber(*modifiersMember);
    // Unlike the key code, out-of-range modifiers refuse the file: 4294967296 fails the upper
    // bound, and 1e30 fails fits.
    if (!modifiers || !modifiers->fits || modifiers->value < kModifiersMin || modifiers->value > kModifiersMax) {
      return refuse(why, "\"hotkeyModifiers\" is not a whole number of 32 bits");
    }
  }

  if (const auto password = doc.find("password"); password != doc.end()) {
    if (!password->is_string()) return refuse(why, "\"password\" is not a string");
    settings.password = password->get<std::string>();
  }
  for (const auto& [key, member] : {std::pair{"wsjtxListen", &settings.wsjtxListen},
                                    std::pair{"wsjtxLogFile", &settings.wsjtxLogFile}}) {
    const auto it = doc.find(key);
    // Null counts as absent for these two members, whereas a null username or password refuses the
    // file.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return refuse(why, "\"" + std::string(key) + "\" is not a string");
    *member = it->get<std::string>();
  }
  // Only the outer optional is checked, for a wrong type; the inner one is copied as is, so a
  // missing member leaves the position unset.
  const auto lat = optionalNumber(doc, "qthLat");
  if (!lat) return refuse(why, "\"qthLat\" is not a number");
  const auto lon = optionalNumber(doc, "qthLon");
  if (!lon) return refuse(why, "\"qthLon\" is not a number");

  settings.qthLat = *lat;
  settings.qthLon = *lon;
  // Half a hotkey is none: a key without its modifiers would grab a bare letter.
  if (hotkey) {
    settings.hotkeyKeyCode =
        keyCode->fits && keyCode->value >= 0 && keyCode->value <= 65535 ? static_cast<int>(keyCode->value) : 0;
    settings.hotkeyModifiers = static_cast<uint32_t>(modifiers->value);  // negative: the same bits
  }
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
  if (const auto unit = doc.find("distanceUnit");
      unit != doc.end() && (*unit == "km" || *unit == "mi")) {
    settings.distanceUnit = unit->get<std::string>();
  }
  for (const auto& [key, member] : {std::pair{"autoLookupsPerMinute", &settings.autoLookupsPerMinute},
                                    std::pair{"autoLookupsPerDay", &settings.autoLookupsPerDay}}) {
    const auto it = doc.find(key);
    if (it == doc.end()) continue;
    const auto number = wholeNumber(*it);
    // Fractions, values too large for 64 bits, and values outside 0..kMaxAutoLookups are passed
    // over silently, and the default stays.
    if (number && number->fits && number->value >= 0 && number->value <= VOKSettings::kMaxAutoLookups) {
      *member = static_cast<int>(number->value);
    }
  }
  // Names this version does not know, and repeats, are passed over: a newer version's file
  // still gives the sources this one has.
  if (const auto sources = doc.find("fallbackSources"); sources != doc.end() && sources->is_array()) {
    for (const auto& item : *sources) {
      if (!item.is_string()) continue;
      const auto& name = item.get_ref<const std::string&>();
      if (!isFallbackSource(name)) continue;
      // A linear search keeps the first-seen order; the list can never hold more than the two
      // known names.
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
  // Both hotkey members are always written, even as zero, so a decoded file never sees half a
  // hotkey.
  doc["hotkeyKeyCode"] = settings.hotkeyKeyCode;
  doc["hotkeyModifiers"] = settings.hotkeyModifiers;
  for (const auto& [key, value] : {std::pair{"qthLat", settings.qthLat}, std::pair{"qthLon", settings.qthLon}}) {
    // An unset position is left out, and the decoder reads the missing member back as unset.
    if (!value) continue;
    // JSON has no infinity or NaN; writing null would silently drop the position.
    if (!std::isfinite(*value)) return std::nullopt;
    doc[key] = *value;
  }
  if (!settings.wsjtxListen.empty()) doc["wsjtxListen"] = settings.wsjtxListen;
  if (!settings.wsjtxLogFile.empty()) doc["wsjtxLogFile"] = settings.wsjtxLogFile;
  // Default-constructed settings are the baseline: members equal to it are omitted, and decoding
  // restores them.
  const VOKSettings defaults;
  if (!settings.rotator.empty()) doc["rotator"] = settings.rotator;
  if (settings.rotatorThreshold != defaults.rotatorThreshold) {
    if (!std::isfinite(settings.rotatorThreshold)) return std::nullopt;
    doc["rotatorThreshold"] = settings.rotatorThreshold;
  }
  if (settings.rotatorFollowWsjtx) doc["rotatorFollowWsjtx"] = true;
  if (settings.distanceUnit == "mi") doc["distanceUnit"] = "mi";
  if (settings.autoLookupsPerMinute != defaults.autoLookupsPerMinute) {
    doc["autoLookupsPerMinute"] = settings.autoLookupsPerMinute;
  }
  if (settings.autoLookupsPerDay != defaults.autoLookupsPerDay) doc["autoLookupsPerDay"] = settings.autoLookupsPerDay;
  if (!settings.fallbackSources.empty()) doc["fallbackSources"] = settings.fallbackSources;
  if (!settings.hamqthUsername.empty()) doc["hamqthUsername"] = settings.hamqthUsername;
  try {
    // With strict, invalid UTF-8 in any string throws rather than being replaced, which turns into
    // nullopt; the trailing newline ends the file text.
    return doc.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict) + "\n";
  } catch (const json::exception&) {
    return std::nullopt;  // a text that is not valid UTF-8
  }
}

}  // namespace vok
