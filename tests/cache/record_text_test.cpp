#include "cache/record_text.h"

#include <random>

#include <gtest/gtest.h>

namespace vok {
namespace {

Fields record(std::initializer_list<std::pair<std::string, std::string>> items) { return Fields{items}; }

TEST(RecordText, EncodesOneEscapedLinePerPairInOrder) {
  EXPECT_EQ(encodeFields(record({{"name", "A\\B"}, {"addr", "line 1\nline 2"}})),
            "name=A\\\\B\naddr=line 1\\nline 2\n");
  EXPECT_EQ(encodeFields({}), "");
  // CR LF is one character and no line break: written as it is.
  EXPECT_EQ(encodeFields(record({{"addr", "a\r\nb"}, {"x", "1=2"}})), "addr=a\r\nb\nx=1=2\n");
}

TEST(RecordText, Decodes) {
  struct Case {
    const char* text;
    Fields expected;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1\nb=2\na=3\n", record({{"a", "3"}, {"b", "2"}})},
      {"a=1\nb=x=y=\n", record({{"a", "1"}, {"b", "x=y="}})},
      {"a=1\nno separator", record({{"a", "1"}})},
      {"a=1\nb=2", record({{"a", "1"}, {"b", "2"}})},
      {"a=\n", record({{"a", ""}})},
      {"a=x\\ny\\\\z\n", record({{"a", "x\ny\\z"}})},
      {"a=\\q\\\ny\nb=2\n", record({{"a", "q\ny"}, {"b", "2"}})},  // escaped LF does not end the value
      {"a=end\\", record({{"a", "end\\"}})},
      {"a=x\r\nb=2\n", record({{"a", "x\r\nb=2"}})},  // CR LF inside a value
      {"one\ntwo=2\n", record({{"one\ntwo", "2"}})},
      {"a=caf\xc3\xa9\n", record({{"a", "caf\xc3\xa9"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFields(c.text), c.expected) << c.text;
}

// Records as long as the service's: every key kept in order, and a key given again, however
// far apart, keeps its first place and takes the last value.
TEST(RecordText, ManyKeysWithAndWithoutARepeat) {
  Fields distinct;
  std::string text;
  for (int i = 0; i < 64; ++i) {
    const std::string key = "key" + std::to_string(i);
    distinct.items.emplace_back(key, "v" + std::to_string(i));
    text += key + "=v" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(decodeFields(text), distinct);
  for (int repeated : {0, 31, 62}) {
    Fields expected = distinct;
    expected.items[repeated].second = "again";
    EXPECT_EQ(decodeFields(text + "key" + std::to_string(repeated) + "=again\n"), expected) << repeated;
  }
}

// Values are the service's text, untrimmed: any mix of escapes, CR, LF,
// combining marks and invalid bytes must come back exactly.
TEST(RecordText, AnyRecordRoundTrips) {
  const std::string pieces[] = {"\\", "\n", "\r", "\r\n", "=", "n", "a", " ", std::string(1, '\0'),
                                "\xcc\x81" /* combining acute */, "\xd8\x80" /* prepended mark */,
                                "\xe2\x80\x8d" /* ZWJ */, "\xf0\x9f\x87\xa9" /* regional indicator */,
                                "\xff"};
  std::mt19937 random(7);
  auto text = [&](std::size_t maxPieces) {
    std::string s;
    for (auto n = random() % (maxPieces + 1); n > 0; --n) s += pieces[random() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    Fields fields;
    for (auto n = random() % 4; n > 0; --n) {
      std::string key = "k" + std::to_string(random() % 5);
      if (random() % 3 == 0) key += pieces[8 + random() % 4];  // keys never hold "=" or LF
      fields.set(key, text(8));
    }
    const std::string encoded = encodeFields(fields);
    ASSERT_EQ(decodeFields(encoded), fields) << testing::PrintToString(encoded);
  }
}

}  // namespace
}  // namespace vok
