// Callsign recognition on any bytes. ASCII input is checked against a small model of the
// rules (in ASCII a character is a byte, except that CR LF is one); any input against the
// invariants that hold whatever the text.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "core/callsign.h"
#include "core/text.h"

namespace {

using Chars = std::vector<std::string>;

// Splits text into one-byte strings, except that each CR LF pair becomes a single two-byte
// element. For example, "A\r\nB" becomes {"A","\r\n","B"}, while a lone CR stays a one-byte
// element.
Chars asciiChars(std::string_view text) {
  Chars out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.emplace_back("\r\n");
      ++i;
    } else {
      out.emplace_back(1, text[i]);
    }
  }
  return out;
}

std::string join(Chars::const_iterator from, Chars::const_iterator to) {
  std::string out;
  for (auto it = from; it != to; ++it) out += *it;
  return out;
}

// A CR LF element has size 2, so it never counts as a letter or a digit.
bool isLetter(const std::string& c) { return c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])); }
bool isNumber(const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Uppercases the text, strips at most one suffix, then splits at the first slash. The side with a
// digit wins when only one side has one; otherwise the longer side wins, and a tie goes to the
// part before the slash.
std::string modelNormalize(std::string_view text) {
  Chars chars = asciiChars(upper(text));
  // Suffixes are tried in this order and only the first match is removed. For example, "K1A/P/M"
  // loses "/M" and keeps "/P".
  for (std::string_view suffix : {"/P", "/M", "/MM", "/AM", "/QRP", "/A", "/B", "/T"}) {
    if (chars.size() < suffix.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      if (chars[chars.size() - suffix.size() + i] != std::string(1, suffix[i])) match = false;
    }
    if (match) {
      chars.resize(chars.size() - suffix.size());
      break;
    }
  }
  auto slash = chars.begin();
  while (slash != chars.end() && *slash != "/") ++slash;
  if (slash == chars.end()) return join(chars.begin(), chars.end());
  auto hasNumber = [](auto from, auto to) {
    for (auto it = from; it != to; ++it) {
      if (isNumber(*it)) return true;
    }
    return false;
  };
  const bool beforeNum = hasNumber(chars.begin(), slash);
  const bool afterNum = hasNumber(slash + 1, chars.end());
  const auto beforeLen = slash - chars.begin();
  const auto afterLen = chars.end() - (slash + 1);
  if (beforeNum != afterNum) {
    // "DL/K1ABC" yields "K1ABC", because only the part after the slash holds a digit.
    return beforeNum ? join(chars.begin(), slash) : join(slash + 1, chars.end());
  }
  // "AB/CD" yields "AB", since the lengths tie. The part after the first slash may itself contain
  // further slashes.
  return afterLen > beforeLen ? join(slash + 1, chars.end()) : join(chars.begin(), slash);
}

// The core is the longest slash-separated piece, with the earlier piece winning a tie because the
// comparison is strict. It must be 3 to 10 characters long, contain only letters and digits, and
// hold at least one of each.
bool modelLooksLike(std::string_view token) {
  const Chars chars = asciiChars(token);
  Chars core;
  Chars piece;
  auto take = [&] {
    if (piece.size() > core.size()) core = piece;
    piece.clear();
  };
  for (const auto& c : chars) {
    if (c == "/") {
      take();
    } else {
      piece.push_back(c);
    }
  }
  take();
  // With no non-empty piece, as in "///", the core is the whole text. Its slashes then fail the
  // letter-or-digit test.
  if (core.empty()) core = chars;
  if (core.size() < 3 || core.size() > 10) return false;
  bool letter = false;
  bool number = false;
  for (const auto& c : core) {
    if (isLetter(c)) {
      letter = true;
    } else if (isNumber(c)) {
      number = true;
    } else {
      return false;
    }
  }
  return letter && number;
}

// Scans for maximal runs of letters, digits and slashes. The first run that the model accepts is
// returned normalised.
std::optional<std::string> modelExtract(std::string_view text) {
  const Chars chars = asciiChars(upper(text));
  std::string token;
  // The loop goes one step past the end so that a token running to the end of the text is still
  // tested.
  for (std::size_t i = 0; i <= chars.size(); ++i) {
    if (i < chars.size() && (isLetter(chars[i]) || isNumber(chars[i]) || chars[i] == "/")) {
      token += chars[i];
      continue;
    }
    if (!token.empty() && modelLooksLike(token)) return modelNormalize(token);
    token.clear();
  }
  return std::nullopt;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string normal = vok::normalizeCallsign(text);
  const std::optional<std::string> found = vok::extractCallsign(text);
  const bool looks = vok::looksLikeCallsign(text);

  // The model counts bytes as characters, so it is only compared on ASCII input.
  if (isAscii(text)) {
    VOK_CHECK_TEXT_EQ(normal, modelNormalize(text));
    VOK_CHECK(looks == modelLooksLike(text));
    const auto expected = modelExtract(text);
    VOK_CHECK(found.has_value() == expected.has_value());
    if (found) VOK_CHECK_TEXT_EQ(*found, *expected);
  }

  // The remaining properties are only required of valid UTF-8 input.
  if (!vok::isValidUtf8(text)) return 0;
  VOK_CHECK(vok::isValidUtf8(normal));
  // Without a slash no suffix matches and nothing is split: only the case changes.
  if (text.find('/') == std::string_view::npos) VOK_CHECK_TEXT_EQ(normal, vok::toUpperFull(text));

  if (!found) return 0;
  VOK_CHECK(!found->empty());
  VOK_CHECK(vok::isValidUtf8(*found));
  // A result without a slash is the core of its token: it is itself a callsign, and stable.
  // (One with a slash need not be: "QQ/N0CALL/X" gives "N0CALL/X", which normalises to "N0CALL".)
  if (found->find('/') == std::string::npos) {
    VOK_CHECK(vok::looksLikeCallsign(*found));
    VOK_CHECK_TEXT_EQ(vok::normalizeCallsign(*found), *found);
    const auto again = vok::extractCallsign(*found);
    VOK_CHECK(again.has_value());
    VOK_CHECK_TEXT_EQ(*again, *found);
  }
  return 0;
}
