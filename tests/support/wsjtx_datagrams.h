#pragma once
// WSJT-X/JTDX datagrams built field by field, as the programs write them (Qt data stream,
// big-endian), for tests and benchmarks.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vok::test {

class Datagram {
 public:
  // The header: magic, schema, type, id.
  Datagram(std::uint32_t type, std::optional<std::string_view> id, std::uint32_t schema = 2,
           std::uint32_t magic = 0xADBCCBDA) {
    u32(magic).u32(schema).u32(type).utf8(id);
  }

  Datagram& u8(std::uint8_t v) {
    bytes_ += static_cast<char>(v);
    return *this;
  }
  Datagram& u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>(v >> shift & 0xFF);
    return *this;
  }
  Datagram& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
  // Nothing: the null string.
  Datagram& utf8(std::optional<std::string_view> text) {
    if (!text) return u32(0xFFFFFFFF);
    u32(static_cast<std::uint32_t>(text->size()));
    bytes_ += *text;
    return *this;
  }
  Datagram& raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
  }
  // A date and time as WSJT-X writes one: Julian day, ms since midnight, then 1 for UTC.
  Datagram& dateTime() { return u64(2461027).u32(63000000).u8(1); }

  const std::string& bytes() const { return bytes_; }
  operator std::string() const { return bytes_; }

 private:
  std::string bytes_;
};

// A WSJT-X 2.6.1 Status: all 21 fields.
inline std::string wsjtxStatus(std::optional<std::string_view> dxCall, std::string_view id = "WSJT-X",
                               std::uint32_t schema = 2) {
  return Datagram(1, id, schema)
      .u64(14074000).utf8("FT8").utf8(dxCall).utf8("-10").utf8("FT8")
      .u8(0).u8(0).u8(1).u32(1500).u32(1500)
      .utf8("K1ABC").utf8("FN42").utf8(std::nullopt).u8(0).utf8(std::nullopt).u8(0)
      .u8(0).u32(0xFFFFFFFF).u32(15).utf8("Default").utf8("");
}

// JTDX 2.2.159's Status: 17 fields, "Tx first" last, empty texts where WSJT-X sends null.
inline std::string jtdxStatus(std::string_view dxCall) {
  return Datagram(1, "JTDX")
      .u64(14074000).utf8("FT8").utf8(dxCall).utf8("").utf8("FT8")
      .u8(0).u8(0).u8(0).u32(1500).u32(1500)
      .utf8("K1ABC").utf8("FN42").utf8("").u8(0).utf8("").u8(0).u8(1);
}

inline std::string loggedAdif(std::string_view record, std::string_view id = "WSJT-X") {
  return Datagram(12, id).utf8(std::string("\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n") +
                               std::string(record) + " <EOR>");
}

inline std::string closeMessage(std::string_view id = "WSJT-X") { return Datagram(6, id); }

// A UDP port on 127.0.0.1 that was free a moment ago, for a listener set up by its text.
inline std::uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Sends one datagram to host:port, a group's copy out on the loopback interface as WSJT-X
// does with UDPInterface=lo; false when it did not go out whole.
inline bool sendTo(const char* host, std::uint16_t port, const std::string& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  in_addr loopback{htonl(INADDR_LOOPBACK)};
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &to.sin_addr);
  const ssize_t sent =
      ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace vok::test
