#pragma once
// The "rotator" setting: "host:port" of a rotctld.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

struct RotatorAddress {
  std::string host;  // a name or a numeric address; IPv6 without its brackets
  std::uint16_t port = 0;
};

// "127.0.0.1:4533", "shack-pi:4533", "[::1]:4533"; nothing for anything else (no port,
// port 0 or above 65535, an empty host).
std::optional<RotatorAddress> parseRotatorAddress(std::string_view text);

}  // namespace vok
