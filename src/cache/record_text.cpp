#include "cache/record_text.h"

#include <algorithm>
#include <cstdint>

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
      std::size_t stop = i;
      while (stop < value.size() && value[stop] != '\\' && value[stop] != '\n' && value[stop] != '\r') ++stop;
      if (stop == value.size()) {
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

// Records from the service never repeat a key: a 256-bit filter answers most keys without a
// comparison, and only a key whose bit is taken is compared with the ones before it.
bool hasDuplicateKeys(const Fields& fields) {
  std::uint64_t seen[4] = {};
  for (std::size_t i = 0; i < fields.items.size(); ++i) {
    const std::string& key = fields.items[i].first;
    std::uint32_t hash = 2166136261u;
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::uint64_t bit = std::uint64_t{1} << (hash & 63);
    std::uint64_t& word = seen[(hash >> 6) & 3];
    if ((word & bit) != 0) {
      for (std::size_t j = 0; j < i; ++j) {
        if (fields.items[j].first == key) return true;
      }
    }
    word |= bit;
  }
  return false;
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
      const std::size_t lineEnd = std::min(text.find('\n', pos), text.size());
      const std::size_t backslash = text.substr(0, lineEnd).find('\\', pos);
      if (backslash == std::string_view::npos) {
        value.append(text.substr(pos, lineEnd - pos));
        // A CR taken plainly just before the LF: CR LF is one character of the value.
        const bool afterBareCr = lineEnd > pos && text[lineEnd - 1] == '\r';
        pos = lineEnd + 1;
        if (lineEnd == text.size() || !afterBareCr) break;
        value += '\n';
        continue;
      }
      value.append(text.substr(pos, backslash - pos));
      pos = backslash + 1;
      if (pos == text.size()) {
        value += '\\';
        break;
      }
      const char next = text[pos++];
      value += next == 'n' ? '\n' : next;
    }
  }
  if (!hasDuplicateKeys(fields)) return fields;
  // A key given twice keeps its first place and its last value.
  Fields unique;
  for (auto& [key, value] : fields.items) unique.set(key, std::move(value));
  return unique;
}

}  // namespace vok
