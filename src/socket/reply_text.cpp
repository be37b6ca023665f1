/*
 * Writes the JSON reply for a LookupResponse straight into a string, without building a json
 * object. The appenders copy the library's string escaping and number formatting, and replyText
 * emits members in sorted key order, so the text matches the library's dump of the same object. A
 * response with any invalid UTF-8 text is answered with kJsonFallback before anything is written.
 * recordEntries collapses duplicate record keys so that the last value wins, as inserting them
 * into an object would.
 */
#include "socket/reply_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service_host.h"
#include "core/text.h"

namespace vok {

namespace {

// Bytes the JSON library escapes (ASCII escaping off): control characters, quote, backslash.
constexpr auto kEscaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// Escapes exactly as the library does: the short escapes, other control characters as
// lower-case \u00xx.
void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // run marks the start of the pending unescaped bytes, which are copied in one append when an
  // escaped byte or the end is reached. For the bytes a, quote, b, it copies a, writes
  // backslash-quote, then copies b at the end.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kEscaped[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void appendInteger(std::string& out, std::int64_t value) {
  // 24 bytes hold the longest int64_t text, -9223372036854775808, which is 20 characters.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The JSON library's own number writer: shortest text that reads back as the same double.
void appendNumber(std::string& out, double value) {
  // Non-finite values are written as null, as the library dumps them.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  // to_chars returns the end of the written digits, so the append covers exactly them.
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value));
}

void appendMember(std::string& out, std::string_view name) {
  // A size above 1 means something follows the opening brace, so a comma is needed. This holds
  // only because appendMember is used for the outer object, whose text starts at the beginning of
  // out.
  if (out.size() > 1) out += ',';
  appendString(out, name);
  out += ':';
}

// One entry per key, the later value winning, in key order: what the JSON object holds.
std::vector<const std::pair<std::string, std::string>*> recordEntries(const Fields& fields) {
  std::vector<const std::pair<std::string, std::string>*> entries;
  entries.reserve(fields.items.size());
  for (const auto& item : fields.items) entries.push_back(&item);
  // Items sit in one vector, so address order is record order: equal keys keep it.
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    const int order = a->first.compare(b->first);
    return order != 0 ? order < 0 : a < b;
  });
  std::vector<const std::pair<std::string, std::string>*> unique;
  unique.reserve(entries.size());
  for (const auto* entry : entries) {
    if (!unique.empty() && unique.back()->first == entry->first) {
      // A later duplicate replaces the kept entry: keys a=1 then a=2 leave a=2, the value an
      // object assignment keeps.
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  return unique;
}

bool allUtf8(const LookupResponse& response) {
  if (!isValidUtf8(response.input) || !isValidUtf8(response.call)) return false;
  // A failure reply carries only input, call and message, so the other texts need no check.
  if (!response.ok) return !response.message || isValidUtf8(*response.message);
  if (response.source && !isValidUtf8(*response.source)) return false;
  if (response.bearing && !isValidUtf8(response.bearing->label)) return false;
  if (response.fields) {
    for (const auto& [key, value] : response.fields->items) {
      if (!isValidUtf8(key) || !isValidUtf8(value)) return false;
    }
  }
  return true;
}

}  // namespace

std::string replyText(const LookupResponse& response) {
  if (!allUtf8(response)) return std::string(kJsonFallback);
  std::string out;
  // An estimate only; the string still grows past it.
  out.reserve(256 + (response.fields ? response.fields->items.size() * 32 : 0));
  out += '{';
  if (response.ok) {
    // Members are written alphabetically (bearing, cached, call, fetchedAt, fields, input, ok,
    // protocol, source), the order a sorted object dumps them in; bearing is skipped when absent.
    if (const auto& bearing = response.bearing) {
      appendMember(out, "bearing");
      out += "{\"heading\":";
      appendNumber(out, bearing->heading);
      out += ",\"label\":";
      appendString(out, bearing->label);
      out += ",\"longpath\":";
      appendNumber(out, bearing->longpath);
      out += '}';
    }
    appendMember(out, "cached");
    out += response.cached.value_or(false) ? "true" : "false";
    appendMember(out, "call");
    appendString(out, response.call);
    appendMember(out, "fetchedAt");
    appendInteger(out, response.fetchedAt.value_or(0));
    appendMember(out, "fields");
    out += '{';
    if (response.fields) {
      bool first = true;
      for (const auto* entry : recordEntries(*response.fields)) {
        if (!first) out += ',';
        first = false;
        appendString(out, entry->first);
        out += ':';
        appendString(out, entry->second);
      }
    }
    out += '}';
    appendMember(out, "input");
    appendString(out, response.input);
    // ok and protocol are fixed text, placed between input and source to keep the key order.
    out += ",\"ok\":true,\"protocol\":1";
    appendMember(out, "source");
    appendString(out, response.source ? std::string_view(*response.source) : liveSourceName);
  } else {
    // A failure uses the same alphabetical order (call, error, input, message, ok, protocol); a
    // missing error reads as internalErr and a missing message as empty.
    appendMember(out, "call");
    appendString(out, response.call);
    appendMember(out, "error");
    appendString(out, rawValue(response.error.value_or(VOKErrorCode::internalErr)));
    appendMember(out, "input");
    appendString(out, response.input);
    appendMember(out, "message");
    appendString(out, response.message ? std::string_view(*response.message) : "");
    out += ",\"ok\":false,\"protocol\":1";
  }
  out += '}';
  return out;
}

}  // namespace vok
