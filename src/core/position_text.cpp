/*
 * Reads a typed latitude or longitude in degrees, step by step. Invalid UTF-8 counts as empty, and
 * outer white space goes. A text with two or more ASCII letters is refused. A hemisphere letter at
 * either end sets the sign, and a trailing degree sign is dropped. A leading + or - sets the sign
 * only when there was no letter, and the rest must be digits with one point or comma. Each failure
 * returns at once with its reason in why and no value; the axis's range is checked last.
 */
#include "core/position_text.h"

#include <charconv>
#include <cmath>

#include "core/bearing.h"
#include "core/text.h"

namespace vok {

namespace {

// U+00B0 in UTF-8, matched as a byte suffix of the text after any hemisphere letter has gone.
constexpr std::string_view kDegreeSign = "\u00b0";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// +1 or -1 for a hemisphere letter of the axis, 0 for any other character.
int hemisphere(char c, Axis axis) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (axis == Axis::latitude) return c == 'N' ? 1 : c == 'S' ? -1 : 0;
  return c == 'E' ? 1 : c == 'W' ? -1 : 0;
}

bool isHemisphere(char c) {
  for (const char letter : {'N', 'S', 'E', 'W', 'n', 's', 'e', 'w'}) {
    if (c == letter) return true;
  }
  return false;
}

}  // namespace

DegreesReading readDegrees(std::string_view text, Axis axis) {
  const bool latitude = axis == Axis::latitude;
  const std::string example = latitude ? "write it as 51.05, 51,05, 51.05 N or -33.9"
                                       : "write it as 4.40, 4,40, 0.12 W or -0.12";
  DegreesReading reading;
  text = isValidUtf8(text) ? trimWhitespace(text) : std::string_view();
  if (text.empty()) {
    reading.why = "empty";
    return reading;
  }

  // One hemisphere letter at most: a word ("garbage", "west") is no position.
  std::size_t letters = 0;
  // Counts ASCII letters only; "1e-07" has one and passes on, to be read by the fallback below.
  for (const char c : text) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (letters > 1) {
    reading.why = "not a number of degrees: " + example;
    return reading;
  }

  int sign = 1;
  bool lettered = false;
  if (isHemisphere(text.front()) || isHemisphere(text.back())) {
    const char letter = isHemisphere(text.front()) ? text.front() : text.back();
    sign = hemisphere(letter, axis);
    // A letter of the other axis, as in "51 E" for a latitude, reads as no value rather than as a
    // sign.
    if (sign == 0) {
      reading.why = latitude ? "a latitude is north (N) or south (S)" : "a longitude is east (E) or west (W)";
      return reading;
    }
    lettered = true;
    text = isHemisphere(text.front()) ? text.substr(1) : text.substr(0, text.size() - 1);
    text = trimBlanks(text);
  }
  if (text.size() >= kDegreeSign.size() && text.substr(text.size() - kDegreeSign.size()) == kDegreeSign) {
    text = trimBlanks(text.substr(0, text.size() - kDegreeSign.size()));
  }
  // With a letter, a sign stays in the text, so "-51 N" fails in the digit loop below.
  if (!lettered && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') sign = -1;
    text.remove_prefix(1);
  }

  // Digits with at most one decimal point or comma, a digit on at least one side of it.
  std::string number;
  bool separator = false;
  bool digits = false;
  for (const char c : text) {
    if (isDigit(c)) {
      digits = true;
      number += c;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      number += '.';
    } else {
      // Any other character, a second separator included, leaves the text unread, as in "51.0.5".
      digits = false;
      break;
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  bool read = digits && error == std::errc() && end == number.data() + number.size();
  // Only unlettered text falls back here; fabs leaves the sign to the one taken from a leading +
  // or - above.
  if (!read && !lettered) {
    // As the window shows a stored position: 1e-07 must read back.
    if (const auto plain = readCoordinate(text)) {
      value = std::fabs(*plain);
      read = true;
    }
  }
  if (!read) {
    reading.why = "not a number of degrees: " + example;
    return reading;
  }
  value *= sign;
  const double limit = latitude ? 90 : 180;
  if (!std::isfinite(value) || std::fabs(value) > limit) {
    reading.why = latitude ? "a latitude lies between 90 S and 90 N" : "a longitude lies between 180 W and 180 E";
    return reading;
  }
  // Adding 0.0 turns the -0.0 from "-0" into 0.0.
  reading.value = value + 0.0;  // no -0 in the file
  return reading;
}

}  // namespace vok
