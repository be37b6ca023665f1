#pragma once
// The JSON text of "config.json".

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace vok {

// All or nothing: nullopt unless the text is a JSON object whose members have their types:
// "username" (string), "hotkeyKeyCode" and "hotkeyModifiers" (integers), "password" (string),
// "qthLat"/"qthLon" (numbers, null = absent), "wsjtxListen"/"wsjtxLogFile" (strings); each
// may be missing (a hand-written file may hold only the account and the position: no hotkey
// then, unless both hotkey members are there). Other members are ignored. why, when given,
// receives the reason for a nullopt in a few words ("not JSON at line 3").
// The password is the file's legacy "password" member, or empty.
// Integers: a number with a whole value counts however it is written (7, 7.0, 7e0); a fraction
// makes the file invalid. A key code outside 0..65535 (of any size) reads as 0, no hotkey.
// Modifiers are 32 bits: 0..4294967295 read as they are, and -2147483648..-1, as files from
// when they were a signed int hold them, as the same bits. Anything else makes the file
// invalid: there is no "none" to fall back to.
// The rotator members ("rotator" string, "rotatorThreshold" non-negative number,
// "rotatorFollowWsjtx" boolean) are optional; one of the wrong type reads as its default
// rather than costing the account and hotkey. So does a "distanceUnit" other than "km"/"mi",
// and an "autoLookupsPerMinute" or "autoLookupsPerDay" that is not a whole number 0..100000.
// "fallbackSources" (array of "hamqth", "callook") and "hamqthUsername" (string) likewise;
// unknown or repeated names in the array are dropped.
std::optional<VOKSettings> decodeSettings(std::string_view text, std::string* why = nullptr);

// The text of a settings file; nothing unless it is a regular file of at most 1 MiB. It is
// opened without blocking: a FIFO or device by that name would hold the reader. why, when
// given, is set to the reason unless the file is simply not there.
std::optional<std::string> readSettingsText(const std::string& path, std::string* why = nullptr);

// "hamqth" or "callook".
bool isFallbackSource(std::string_view name);

// Sorted members, pretty-printed, no password; qthLat/qthLon only when present, the WSJT-X
// members only when not empty, the rotator and auto-lookup members only when not at their
// defaults.
// nullopt when a text is not valid UTF-8 or a position is not finite.
std::optional<std::string> encodeSettings(const VOKSettings& settings);

}  // namespace vok
