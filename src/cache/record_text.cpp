#include "cache/record_text.h"

namespace vok {

// Every character that carries meaning here ("=", "\\", "n", CR, LF) is ASCII, and
// UTF-8 never uses ASCII bytes inside a longer sequence, so bytes can be walked
// directly. Only CR LF is one character: its LF is not a line break.

std::string encodeFields(const Fields& fields) {
  std::string out;
  for (const auto& [key, value] : fields.items) {
    out += key;
    out += '=';
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n' && (i == 0 || value[i - 1] != '\r')) {
        out += "\\n";
      } else if (c == '\r' && i + 1 == value.size()) {
        // A bare CR would join the line's LF into one CR LF character: escape it.
        out += "\\\r";
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

Fields decodeFields(std::string_view text) {
  Fields fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string_view key = text.substr(pos, eq - pos);
    std::string value;
    pos = eq + 1;
    bool afterBareCr = false;  // the last character taken was an unescaped CR
    while (pos < text.size()) {
      const char c = text[pos++];
      if (c == '\n' && !afterBareCr) break;
      afterBareCr = false;
      if (c != '\\') {
        value += c;
        afterBareCr = c == '\r';
        continue;
      }
      if (pos == text.size()) {
        value += '\\';
        break;
      }
      const char next = text[pos++];
      value += next == 'n' ? '\n' : next;
    }
    fields.set(key, std::move(value));
  }
  return fields;
}

}  // namespace vok
