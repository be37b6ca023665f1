/*
 * Reads back a URL's query the way a plain receiver would. It takes the encoded text between the
 * first "?" and the next "#", splits it at "&" and each item at its first "=", then
 * percent-decodes name and value, optionally reading "+" as a space.
 */
#include "urlscheme/receiver.h"

#include <string_view>

namespace vok::test {

namespace {

// Value of one hex digit in either case, or -1 so the caller can copy a malformed escape as
// literal text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs both digits inside the text, so "%zz" or a trailing "%" is copied as is. For
    // "%2B" the result is 2*16+11 = 43, a "+".
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else if (text[i] == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

Items receivedItems(const QUrl& url, bool plusIsSpace) {
  const std::string text = url.toEncoded().toStdString();
  Items items;
  const auto question = text.find('?');
  // No "?" means no items. An empty query still gives one item with empty name and value, because
  // the loop runs while start <= size.
  if (question == std::string::npos) return items;
  const std::string_view query =
      std::string_view(text).substr(question + 1, text.find('#', question) - question - 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    const auto equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    items.emplace_back(decode(name, plusIsSpace), decode(value, plusIsSpace));
    // A trailing "&" leaves start equal to the size, which yields one last empty item.
    start = end + 1;
  }
  return items;
}

}  // namespace vok::test
