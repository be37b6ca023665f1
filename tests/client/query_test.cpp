/*
 * Tests percent-encoding of query values and the joining of name/value pairs into the
 * semicolon-separated query the client sends. Encoding works byte by byte: only letters, digits
 * and -_.~ pass through, and every other byte becomes % plus two upper-case hex digits. A
 * multi-byte UTF-8 character therefore becomes one escape per byte.
 */
#include "client/query.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(PercentEncode, KeepsExactlyTheUnreservedCharacters) {
  const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
  EXPECT_EQ(percentEncode(unreserved), unreserved);
  // Covers every byte from 1 to 255 that is not unreserved; byte 0 is checked in the table below.
  for (int c = 1; c < 256; ++c) {
    std::string one(1, static_cast<char>(c));
    if (unreserved.find(one) != std::string::npos) continue;
    std::string encoded = percentEncode(one);
    ASSERT_EQ(encoded.size(), 3u) << c;
    EXPECT_EQ(encoded[0], '%');
    // Reading the two hex digits back must give the byte. For c = 32 the output is %20, and "20"
    // read in base 16 is 32.
    EXPECT_EQ(std::stoi(encoded.substr(1), nullptr, 16), c);
  }
}

TEST(PercentEncode, WritesUtf8BytesWithUpperCaseHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"user@example.org", "user%40example.org"},
      {"a/b", "a%2Fb"},
      {"a;b=c&d+e%", "a%3Bb%3Dc%26d%2Be%25"},
      {"\xC3\xA9", "%C3%A9"},                 // é
      {"\xE6\x97\xA5", "%E6%97%A5"},          // 日
      {"\xF0\x9F\x93\xBB", "%F0%9F%93%BB"},   // 📻
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncode(c.in), c.out) << c.in;
}

TEST(BuildQuery, JoinsWithSemicolonsInTheGivenOrder) {
  EXPECT_EQ(buildQuery({{"username", "a b"}, {"password", "p;w"}, {"agent", "vok-macos-1.0"}}),
            "username=a%20b;password=p%3Bw;agent=vok-macos-1.0");
  // An empty value still yields its name and "=", and pairs keep the order given rather than being
  // sorted.
  EXPECT_EQ(buildQuery({{"s", ""}, {"callsign", "N0CALL"}}), "s=;callsign=N0CALL");
}

}  // namespace
}  // namespace vok
