/*
 * Finds where each user-perceived character of valid UTF-8 begins and classifies a character by
 * its first scalar. ASCII text is cut directly, joining only CR LF. Other text goes through a
 * per-thread ICU character break iterator. When that iterator cannot be built or fails, the text
 * gets one boundary per scalar. The result always ends with the text's size.
 */
#include "core/graphemes.h"

#include "core/icu_ready.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vok {

namespace {

// Outside ASCII nothing joins but CR LF, and control characters join nothing.
void asciiBoundaries(std::string_view text, std::vector<std::size_t>& bounds) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF is one character: "a\r\nb" gives starts 0, 1, 3.
    if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
    bounds.push_back(i);
  }
}

// Used only when ICU cannot give a break iterator: one scalar per character.
void scalarBoundaries(std::string_view text, std::vector<std::size_t>& bounds) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    bounds.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    // U8_NEXT advances past each sequence, well-formed or not, so the loop always ends.
    U8_NEXT(bytes, i, length, c);
    (void)c;
  }
}

// One character break iterator per thread, built on first use and reused.
class CharacterBreaks {
 public:
  CharacterBreaks() {
    prepareIcu();
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps breaks independent of the process locale; on failure iterator_ stays
    // null and collect reports false.
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator_.reset();
  }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
  ~CharacterBreaks() { utext_close(&text_); }

  bool collect(std::string_view text, std::vector<std::size_t>& bounds) {
    // Break positions are int32_t, so longer text goes to the scalar fallback.
    if (!iterator_ || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&text_, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    iterator_->setText(&text_, status);
    if (U_FAILURE(status)) return false;
    for (std::int32_t at = iterator_->first(); at != icu::BreakIterator::DONE; at = iterator_->next()) {
      // The final break equals the text's size and is skipped, as graphemeBoundaries appends it
      // itself; empty text pushes nothing.
      if (static_cast<std::size_t>(at) < text.size()) bounds.push_back(static_cast<std::size_t>(at));
    }
    return true;
  }

 private:
  std::unique_ptr<icu::BreakIterator> iterator_;
  UText text_ = UTEXT_INITIALIZER;
};

UChar32 firstScalar(std::string_view character) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
  // A scalar spans at most four bytes, and the cap keeps the int32_t cast in range.
  const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(character.size(), 4));
  std::int32_t i = 0;
  UChar32 c = U_SENTINEL;
  if (length > 0) U8_NEXT(bytes, i, length, c);
  return c;
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view validUtf8) {
  std::vector<std::size_t> bounds;
  bounds.reserve(validUtf8.size() + 1);
  if (isAscii(validUtf8)) {
    asciiBoundaries(validUtf8, bounds);
  } else {
    // thread_local: each thread builds and reuses its own iterator, whose state belongs to one
    // text at a time.
    thread_local CharacterBreaks breaks;
    if (!breaks.collect(validUtf8, bounds)) {
      // Drops any partial boundaries before the fallback.
      bounds.clear();
      scalarBoundaries(validUtf8, bounds);
    }
  }
  bounds.push_back(validUtf8.size());
  return bounds;
}

bool isLetterCharacter(std::string_view character) {
  if (character.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(character.front());
  if (first < 0x80) return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  prepareIcu();
  const UChar32 c = firstScalar(character);
  // A negative c marks ill-formed bytes and counts as no letter.
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumberCharacter(std::string_view character) {
  if (character.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(character.front());
  if (first < 0x80) return first >= '0' && first <= '9';
  prepareIcu();
  const UChar32 c = firstScalar(character);
  return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace vok
