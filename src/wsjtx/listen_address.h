#pragma once
// The "wsjtxListen" setting: "ADDRESS:PORT", IPv4, unicast or a multicast group.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vok::wsjtx {

struct ListenAddress {
  in_addr address{};
  std::uint16_t port = 0;
  bool multicast = false;
  std::string text;  // as the user wrote it, trimmed
};

// Nothing for an empty text (off) and for one that is no address; error says why for the latter.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);

}  // namespace vok::wsjtx
