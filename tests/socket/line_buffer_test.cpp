/*
 * Tests LineBuffer, which collects bytes from successive appends and hands out complete lines cut
 * at line feeds, keeping any unterminated tail. A line longer than the cap sets overflowed, and no
 * line after it is handed out.
 */
#include "socket/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vok {
namespace {

// Pulls lines until nextLine returns an empty optional, keeping their order.
std::vector<std::string> drain(LineBuffer& buffer) {
  std::vector<std::string> lines;
  while (const auto line = buffer.nextLine()) lines.emplace_back(*line);
  return lines;
}

// Only the line feed is removed, so "\r" stays part of the line and two line feeds in a row give
// an empty line.
TEST(LineBufferTest, CutsLinesAtLineFeedsAcrossAppends) {
  LineBuffer buffer(100);
  buffer.append("ONE\nTW");
  EXPECT_EQ(drain(buffer), std::vector<std::string>{"ONE"});
  buffer.append("O\r\n\nTHR");
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"TWO\r", ""}));
  buffer.append("EE");
  EXPECT_TRUE(drain(buffer).empty());
  buffer.append("\n");
  EXPECT_EQ(drain(buffer), std::vector<std::string>{"THREE"});
  EXPECT_FALSE(buffer.overflowed());
}

// With a cap of 8, a line of exactly 8 bytes passes, and a ninth byte without a line feed
// overflows; a too-long line stops output even when complete lines such as "later" follow it.
TEST(LineBufferTest, ALineAtTheCapPassesOneByteMoreOverflows) {
  LineBuffer exact(8);
  exact.append(std::string(8, 'a') + "\n");
  EXPECT_EQ(drain(exact), std::vector<std::string>{std::string(8, 'a')});
  EXPECT_FALSE(exact.overflowed());

  LineBuffer open(8);
  open.append(std::string(8, 'a'));
  EXPECT_TRUE(drain(open).empty());
  EXPECT_FALSE(open.overflowed());
  open.append("a");
  EXPECT_TRUE(drain(open).empty());
  EXPECT_TRUE(open.overflowed());

  LineBuffer complete(8);
  complete.append("ok\n" + std::string(9, 'a') + "\nlater\n");
  EXPECT_EQ(drain(complete), std::vector<std::string>{"ok"});  // nothing after the long line
  EXPECT_TRUE(complete.overflowed());
}

}  // namespace
}  // namespace vok
