#include "cache/record_text.h"

#include <algorithm>
#include <vector>

namespace vok {

// Every character that carries meaning here ("=", "\\", "n", CR, LF) is ASCII, and
// UTF-8 never uses ASCII bytes inside a longer sequence, so bytes can be walked
// directly. Only CR LF is one character: its LF is not a line break.

std::string encodeFields(const Fields& fields) {
  std::size_t size = 0;
  for (const auto& [key, value] : fields.items) size += key.size() + value.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& [key, value] : fields.items) {
    out += key;
    out += '=';
    std::size_t i = 0;
    while (i < value.size()) {
      const std::size_t stop = value.find_first_of("\\\n\r", i);
      if (stop == std::string::npos) {
        out.append(value, i);
        break;
      }
      out.append(value, i, stop - i);
      const char c = value[stop];
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n') {
        out += stop == 0 || value[stop - 1] != '\r' ? "\\n" : "\n";
      } else if (stop + 1 == value.size()) {
        // A bare CR would join the line's LF into one CR LF character: escape it.
        out += "\\\r";
      } else {
        out += '\r';
      }
      i = stop + 1;
    }
    out += '\n';
  }
  return out;
}

namespace {

bool hasDuplicateKeys(const Fields& fields) {
  std::vector<std::string_view> keys;
  keys.reserve(fields.items.size());
  for (const auto& item : fields.items) keys.emplace_back(item.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace

Fields decodeFields(std::string_view text) {
  Fields fields;
  fields.items.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string& value = fields.items.emplace_back(text.substr(pos, eq - pos), std::string()).second;
    pos = eq + 1;
    while (pos < text.size()) {
      const std::size_t stop = text.find_first_of("\\\n", pos);
      if (stop == std::string_view::npos) {
        value.append(text.substr(pos));
        pos = text.size();
        break;
      }
      // A CR just before the LF is a character taken plainly: CR LF belongs to the value.
      const bool afterBareCr = stop > pos && text[stop - 1] == '\r';
      value.append(text.substr(pos, stop - pos));
      pos = stop + 1;
      if (text[stop] == '\n') {
        if (!afterBareCr) break;
        value += '\n';
      } else if (pos == text.size()) {
        value += '\\';
      } else {
        const char next = text[pos++];
        value += next == 'n' ? '\n' : next;
      }
    }
  }
  if (!hasDuplicateKeys(fields)) return fields;
  // A key given twice keeps its first place and its last value.
  Fields unique;
  for (auto& [key, value] : fields.items) unique.set(key, std::move(value));
  return unique;
}

}  // namespace vok
