/*
 * Assertion helpers for the fuzz targets. VOK_CHECK passes the stringified condition, file and
 * line to fail. VOK_CHECK_TEXT_EQ copies both sides into strings, compares them, and on a mismatch
 * prints each side through shown before calling fail.
 */
#pragma once
// A failed property aborts, so libFuzzer records the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vok::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

// Bytes made printable for a failure message.
inline std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Backslash is escaped too, so the output cannot be misread: an input holding the four
    // characters \x41 prints as \x5cx41, which differs from the single byte 'A'.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // "\xNN" plus its terminating NUL needs five bytes, so eight is enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace vok::fuzz

// The do-while(0) wrapper turns the macro into one statement, so it behaves correctly after an
// unbraced if or before an else.
#define VOK_CHECK(cond)                                      \
  do {                                                       \
    if (!(cond)) ::vok::fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

// For texts: prints both sides before aborting.
#define VOK_CHECK_TEXT_EQ(a, b)                                                           \
  do {                                                                                    \
    const std::string vokCheckA_(a), vokCheckB_(b);                                       \
    if (vokCheckA_ != vokCheckB_) {                                                       \
      std::fprintf(stderr, "  %s = \"%s\"\n  %s = \"%s\"\n", #a,                        \
                   ::vok::fuzz::shown(vokCheckA_).c_str(), #b,                            \
                   ::vok::fuzz::shown(vokCheckB_).c_str());                               \
      ::vok::fuzz::fail(#a " == " #b, __FILE__, __LINE__);                                \
    }                                                                                     \
  } while (0)
