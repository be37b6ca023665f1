/*
 * Decodes one strictly valid UTF-8 code point: the lead byte sets the sequence length, its payload
 * bits and the smallest value allowed, then each continuation byte is checked and shifted in.
 */
#include "terminal/utf8.h"

namespace vok {

std::int32_t decodeUtf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  std::int32_t c;
  std::int32_t min;
  // Lead bytes outside these ranges are refused: a stray continuation byte 0x80..0xBF, 0xC0, 0xC1,
  // and 0xF5 and up.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - i < length) return -1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // The min check refuses overlong forms; for example, E0 80 80 builds 0, which is below 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += length;
  return c;
}

}  // namespace vok
