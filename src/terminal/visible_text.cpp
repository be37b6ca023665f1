/*
 * Escapes text for display by decoding it one code point at a time and, for each, writing either
 * an escape or the original bytes unchanged. appendHex writes a fixed number of lower-case hex
 * digits, most significant first.
 */
#include "terminal/visible_text.h"

#include <cstdint>

#include "terminal/utf8.h"

namespace vok {

namespace {

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0xF]);
  }
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::int32_t c = decodeUtf8(text, i);
    // decodeUtf8 left i at the bad byte, so only that byte is escaped, and stepping one byte lets
    // decoding pick up again at the next.
    if (c < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      appendHex(out, static_cast<std::uint32_t>(c), 2);
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      out += "\\u";
      appendHex(out, static_cast<std::uint32_t>(c), 4);
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

}  // namespace vok
