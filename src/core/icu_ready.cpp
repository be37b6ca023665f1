/*
 * Exercises each kind of ICU use once (a root-locale character break iterator, casing, two
 * property lookups and a character type) in a function-local static initialiser, which runs once
 * and finishes before any caller proceeds.
 */
#include "core/icu_ready.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vok {

void prepareIcu() {
  static const bool ready = [] {
    const icu::Locale& root = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(root, status));
    icu::UnicodeString text(static_cast<UChar32>(0xDF));
    text.toUpper(root);
    text.toLower(root);
    (void)u_hasBinaryProperty(0xE9, UCHAR_ALPHABETIC);
    (void)u_getIntPropertyValue(0xB2, UCHAR_NUMERIC_TYPE);
    (void)u_charType(0x3000);
    return true;
  }();
  (void)ready;
}

}  // namespace vok
