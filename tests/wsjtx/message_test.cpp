/*
 * Tests the decoder that turns one datagram into a Message or a Problem. Inputs come from the
 * support Datagram builder, whose u8/u32/u64/utf8/raw calls append fields in order, and from one
 * captured datagram given in hex. One table covers each message type and sender and checks the
 * header and status fields. Another checks status and logged-ADIF fields in detail. The last maps
 * each malformed input to the reason decode gives for it.
 */
#include "wsjtx/message.h"

#include <gtest/gtest.h>

#include "support/wsjtx_datagrams.h"

namespace vok::wsjtx {
namespace {

using test::Datagram;

// Reads two hex digits per byte and skips single spaces between groups. A lone final digit is
// dropped because the loop needs two characters left: "0a 1" gives one byte, 0x0A.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return bytes;
}

// A QSO Logged captured from WSJT-X 2.6.1 (schema 2, 130 bytes).
const std::string kCapturedQsoLogged = fromHex(
    "adbccbda0000000200000005 0000000657534a542d58 0000000000258ed0 03d49a41 01 "
    "0000000650413358595a 00000000 0000000000d6c66c 00000003465438 00000000 00000000 00000000 "
    "00000000 00000000 0000000000258ed0 03d49a41 01 00000000 000000054b31414243 00000004464e3432 "
    "00000000 00000000 ffffffff");

// Every case must decode. The id is the sender's name from the header, and both calls stay empty
// for every type but 1.
TEST(WsjtxMessage, EachTypeAndSenderDecodes) {
  const struct {
    const char* what;
    std::string datagram;
    std::uint32_t type;
    std::string_view id;
    std::string_view dxCall;
    std::string_view deCall;
  } cases[] = {
      {"WSJT-X heartbeat", Datagram(0, "WSJT-X").u32(3).utf8("2.6.1").utf8("6d7a5d"), 0, "WSJT-X", "", ""},
      {"JTDX heartbeat, no revision", Datagram(0, "JTDX").u32(3).utf8("2.2.159"), 0, "JTDX", "", ""},
      {"status", test::wsjtxStatus("DL1ABC"), 1, "WSJT-X", "DL1ABC", "K1ABC"},
      {"status, null DX call", test::wsjtxStatus(std::nullopt), 1, "WSJT-X", "", "K1ABC"},
      {"status, schema 3, rig name", test::wsjtxStatus("JA1XYZ", "WSJT-X - second", 3), 1,
       "WSJT-X - second", "JA1XYZ", "K1ABC"},
      {"JTDX status", test::jtdxStatus("PA3XYZ"), 1, "JTDX", "PA3XYZ", "K1ABC"},
      {"status ending after the DX call", Datagram(1, "other").u64(7074000).utf8("FT8").utf8("W1AW"),
       1, "other", "W1AW", ""},
      {"status with bytes after its fields", test::wsjtxStatus("DL1ABC") + "later", 1, "WSJT-X",
       "DL1ABC", "K1ABC"},
      {"decode", Datagram(2, "WSJT-X").u8(1).u32(15000).u32(-10).u64(0x3FB999999999999A).u32(1200)
                     .utf8("~").utf8("CQ DL1ABC JO62").u8(0).u8(0), 2, "WSJT-X", "", ""},
      {"clear", Datagram(3, "JTDX"), 3, "JTDX", "", ""},
      {"QSO logged, captured", kCapturedQsoLogged, 5, "WSJT-X", "", ""},
      {"close", test::closeMessage(), 6, "WSJT-X", "", ""},
      {"WSPR decode", Datagram(10, "WSJT-X").u8(1).u32(0).u32(-20).u64(0).u64(14097100).u32(0)
                          .utf8("DL1ABC").utf8("JO62").u32(37).u8(0), 10, "WSJT-X", "", ""},
      {"a request another listener sent", Datagram(15, "WSJT-X").utf8(""), 15, "WSJT-X", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = decode(c.datagram);
    ASSERT_TRUE(decoded.message);
    EXPECT_EQ(decoded.message->type, c.type);
    EXPECT_EQ(decoded.message->id, c.id);
    EXPECT_EQ(decoded.message->status.dxCall, c.dxCall);
    EXPECT_EQ(decoded.message->status.deCall, c.deCall);
  }
}

TEST(WsjtxMessage, StatusFieldsAndLoggedAdifText) {
  // The views point into the datagram: it must outlive them.
  const std::string statusDatagram = test::wsjtxStatus("DL1ABC", "WSJT-X", 3);
  const auto status = decode(statusDatagram).message;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->schema, 3u);
  EXPECT_EQ(status->status.dialHz, 14074000u);
  EXPECT_EQ(status->status.mode, "FT8");
  EXPECT_EQ(status->status.report, "-10");
  EXPECT_TRUE(status->status.decoding);
  EXPECT_FALSE(status->status.transmitting);
  EXPECT_EQ(status->status.deGrid, "FN42");

  const std::string loggedDatagram = test::loggedAdif("<call:6>JA1XYZ <mode:3>FT8");
  const auto logged = decode(loggedDatagram).message;
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->type, 12u);
  // The whole ADIF text is compared, header lines and the closing <EOR> included.
  EXPECT_EQ(logged->adif,
            "\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n<call:6>JA1XYZ <mode:3>FT8 <EOR>");
}

TEST(WsjtxMessage, BadDatagramsAreRejectedWithTheirReason) {
  const std::string status = test::wsjtxStatus("DL1ABC");
  const struct {
    const char* what;
    std::string datagram;
    Problem problem;
  } cases[] = {
      {"empty", "", Problem::truncated},
      {"three bytes", status.substr(0, 3), Problem::truncated},
      {"another magic", Datagram(1, "WSJT-X", 2, 0xADBCCBDB).u64(0), Problem::magic},
      {"text", "hello, world", Problem::magic},
      {"schema 0", Datagram(1, "WSJT-X", 0), Problem::schema},
      {"schema 4", Datagram(1, "WSJT-X", 4), Problem::schema},
      {"unknown type", Datagram(99, "WSJT-X"), Problem::type},
      {"header without id", status.substr(0, 12), Problem::truncated},
      {"id longer than the datagram", Datagram(0, std::nullopt).bytes().substr(0, 12) +
                                          std::string("\x00\x00\x01\x00WSJT", 8), Problem::truncated},
      // Header (22 bytes), dial (8), mode (7), then the DX call's length with 2 of 6 bytes.
      {"status cut inside the DX call", status.substr(0, 22 + 8 + 7 + 4 + 2), Problem::truncated},
      {"status cut before the DX call", status.substr(0, 22 + 8 + 7), Problem::truncated},
      // ... DX call (10), report, Tx mode (7 each), 3 flags, 2 offsets, then inside the DE call.
      {"status cut inside the DE call", status.substr(0, 72 + 6), Problem::truncated},
      {"DX call length near 2^32", Datagram(1, "WSJT-X").u64(0).utf8("FT8").u32(0xFFFFFFFE).raw("AB"),
       Problem::truncated},
      {"logged ADIF without its text", Datagram(12, "WSJT-X"), Problem::truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = decode(c.datagram);
    EXPECT_FALSE(decoded.message);
    EXPECT_EQ(decoded.problem, c.problem);
  }
}

}  // namespace
}  // namespace vok::wsjtx
