#pragma once
// The messages WSJT-X and JTDX send over UDP: Qt data-stream fields, big-endian, after a
// magic number, a schema number, the message type and the sender's id.
// The decoded text views point into the datagram.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vok::wsjtx {

inline constexpr std::uint32_t kMagic = 0xADBCCBDA;

enum class Type : std::uint32_t {
  heartbeat = 0,
  status = 1,
  decode = 2,
  clear = 3,
  qsoLogged = 5,
  close = 6,
  wsprDecode = 10,
  loggedAdif = 12,
};

struct Status {
  std::uint64_t dialHz = 0;
  std::string_view mode;
  std::string_view dxCall;  // null and empty alike
  std::string_view report;
  std::string_view txMode;
  bool txEnabled = false;
  bool transmitting = false;
  bool decoding = false;
  std::string_view deCall;  // empty when the datagram ends before it
  std::string_view deGrid;
  std::string_view dxGrid;
};

struct Message {
  std::uint32_t schema = 0;
  std::uint32_t type = 0;  // a Type, or one this decoder keeps no payload of
  std::string_view id;     // "WSJT-X", "WSJT-X - <rig>", "JTDX"
  Status status;           // type status
  std::string_view adif;   // type loggedAdif: a one-record ADI file
};

enum class Problem { magic, schema, type, truncated };
// "another magic number" and the like, for the log.
std::string_view describe(Problem problem);

struct Decoded {
  std::optional<Message> message;
  Problem problem = Problem::truncated;  // when no message
};

// A datagram that ends at a field boundary after the fields VOK needs is whole: other
// senders and older versions stop early. Trailing bytes are ignored.
Decoded decode(std::string_view datagram);

}  // namespace vok::wsjtx
