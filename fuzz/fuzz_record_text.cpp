// The cache's record text. Any text decodes to a record whose keys are unique, and a record
// survives encode then decode unchanged: the record decoded from the input, and one built
// from the input's NUL-separated pieces (key, value, key, value, ...).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "cache/record_text.h"
#include "check.h"
#include "core/fields.h"
#include "core/text.h"

namespace {

void checkUniqueKeys(const vok::Fields& fields) {
  std::set<std::string> keys;
  for (const auto& item : fields.items) VOK_CHECK(keys.insert(item.first).second);
}

bool allValidUtf8(const vok::Fields& fields) {
  for (const auto& [key, value] : fields.items) {
    if (!vok::isValidUtf8(key) || !vok::isValidUtf8(value)) return false;
  }
  return true;
}

void checkRoundTrip(const vok::Fields& fields) {
  const std::string text = vok::encodeFields(fields);
  VOK_CHECK(text.empty() == fields.items.empty());
  VOK_CHECK(text.empty() || text.back() == '\n');
  const vok::Fields back = vok::decodeFields(text);
  if (back == fields) return;
  std::fprintf(stderr, "encoded: \"%s\"\n", vok::fuzz::shown(text).c_str());
  for (const auto& [key, value] : fields.items) {
    std::fprintf(stderr, "  in : \"%s\" = \"%s\"\n", vok::fuzz::shown(key).c_str(),
                 vok::fuzz::shown(value).c_str());
  }
  for (const auto& [key, value] : back.items) {
    std::fprintf(stderr, "  out: \"%s\" = \"%s\"\n", vok::fuzz::shown(key).c_str(),
                 vok::fuzz::shown(value).c_str());
  }
  VOK_CHECK(back == fields);
}

// Element names from the data service: no "=", no line feed, valid UTF-8; each once.
vok::Fields fieldsFromPieces(std::string_view input) {
  vok::Fields fields;
  std::set<std::string> keys;
  std::size_t pos = 0;
  auto next = [&](std::string& piece) {
    if (pos > input.size()) return false;
    const std::size_t end = std::min(input.find('\0', pos), input.size());
    piece.assign(input.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  std::string key;
  std::string value;
  while (next(key) && next(value)) {
    if (key.find_first_of("=\n") != std::string::npos || !vok::isValidUtf8(key) ||
        !vok::isValidUtf8(value) || !keys.insert(key).second) {
      continue;
    }
    fields.items.emplace_back(key, value);
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const vok::Fields decoded = vok::decodeFields(input);
  checkUniqueKeys(decoded);
  if (vok::isValidUtf8(input)) {
    VOK_CHECK(allValidUtf8(decoded));
    checkRoundTrip(decoded);
  }

  checkRoundTrip(fieldsFromPieces(input));
  return 0;
}
