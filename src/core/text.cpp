/*
 * Checks, repairs, trims and case-maps UTF-8 text, with ICU's UTF-8 macros walking the bytes.
 * ASCII characters are handled without ICU's character types or case mappings, and prepareIcu runs
 * before each call that uses them.
 */
#include "core/text.h"

#include "core/icu_ready.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vok {

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

// Tab to CR, space and NEL are answered without ICU, and any other character below 0x80 is not
// trimmed; the rest go by ICU's Zs, Zl and Zp types.
bool isTrimmed(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
  if (c < 0x80) return false;
  prepareIcu();
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// ICU's converters take int32_t lengths.
bool fitsIcu(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

// ASCII text maps byte by byte, and text too long for ICU or not valid UTF-8 comes back unchanged.
// The rest round-trips through a UTF-16 UnicodeString, where the mapping may change its length, as
// with ß to SS.
template <typename Map>
std::string mapCase(std::string_view text, Map&& map, char (*ascii)(char)) {
  if (isAscii(text)) {
    std::string result(text);
    for (char& c : result) c = ascii(c);
    return result;
  }
  if (!fitsIcu(text) || !isValidUtf8(text)) return std::string(text);
  prepareIcu();
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  map(unicode);
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    // ASCII bytes skip the macro; U8_NEXT sets c negative for an ill-formed sequence.
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::string result;
  result.reserve(text.size() + 8);
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      result += "\xEF\xBF\xBD";
    } else {
      result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return result;
}

std::string_view trimWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t begin = 0;
  std::int64_t end = static_cast<std::int64_t>(text.size());
  while (begin < end) {
    std::int64_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    // Also stops at the first ill-formed sequence, keeping it and all after it.
    if (c < 0 || !isTrimmed(c)) break;
    begin = next;
  }
  while (end > begin) {
    // U8_PREV counts in int32_t; a character is at most four bytes long.
    const std::int64_t window = std::max(begin, end - 4);
    // The window is clamped to begin, so the backward step never reads into what the front trim
    // kept out. U8_PREV moves previous back to the start of the last character, which gives the
    // new end.
    std::int32_t previous = static_cast<std::int32_t>(end - window);
    UChar32 c;
    U8_PREV(bytes + window, 0, previous, c);
    if (c < 0 || !isTrimmed(c)) break;
    end = window + previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string toUpperFull(std::string_view text) {
  return mapCase(
      text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); },
      [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
}

std::string toLowerFull(std::string_view text) {
  return mapCase(
      text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); },
      [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

}  // namespace vok
