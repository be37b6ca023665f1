/*
 * Splits "host:port" at the last colon and strips the brackets from an IPv6 host. The port must be
 * decimal from 1 to 65535 and fill the rest of the text.
 */
#include "rotator/rotator_address.h"

#include <charconv>

namespace vok {

std::optional<RotatorAddress> parseRotatorAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // "[::1]:4533" gives host "::1" and port text "4533".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets, or its last group reads as the port
  }
  unsigned value = 0;
  // A sign fails the parse, "4533x" fails the end check, and a value too large for unsigned gives
  // an error.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() ||
      value == 0 || value > 65535) {
    return std::nullopt;
  }
  return RotatorAddress{std::string(host), static_cast<std::uint16_t>(value)};
}

}  // namespace vok
