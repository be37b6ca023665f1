/*
 * Decodes WSJT-X/JTDX datagrams into Message values whose text views point into the datagram.
 * Fields reads big-endian integers, booleans and length-prefixed text in order. Any read past the
 * end puts it into a bad state that lasts, so decode can read several fields and check once.
 * decode checks the magic number, schema and type, then reads the payload of status and
 * logged-ADIF messages. describe gives each Problem its text for the log.
 */
#include "wsjtx/message.h"

#include <cstring>

namespace vok::wsjtx {

namespace {

constexpr std::uint32_t kNull = 0xFFFFFFFF;
constexpr std::uint32_t kHighestSchema = 3;
// Types up to AnnotationInfo are WSJT-X's own; later numbers are unknown to us.
constexpr std::uint32_t kHighestType = 16;

// Reads fields front to back; a field that runs past the end marks the reader bad.
class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}

  bool bad() const { return bad_; }
  bool atEnd() const { return pos_ == data_.size(); }

  std::uint32_t u32() {
    const unsigned char* p = take(4);
    if (!p) return 0;
    // The most significant byte comes first: bytes 00 00 01 02 give 258.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    // The high word is read first, in its own statement, so the two reads cannot swap.
    return high << 32 | u32();
  }
  bool boolean() {
    const unsigned char* p = take(1);
    return p && *p != 0;
  }
  // A null text reads as empty.
  std::string_view utf8() {
    const std::uint32_t length = u32();
    // A null length gives an empty view without consuming any bytes.
    if (bad_ || length == kNull) return {};
    const unsigned char* p = take(length);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), length};
  }

 private:
  const unsigned char* take(std::size_t n) {
    // n is compared with the bytes left rather than pos_ + n with the size, so a length near 2^32
    // cannot wrap the sum.
    if (bad_ || n > data_.size() - pos_) {
      bad_ = true;
      return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += n;
    return p;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  bool bad_ = false;
};

// Fields after the DX call are optional: JTDX and older versions end sooner.
bool readStatus(Fields& in, Status& status) {
  status.dialHz = in.u64();
  status.mode = in.utf8();
  status.dxCall = in.utf8();
  // A datagram ending exactly after dxCall is a whole status; one ending inside any field is not.
  if (in.bad()) return false;
  if (in.atEnd()) return true;
  status.report = in.utf8();
  status.txMode = in.utf8();
  status.txEnabled = in.boolean();
  status.transmitting = in.boolean();
  status.decoding = in.boolean();
  in.u32();  // Rx offset
  in.u32();  // Tx offset
  if (in.bad()) return false;
  // Each later group may be missing entirely, but a group that starts must be complete.
  if (in.atEnd()) return true;
  status.deCall = in.utf8();
  if (in.bad()) return false;
  if (in.atEnd()) return true;
  status.deGrid = in.utf8();
  if (in.bad()) return false;
  if (in.atEnd()) return true;
  status.dxGrid = in.utf8();
  return !in.bad();
}

}  // namespace

std::string_view describe(Problem problem) {
  switch (problem) {
    case Problem::magic:
      return "another magic number";
    case Problem::schema:
      return "an unknown schema";
    case Problem::type:
      return "an unknown message type";
    case Problem::truncated:
      break;
  }
  return "a field past the end";
}

Decoded decode(std::string_view datagram) {
  Fields in(datagram);
  Decoded result;
  const std::uint32_t magic = in.u32();
  // Fewer than four bytes count as truncated; any other first word counts as another magic number.
  if (in.bad() || magic != kMagic) {
    result.problem = in.bad() ? Problem::truncated : Problem::magic;
    return result;
  }
  Message message;
  message.schema = in.u32();
  message.type = in.u32();
  message.id = in.utf8();
  // A cut-off header keeps the default problem, truncated.
  if (in.bad()) return result;
  if (message.schema == 0 || message.schema > kHighestSchema) {
    result.problem = Problem::schema;
    return result;
  }
  // Only numbers above kHighestType are refused. Known types whose payload is not read, such as
  // heartbeat, still decode with just the header.
  if (message.type > kHighestType) {
    result.problem = Problem::type;
    return result;
  }
  switch (static_cast<Type>(message.type)) {
    case Type::status:
      if (!readStatus(in, message.status)) return result;
      break;
    case Type::loggedAdif:
      message.adif = in.utf8();
      if (in.bad()) return result;
      break;
    default:
      break;  // nothing of the payload is used
  }
  result.message = message;
  return result;
}

}  // namespace vok::wsjtx
