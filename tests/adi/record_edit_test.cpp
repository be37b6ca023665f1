#include "adi/record_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vok::adi {
namespace {

Item record(const std::string& bytes) {
  auto cut = cutRecord(bytes, true);
  EXPECT_TRUE(cut && cut->item.kind == Item::Kind::record) << bytes;
  Item item = std::move(cut->item);
  item.bytes = bytes;
  return item;
}

using Values = std::vector<std::pair<std::string, std::string>>;

struct EditCase {
  std::string record;
  Values values;
  bool overwrite;
  bool characters;
  std::string written;
  std::size_t added;
  std::size_t replaced;
};

class FillFieldsTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(FillFieldsTest, ChangesOnlyTheFieldsItFills) {
  const auto& c = GetParam();
  const Edit edit = fillFields(record(c.record), c.values, c.overwrite, c.characters);
  EXPECT_EQ(edit.bytes, c.written);
  EXPECT_EQ(edit.added, c.added);
  EXPECT_EQ(edit.replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FillFieldsTest,
    ::testing::Values(
        // Absent fields go before <EOR>, in the order given; every other byte stays.
        EditCase{"\r\n<call:4>W1AW  note <eor>", {{"NAME", "Pat"}, {"QTH", "Here"}}, false,
                 false, "\r\n<call:4>W1AW  note <NAME:3>Pat<QTH:4>Here<eor>", 2, 0},
        // Empty and blank fields are filled where they stand, in their own spelling.
        EditCase{"<name:0><CALL:4>W1AW<Qth:2:S>  <EOR>", {{"NAME", "Pat"}, {"QTH", "Here"}},
                 false, false, "<name:3>Pat<CALL:4>W1AW<Qth:4:S>Here<EOR>", 2, 0},
        // A value is kept unless asked otherwise.
        EditCase{"<NAME:3>Bob<EOR>", {{"NAME", "Pat"}}, false, false, "<NAME:3>Bob<EOR>", 0, 0},
        EditCase{"<NAME:5:S>Bobby<EOR>", {{"NAME", "Pat"}}, true, false, "<NAME:3:S>Pat<EOR>",
                 0, 1},
        EditCase{"<NAME:3>Pat<EOR>", {{"NAME", "Pat"}}, true, false, "<NAME:3>Pat<EOR>", 0, 0},
        EditCase{"<EOR>", {{"NAME", ""}}, false, false, "<EOR>", 0, 0},
        // Lengths of new data in bytes, or in characters for a log that counts them.
        EditCase{"<EOR>", {{"NAME", "J\u00fcrgen M\u00fcller"}}, false, false,
                 "<NAME:15>J\u00fcrgen M\u00fcller<EOR>", 1, 0},
        EditCase{"<EOR>", {{"NAME", "J\u00fcrgen M\u00fcller"}}, false, true,
                 "<NAME:13>J\u00fcrgen M\u00fcller<EOR>", 1, 0},
        // Outside text is written as logText makes it, and compared that way.
        EditCase{"<EOR>", {{"NAME", "M\u00fcller<EOR>"}, {"QTH", "\r\n"}}, false, true,
                 "<NAME:11>M\u00fcller EOR <EOR>", 1, 0},
        EditCase{"<NAME:7>Pat Bob<QTH:0><EOR>", {{"NAME", "Pat<Bob"}, {"QTH", "\x1b\t"}}, true,
                 false, "<NAME:7>Pat Bob<QTH:0><EOR>", 0, 0},
        // A field that counted characters is rewritten the same way.
        EditCase{"<QTH:4>K\u00f6ln <EOR>", {{"QTH", "M\u00fcnchen"}}, true, false,
                 "<QTH:7>M\u00fcnchen <EOR>", 0, 1}));

}  // namespace
}  // namespace vok::adi
