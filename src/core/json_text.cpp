// jsonText writes the reply straight into a string: building and dumping the JSON object
// costs more than a whole cache-hit lookup. The bytes are those of jsonObject().dump().
#include "core/lookup_response.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service_host.h"
#include "core/text.h"

namespace vok {

namespace {

using Item = std::pair<std::string, std::string>;

enum ByteClass : unsigned char { kPlain, kEscape, kNonAscii };

// Bytes the JSON library escapes (ASCII escaping off): control characters, quote, backslash.
constexpr auto kByteClass = [] {
  std::array<ByteClass, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kEscape;
  table['"'] = table['\\'] = kEscape;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kNonAscii;
  return table;
}();

// Writes into a buffer sized for the worst case up front and left uninitialised: growing
// a string piece by piece, or zero-filling it, cost as much as the rest of the reply.
class Writer {
 public:
  explicit Writer(std::size_t bound)
      : buffer_(std::make_unique_for_overwrite<char[]>(bound)), p_(buffer_.get()) {}

  void raw(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  // Escapes exactly as the library does: the short escapes, other control characters as
  // lower-case \u00xx. Text that is not UTF-8 spoils the whole reply.
  void string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p_++ = '"';
    bool checked = false;
    std::size_t i = 0;
    while (true) {
      const std::size_t start = i;
      while (i < text.size() && kByteClass[static_cast<unsigned char>(text[i])] == kPlain) ++i;
      raw(text.substr(start, i - start));
      if (i == text.size()) break;
      const auto c = static_cast<unsigned char>(text[i++]);
      if (kByteClass[c] == kNonAscii) {
        if (!checked) valid_ = valid_ && isValidUtf8(text);
        checked = true;
        *p_++ = static_cast<char>(c);
        continue;
      }
      switch (c) {
        case '"': raw("\\\""); break;
        case '\\': raw("\\\\"); break;
        case '\b': raw("\\b"); break;
        case '\f': raw("\\f"); break;
        case '\n': raw("\\n"); break;
        case '\r': raw("\\r"); break;
        case '\t': raw("\\t"); break;
        default:
          raw("\\u00");
          *p_++ = kHex[c >> 4];
          *p_++ = kHex[c & 0xF];
      }
    }
    *p_++ = '"';
  }

  void integer(std::int64_t value) { p_ = std::to_chars(p_, p_ + 24, value).ptr; }

  // The library's own number writer: the shortest text that reads back as the same double.
  void number(double value) {
    if (std::isfinite(value)) {
      p_ = nlohmann::detail::to_chars(p_, p_ + 64, value);
    } else {
      raw("null");
    }
  }

  std::string finish() {
    if (!valid_) return std::string(kJsonFallback);
    return std::string(buffer_.get(), p_);
  }

 private:
  std::unique_ptr<char[]> buffer_;
  char* p_;
  bool valid_ = true;
};

// The first eight bytes, big-endian and zero-padded: comparing these orders most keys
// as their bytes do, without a call per comparison.
std::uint64_t keyPrefix(const std::string& key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return prefix;
}

// One entry per key, the later value winning, in key order: what the JSON object holds.
std::vector<const Item*> recordEntries(const Fields& fields) {
  struct Entry {
    std::uint64_t prefix;
    const Item* item;
  };
  std::vector<Entry> entries;
  entries.reserve(fields.items.size());
  for (const auto& item : fields.items) entries.push_back({keyPrefix(item.first), &item});
  // Items sit in one vector, so address order is record order: equal keys keep it.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = a.item->first.compare(b.item->first);
    return order != 0 ? order < 0 : a.item < b.item;
  });
  std::vector<const Item*> unique;
  unique.reserve(entries.size());
  for (const Entry& entry : entries) {
    if (!unique.empty() && unique.back()->first == entry.item->first) {
      unique.back() = entry.item;
    } else {
      unique.push_back(entry.item);
    }
  }
  return unique;
}

// Every text escaped at its longest (six bytes per byte), plus the fixed members.
std::size_t worstCaseSize(const LookupResponse& response,
                          const std::vector<const Item*>& entries) {
  std::size_t text = response.input.size() + response.call.size() + liveSourceName.size() +
                     (response.source ? response.source->size() : 0) +
                     (response.message ? response.message->size() : 0) +
                     (response.bearing ? response.bearing->label.size() : 0);
  for (const Item* entry : entries) text += entry->first.size() + entry->second.size() + 4;
  return 6 * text + 512;
}

std::string writeJson(const LookupResponse& response) {
  const std::vector<const Item*> entries =
      response.ok && response.fields ? recordEntries(*response.fields) : std::vector<const Item*>{};
  Writer out(worstCaseSize(response, entries));
  // Members in key order, as the JSON object keeps them.
  if (response.ok) {
    out.raw("{");
    if (const auto& bearing = response.bearing) {
      out.raw("\"bearing\":{\"heading\":");
      out.number(bearing->heading);
      out.raw(",\"label\":");
      out.string(bearing->label);
      out.raw(",\"longpath\":");
      out.number(bearing->longpath);
      out.raw("},");
    }
    out.raw(response.cached.value_or(false) ? "\"cached\":true,\"call\":" : "\"cached\":false,\"call\":");
    out.string(response.call);
    out.raw(",\"fetchedAt\":");
    out.integer(response.fetchedAt.value_or(0));
    out.raw(",\"fields\":{");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out.raw(",");
      out.string(entries[i]->first);
      out.raw(":");
      out.string(entries[i]->second);
    }
    out.raw("},\"input\":");
    out.string(response.input);
    out.raw(",\"ok\":true,\"protocol\":1,\"source\":");
    out.string(response.source ? std::string_view(*response.source) : liveSourceName);
    out.raw("}");
  } else {
    out.raw("{\"call\":");
    out.string(response.call);
    out.raw(",\"error\":");
    out.string(rawValue(response.error.value_or(VOKErrorCode::internalErr)));
    out.raw(",\"input\":");
    out.string(response.input);
    out.raw(",\"message\":");
    out.string(response.message ? std::string_view(*response.message) : "");
    out.raw(",\"ok\":false,\"protocol\":1}");
  }
  return out.finish();
}

}  // namespace

std::string LookupResponse::jsonText() const {
  try {
    return writeJson(*this);
  } catch (...) {  // out of memory: callers rely on getting a text
    return std::string(kJsonFallback);
  }
}

}  // namespace vok
