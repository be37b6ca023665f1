/*
 * Parses the wsjtxListen setting into an IPv4 address, a port and a multicast flag. When the text
 * cannot be parsed, it returns nothing and error explains why.
 */
#include "wsjtx/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

#include "plain/plain_text.h"

namespace vok::wsjtx {

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
  error.clear();
  text = plain::trimmed(text);
  if (text.empty()) return std::nullopt;
  ListenAddress result;
  result.text = std::string(text);
  const auto colon = text.rfind(':');
  const std::string host(text.substr(0, colon == std::string_view::npos ? 0 : colon));
  unsigned port = 0;
  const std::string_view portText =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  // The whole port text must be digits; "2237x", "", "0" and "70000" are all refused below.
  const auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (colon == std::string_view::npos || portText.empty() || failure != std::errc() ||
      end != portText.data() + portText.size() || port == 0 || port > 65535) {
    error = "\"" + result.text + "\" is not ADDRESS:PORT, such as 127.0.0.1:2237 or 239.255.0.1:2237";
    return std::nullopt;
  }
  if (::inet_pton(AF_INET, host.c_str(), &result.address) != 1) {
    error = "\"" + host + "\" is not an IPv4 address";
    return std::nullopt;
  }
  result.port = static_cast<std::uint16_t>(port);
  result.multicast = IN_MULTICAST(ntohl(result.address.s_addr));
  return result;
}

}  // namespace vok::wsjtx
