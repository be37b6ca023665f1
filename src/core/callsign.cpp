/*
 * Upper-cases text and cuts it into grapheme clusters, classing each as letter, number or slash
 * bits, then works on character ranges of that. normalizeRange strips one operating suffix and,
 * for a slash-joined call, keeps one side. looksLikeRange tests a range's longest slash-free
 * piece. normalizeCallsign applies normalizeRange to the whole text. extractCallsign and
 * recogniseCallsign first look for the first run of letters, numbers and slashes that passes
 * looksLikeRange.
 */
#include "core/callsign.h"

#include <array>
#include <cstddef>
#include <vector>

#include "core/graphemes.h"
#include "core/text.h"

namespace vok {

namespace {

// Only the first listed suffix that matches is dropped: "DL1ABC/P/M" loses "/M", and the slash
// split then keeps DL1ABC.
constexpr std::array<std::string_view, 8> kSuffixes{"/P", "/M", "/MM", "/AM", "/QRP", "/A", "/B", "/T"};

// These are bit flags: a non-ASCII character may be letter and number at once, and only '/' is a
// slash.
enum Class : unsigned char { kOther = 0, kLetter = 1, kNumber = 2, kSlash = 4 };

// Text cut into user-perceived characters, each classified once; positions below count characters.
class Characters {
 public:
  // bounds_ is computed from text_, so text_ must stay declared before bounds_.
  explicit Characters(std::string text) : text_(std::move(text)), bounds_(graphemeBoundaries(text_)) {
    classes_.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) classes_.push_back(classify(at(i)));
  }

  // bounds_ ends with the text's byte size, so empty text has size 0.
  std::size_t size() const { return bounds_.size() - 1; }
  std::string_view at(std::size_t i) const { return range(i, i + 1); }
  std::string_view range(std::size_t from, std::size_t to) const {
    return std::string_view(text_).substr(bounds_[from], bounds_[to] - bounds_[from]);
  }
  unsigned char classOf(std::size_t i) const { return classes_[i]; }
  bool isSlash(std::size_t i) const { return classes_[i] == kSlash; }
  bool isNumber(std::size_t i) const { return (classes_[i] & kNumber) != 0; }

 private:
  static unsigned char classify(std::string_view character) {
    if (character.size() == 1) {  // ASCII
      const char c = character.front();
      if (c == '/') return kSlash;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return kLetter;
      return c >= '0' && c <= '9' ? kNumber : kOther;
    }
    return static_cast<unsigned char>((isLetterCharacter(character) ? kLetter : kOther) |
                                      (isNumberCharacter(character) ? kNumber : kOther));
  }

  std::string text_;
  std::vector<std::size_t> bounds_;
  std::vector<unsigned char> classes_;
};

// Ill-formed bytes become U+FFFD first: no letter, number or slash, so they
// separate tokens and never reach a callsign's core.
std::string upperCased(std::string_view text) { return toUpperFull(toValidUtf8(text)); }

bool containsNumber(const Characters& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (text.isNumber(i)) return true;
  }
  return false;
}

bool endsWith(const Characters& text, std::size_t end, std::string_view suffix) {
  // Every suffix is ASCII: one character per byte.
  if (end < suffix.size()) return false;
  const std::size_t start = end - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (text.at(start + i) != suffix.substr(i, 1)) return false;
  }
  return true;
}

std::string normalizeRange(const Characters& text, std::size_t from, std::size_t to) {
  for (std::string_view suffix : kSuffixes) {
    // The length check keeps a suffix from reaching before from; a bare "/P" normalises to empty.
    if (to - from >= suffix.size() && endsWith(text, to, suffix)) {
      to -= suffix.size();
      break;
    }
  }
  std::size_t slash = from;
  while (slash < to && !text.isSlash(slash)) ++slash;
  if (slash == to) return std::string(text.range(from, to));

  const bool beforeHasNumber = containsNumber(text, from, slash);
  const bool afterHasNumber = containsNumber(text, slash + 1, to);
  const std::string_view before = text.range(from, slash);
  const std::string_view after = text.range(slash + 1, to);
  // Only the first slash splits. When just one side has a number, that side wins: "F/DL1ABC" gives
  // DL1ABC. Otherwise the longer side wins, with the part before the slash taking a tie:
  // "EA8/DL1ABC" gives DL1ABC.
  if (beforeHasNumber != afterHasNumber) return std::string(beforeHasNumber ? before : after);
  return std::string(to - (slash + 1) > slash - from ? after : before);
}

bool looksLikeRange(const Characters& text, std::size_t from, std::size_t to) {
  std::size_t coreFrom = from;
  std::size_t coreTo = from;
  for (std::size_t i = from; i < to;) {
    if (text.isSlash(i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < to && !text.isSlash(end)) ++end;
    // Strict > keeps the first of equally long pieces.
    if (end - i > coreTo - coreFrom) {
      coreFrom = i;
      coreTo = end;
    }
    i = end;
  }
  // With no piece (all slashes, or an empty range), the whole range is used, and it then fails the
  // length or class test.
  if (coreTo == coreFrom) {
    coreFrom = from;
    coreTo = to;
  }

  const std::size_t length = coreTo - coreFrom;
  if (length < 3 || length > 10) return false;
  unsigned seen = 0;
  for (std::size_t i = coreFrom; i < coreTo; ++i) {
    const unsigned c = text.classOf(i);
    // Any character that is neither letter nor number rejects the core.
    if ((c & (kLetter | kNumber)) == 0) return false;
    seen |= c;
  }
  return (seen & kLetter) != 0 && (seen & kNumber) != 0;
}

// Letters, numbers and slashes form tokens; spaces, punctuation and U+FFFD separate them.
bool isTokenCharacter(const Characters& text, std::size_t i) { return text.classOf(i) != kOther; }

}  // namespace

std::string normalizeCallsign(std::string_view text) {
  const Characters characters(upperCased(text));
  return normalizeRange(characters, 0, characters.size());
}

namespace {

struct Range {
  std::size_t from;
  std::size_t to;
};

std::optional<Range> firstCallsignToken(const Characters& characters) {
  const std::size_t count = characters.size();
  std::size_t i = 0;
  // Tries each maximal run in turn: in "CQ DE DL1ABC" the first two runs are too short, so DL1ABC
  // is returned.
  while (i < count) {
    if (!isTokenCharacter(characters, i)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < count && isTokenCharacter(characters, end)) ++end;
    if (looksLikeRange(characters, i, end)) return Range{i, end};
    i = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extractCallsign(std::string_view text) {
  const Characters characters(upperCased(text));
  // The token is already upper-cased and cut into characters: normalise it in place.
  const auto token = firstCallsignToken(characters);
  if (!token) return std::nullopt;
  return normalizeRange(characters, token->from, token->to);
}

std::optional<RecognisedCall> recogniseCallsign(std::string_view text) {
  // The call the whole text normalises to decides: a long designator in front (QABCDEFG/N0CALL)
  // makes the text's core no callsign, but the call that is looked up is one.
  std::string call = normalizeCallsign(text);
  // token keeps the text exactly as given, not upper-cased.
  if (looksLikeCallsign(call)) return RecognisedCall{std::string(text), std::move(call)};
  const Characters characters(upperCased(text));
  const auto token = firstCallsignToken(characters);
  if (!token) return std::nullopt;
  return RecognisedCall{std::string(characters.range(token->from, token->to)),
                        normalizeRange(characters, token->from, token->to)};
}

bool looksLikeCallsign(std::string_view token) {
  // The text is only made valid, not upper-cased; the letter and number classes do not depend on
  // case.
  const Characters characters(toValidUtf8(token));
  return looksLikeRange(characters, 0, characters.size());
}

}  // namespace vok
