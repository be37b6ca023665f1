/*
 * Builds and reads URL query texts. percentEncode escapes values byte by byte, and buildQuery
 * joins name=value pairs. percentDecode undoes the escaping so HttpClient can compare texts with a
 * URL's query values.
 */
#include "client/query.h"

namespace vok {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble, then low: a space (0x20) becomes "%20", and the bytes C3 A9 become "%C3%A9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string buildQuery(std::initializer_list<std::pair<std::string_view, std::string_view>> params,
                       char separator) {
  std::string query;
  bool first = true;
  for (const auto& [name, value] : params) {
    // The separator goes before every pair but the first: {{"s","a b"},{"callsign","X1"}} gives
    // "s=a%20b;callsign=X1", and an empty list gives an empty text.
    if (!first) query.push_back(separator);
    first = false;
    query.append(name);
    query.push_back('=');
    query.append(percentEncode(value));
  }
  return query;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A % needs two valid hex digits after it; "%4" at the end or "%zz" is copied unchanged, while
    // "%41" becomes "A".
    const int hi = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace vok
