// loadSettings on any "config.json": the defaults as a whole, or exactly what the file says.
// No session bus in the run, so the credential store has no password to add.

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.h"
#include "settings/settings.h"
#include "support/temp_config.h"

namespace {

using nlohmann::json;

std::unique_ptr<vok::test::TempConfig> config;

struct Expected {
  vok::VOKSettings settings;
  bool keyCodeOutOfRange = false;   // anything in 0..65535 may stand for it (0 preferred)
  bool modifiersOutOfRange = false;  // beyond 32 bits: no value is prescribed
};

// A number with a whole value, however it is written (7, 7.0, 7e0); nothing otherwise.
std::optional<long double> wholeNumber(const json& v) {
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  return d;
}

// The file's rules: an object; optional "username" and "password" (strings),
// "hotkeyKeyCode" and "hotkeyModifiers" (whole numbers; a hotkey only when both are there),
// "qthLat"/"qthLon" (numbers, null = absent).
std::optional<Expected> readAsDocumented(std::string_view text) {
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto username = j.find("username");
  const auto keyCode = j.find("hotkeyKeyCode");
  const auto modifiers = j.find("hotkeyModifiers");
  if (username != j.end() && !username->is_string()) return std::nullopt;
  std::optional<long double> keyValue;
  std::optional<long double> modifiersValue;
  if (keyCode != j.end() && !(keyValue = wholeNumber(*keyCode))) return std::nullopt;
  if (modifiers != j.end() && !(modifiersValue = wholeNumber(*modifiers))) return std::nullopt;

  Expected e;
  if (username != j.end()) e.settings.username = username->get<std::string>();
  if (const auto password = j.find("password"); password != j.end()) {
    if (!password->is_string()) return std::nullopt;
    e.settings.password = password->get<std::string>();
  }
  for (auto [name, target] : {std::pair{"qthLat", &e.settings.qthLat}, std::pair{"qthLon", &e.settings.qthLon}}) {
    const auto member = j.find(name);
    if (member == j.end() || member->is_null()) continue;
    if (!member->is_number()) return std::nullopt;
    *target = member->get<double>();
  }
  // A 32-bit pattern: unsigned, or signed as older files hold it.
  const bool modifiersFit = !modifiersValue || (*modifiersValue >= std::numeric_limits<std::int32_t>::min() &&
                                                *modifiersValue <= std::numeric_limits<std::uint32_t>::max());
  if (!modifiersFit) e.modifiersOutOfRange = true;
  if (!keyValue || !modifiersValue) return e;  // no hotkey
  if (*keyValue >= 0 && *keyValue <= 65535) {
    e.settings.hotkeyKeyCode = static_cast<int>(*keyValue);
  } else {
    e.keyCodeOutOfRange = true;
  }
  if (modifiersFit) {
    e.settings.hotkeyModifiers = static_cast<std::uint32_t>(static_cast<std::int64_t>(*modifiersValue));
  }
  return e;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  VOK_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Without a bus the credential store answers "nothing" at once.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  config = std::make_unique<vok::test::TempConfig>();
  mkdir(config->dir().c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  writeFile(config->path("config.json"), text);
  const vok::VOKSettings got = vok::loadSettings();

  VOK_CHECK(got.hotkeyKeyCode >= 0 && got.hotkeyKeyCode <= 65535);
  const std::optional<Expected> expected = readAsDocumented(text);
  if (!expected) {
    VOK_CHECK(got == vok::VOKSettings{});
    return 0;
  }
  vok::VOKSettings want = expected->settings;
  if (expected->keyCodeOutOfRange || expected->modifiersOutOfRange) {
    if (got == vok::VOKSettings{}) return 0;  // refusing the whole file is fine as well
  }
  if (expected->keyCodeOutOfRange) want.hotkeyKeyCode = got.hotkeyKeyCode;
  if (expected->modifiersOutOfRange) want.hotkeyModifiers = got.hotkeyModifiers;
  VOK_CHECK_TEXT_EQ(got.username, want.username);
  VOK_CHECK_TEXT_EQ(got.password, want.password);
  VOK_CHECK(got.qthLat == want.qthLat);
  VOK_CHECK(got.qthLon == want.qthLon);
  VOK_CHECK(got.hotkeyKeyCode == want.hotkeyKeyCode);
  VOK_CHECK(got.hotkeyModifiers == want.hotkeyModifiers);
  return 0;
}
