#include "adi/adi_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vok::adi {
namespace {

// The items of a log read through a source that hands out at most chunk bytes a call.
std::vector<Item> readAll(const std::string& log, std::size_t chunk) {
  std::size_t at = 0;
  Reader reader([&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min({size, chunk, log.size() - at});
    std::memcpy(into, log.data() + at, n);
    at += n;
    return static_cast<long>(n);
  });
  std::vector<Item> items;
  Item item;
  while (reader.next(item)) items.push_back(item);
  EXPECT_FALSE(reader.failed());
  return items;
}

std::string described(const Item& item) {
  static const char* const kinds[] = {"header", "record", "malformed", "tail"};
  std::string text = kinds[static_cast<int>(item.kind)];
  for (const auto& field : item.fields) {
    text += " " + field.name + "=" + std::string(item.data(field));
    if (field.countedCharacters) text += "(chars)";
  }
  if (item.kind == Item::Kind::malformed) {
    text += " @" + std::to_string(item.problemOffset) + " " + item.problem;
  }
  return text;
}

struct ReadCase {
  std::string log;
  std::vector<std::string> items;
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// Whatever the chunks, the same items, and together exactly the bytes read.
TEST_P(ReadTest, CutsTheLogIntoItemsThatKeepEveryByte) {
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    const auto items = readAll(GetParam().log, chunk);
    std::vector<std::string> seen;
    std::string joined;
    std::uint64_t offset = 0;
    for (const auto& item : items) {
      seen.push_back(described(item));
      EXPECT_EQ(item.offset, offset);
      offset += item.bytes.size();
      joined += item.bytes;
    }
    EXPECT_EQ(seen, GetParam().items) << "chunk " << chunk;
    EXPECT_EQ(joined, GetParam().log) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadTest,
    ::testing::Values(
        // A header with comments, CRLF, tags in any case, a TYPE, text between fields.
        ReadCase{"Made by hand\r\n<adif_ver:5>3.1.4\r\n<EOH>\r\n"
                 "<call:4>W1AW <Qso_Date:8:d>20240101 worked on 20m <eor>\r\n",
                 {"header ADIF_VER=3.1.4", "record CALL=W1AW QSO_DATE=20240101", "tail"}},
        ReadCase{"<CALL:4>W1AW<EOR><CALL:2>K1<EoR>",
                 {"record CALL=W1AW", "record CALL=K1"}},
        ReadCase{"", {}},
        // Data is taken by its length, whatever it holds.
        ReadCase{"<COMMENT:5><EOR><CALL:2>K1<EOR>", {"record COMMENT=<EOR> CALL=K1"}},
        ReadCase{"h <PROGRAMID:5><EOH> <EOH><CALL:2>K1<EOR>",
                 {"header PROGRAMID=<EOH>", "record CALL=K1"}},
        // A "<" in text between fields that opens no field.
        ReadCase{"<CALL:2>K1 <br> <EOR>", {"record CALL=K1"}},
        // Without <EOH> the text before the first record is part of it.
        ReadCase{"text\n<CALL:2>K1<EOR>", {"record CALL=K1"}},
        // UTF-8 data: lengths in bytes, or in characters where only that fits.
        ReadCase{"<NAME:7>J\u00fcrgen <EOR>", {"record NAME=J\u00fcrgen"}},
        ReadCase{"<NAME:6>J\u00fcrgen <EOR>", {"record NAME=J\u00fcrgen(chars)"}},
        ReadCase{"<NAME:6>J\u00fcrgen<CALL:4>DL1A<EOR>",
                 {"record NAME=J\u00fcrgen(chars) CALL=DL1A"}},
        ReadCase{"<QTH:3>\u65e5\u672c\u00fc<EOR>", {"record QTH=\u65e5\u672c\u00fc(chars)"}},
        ReadCase{"<N:3>\u00fc  <EOR>", {"record N=\u00fc "}},  // both fit: bytes
        // Malformed records are reported where they go wrong and end at the next <EOR>.
        ReadCase{"<CALL:2>K1<EOR><CALL:4 W1AW<EOR><CALL:2>K2<EOR>",
                 {"record CALL=K1", "malformed @15 a tag that never closes",
                  "record CALL=K2"}},
        ReadCase{"<CALL:x>K1<EOR><CALL:2>K2<EOR>",
                 {"malformed @0 an unreadable field length", "record CALL=K2"}},
        ReadCase{"<CALL:2>K1<EOR>\n<CALL:4>W1AW<NAME:9>Pa",
                 {"record CALL=K1", "malformed @28 a length past the end of the log"}},
        ReadCase{"<CALL:2>K1<EOR>\n<CALL:4>W1AW\n",
                 {"record CALL=K1", "malformed CALL=W1AW @16 a record without <EOR>"}},
        ReadCase{"<CALL:2>K1<EOR><NAME:99999>x<EOR><CALL:2>K2<EOR>",
                 {"record CALL=K1", "malformed @15 a length past the end of the log",
                  "record CALL=K2"}},
        ReadCase{"<CALL:2>K1<EOR><CALL:2>K2", {"record CALL=K1", "malformed CALL=K2 @15 a record without <EOR>"}}));

TEST(ReadCharactersTest, TheLogCountsCharactersOnceAFieldDid) {
  std::size_t at = 0;
  const std::string log = "<CALL:2>K1<EOR><NAME:3>Bj\u00f6 <EOR><CALL:2>K2<EOR>";
  Reader reader([&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min(size, log.size() - at);
    std::memcpy(into, log.data() + at, n);
    at += n;
    return static_cast<long>(n);
  });
  Item item;
  ASSERT_TRUE(reader.next(item));
  EXPECT_FALSE(reader.countsCharacters());
  ASSERT_TRUE(reader.next(item));
  EXPECT_TRUE(reader.countsCharacters());
}

// Without a header, records come out as they arrive, before the rest of the log is read.
TEST(ReadFailureTest, AHeaderlessLogIsReadRecordByRecord) {
  bool first = true;
  Reader reader([&](char* into, std::size_t) -> long {
    if (!first) return -1;
    first = false;
    const std::string_view part = "\n<CALL:2>K1<EOR>\n<CALL:2>K2";
    std::memcpy(into, part.data(), part.size());
    return static_cast<long>(part.size());
  });
  Item item;
  ASSERT_TRUE(reader.next(item));
  EXPECT_EQ(described(item), "record CALL=K1");
  EXPECT_FALSE(reader.next(item));
  EXPECT_TRUE(reader.failed());
}

TEST(ReadFailureTest, AReadErrorEndsTheLog) {
  Reader reader([](char*, std::size_t) -> long { return -1; });
  Item item;
  EXPECT_FALSE(reader.next(item));
  EXPECT_TRUE(reader.failed());
}

TEST(FieldTextTest, CountsBytesOrCharacters) {
  EXPECT_EQ(fieldText("NAME", "J\u00fcrgen"), "<NAME:7>J\u00fcrgen");
  EXPECT_EQ(fieldText("NAME", "J\u00fcrgen", true), "<NAME:6>J\u00fcrgen");
  EXPECT_EQ(fieldText("QTH", "\U0001F4E1", true), "<QTH:1>\U0001F4E1");
  EXPECT_EQ(fieldText("name", "", false, "S"), "<name:0:S>");
}

// Whatever the data holds, a reader counting either way finds the field's end and no tag.
TEST(FieldTextTest, WritesNoTagControlOrBrokenUtf8FromOutside) {
  struct Case {
    std::string data, bytes, characters;
  };
  for (const auto& c : std::vector<Case>{
           {"Pat<CALL:5>FAKE1<EOR>", "<NAME:21>Pat CALL:5 FAKE1 EOR ",
            "<NAME:21>Pat CALL:5 FAKE1 EOR "},
           {"M\u00fcller<EOR>\r\n<CALL:5>", "<NAME:22>M\u00fcller EOR    CALL:5 ",
            "<NAME:21>M\u00fcller EOR    CALL:5 "},
           {"a\tb\x7f\x1b[2J", "<NAME:8>a b  [2J", "<NAME:8>a b  [2J"},
           // C1 controls are two bytes each, a space after.
           {"\u009b2J\u0085x", "<NAME:5> 2J x", "<NAME:5> 2J x"},
           {"K\xc3 \xff\xfe\xed\xa0\x80", "<NAME:8>K       ", "<NAME:8>K       "},
           {"\u00a0Gr\u00fc\u00dfe \U0001F4E1", "<NAME:14>\u00a0Gr\u00fc\u00dfe \U0001F4E1",
            "<NAME:8>\u00a0Gr\u00fc\u00dfe \U0001F4E1"}}) {
    EXPECT_EQ(fieldText("NAME", c.data), c.bytes) << c.data;
    EXPECT_EQ(fieldText("NAME", c.data, true), c.characters) << c.data;
  }
}

}  // namespace
}  // namespace vok::adi
