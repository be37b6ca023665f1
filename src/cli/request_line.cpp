/*
 * Builds the request line for one CALL: the bare CALL plus a line feed when nothing else is asked
 * and the daemon could neither misread nor re-trim it, otherwise a compact JSON object. trimCall
 * and isValidUtf8 walk the text with decodeUtf8 so the caller trims and checks as the daemon does.
 * tooLongReply builds the daemon's refusal of an oversized line.
 */
#include "cli/request_line.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "terminal/utf8.h"

namespace vok::cli {

namespace {

bool isSpace(std::int32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Case-folds ASCII only; "QUIT" and "Exit" match, while "quits" fails the length check.
bool isQuitWord(std::string_view text) {
  if (text.size() != 4) return false;
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower == "quit" || lower == "exit";
}

bool isAscii(char ch) { return static_cast<unsigned char>(ch) < 0x80; }

// The daemon reads the plain form as the whole trimmed line, so a CALL may go plain when
// it cannot be taken for anything else and no trim of the daemon's can shorten it.
bool fitsPlainLine(std::string_view call) {
  // Requiring ASCII at both ends means no multibyte space can sit there for the daemon to trim; a
  // leading "{" would read as JSON.
  return !call.empty() && call.front() != '{' && isAscii(call.front()) && isAscii(call.back()) &&
         call.find('\n') == std::string_view::npos && !isQuitWord(call);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // decodeUtf8 advances i past each sequence; any negative result rejects the text.
    if (decodeUtf8(text, i) < 0) return false;
  }
  return true;
}

std::string_view trimCall(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const std::int32_t c = decodeUtf8(text, next);
    if (c < 0 || !isSpace(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes to find where the last character starts.
    // That character is trimmed only if it decodes to exactly the remaining bytes and is a space.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t next = start;
    const std::int32_t c = decodeUtf8(text, next);
    if (c < 0 || next != end || !isSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string requestLine(std::string_view call, bool refresh, std::optional<double> timeout,
                        bool prefix, std::string_view turn) {
  // Any option forces JSON, since the plain form carries only the CALL.
  if (!refresh && !timeout && !prefix && turn.empty() && fitsPlainLine(call)) {
    std::string line(call);
    line.push_back('\n');
    return line;
  }
  nlohmann::json request = {{"call", call}};
  if (refresh) request["refresh"] = true;
  if (timeout) request["timeout"] = *timeout;
  if (prefix) request["prefix"] = true;
  if (!turn.empty()) request["turn"] = turn;
  return request.dump() + "\n";
}

std::string tooLongReply(std::string_view call) {
  // Members in the daemon's order, which is the JSON object's.
  const nlohmann::json reply = {{"ok", false},
                                {"call", ""},
                                {"input", call},
                                {"error", "bad_request"},
                                {"message", "request line too long"},
                                {"protocol", 1}};
  return reply.dump();
}

}  // namespace vok::cli
