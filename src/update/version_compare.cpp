/*
 * Compares versions by splitting them on dots into 64-bit numbers and comparing those from left to
 * right, treating the shorter list as padded with zeros.
 */
#include "update/version_compare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace vok::update {

namespace {

std::int64_t pieceValue(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  // A bare sign, as in "1.-.2", counts as 0.
  if (piece.empty()) return 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return 0;
  }
  // Parsed with its sign so that the smallest 64-bit value still fits.
  std::string text = negative ? "-" : "";
  text.append(piece);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A piece out of 64-bit range, such as 99999999999999999999, fails from_chars and counts as 0.
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

std::vector<std::int64_t> pieces(std::string_view version) {
  std::vector<std::int64_t> numbers;
  while (true) {
    const auto dot = version.find('.');
    const std::string_view piece = version.substr(0, dot);
    // Empty pieces from "1..2" or from a trailing dot are skipped, so "1.2." equals "1.2".
    if (!piece.empty()) numbers.push_back(pieceValue(piece));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

}  // namespace

bool isNewer(std::string_view remote, std::string_view current) {
  const auto a = pieces(remote);
  const auto b = pieces(current);
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < b.size() ? b[i] : 0;
    // The first differing piece decides: "1.10" against "1.9" compares 10 with 9 and is newer,
    // while "1.0" against "1" is equal.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace vok::update
