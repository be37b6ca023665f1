/*
 * Tests Fields, an ordered list of key-value pairs. Setting a key with a value replaces its value
 * in place or appends a new pair. Lookup by key is exact and case-sensitive, and returns the first
 * matching pair. Building a dictionary keeps the later value of a repeated key.
 */
#include "core/fields.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(Fields, SetReplacesInPlaceAppendsNewKeysAndIgnoresAbsentValues) {
  Fields fields;
  fields.set("fname", "Ann");
  fields.set("name", "Smith");
  fields.set("country", "Belgium");

  fields.set("fname", "Anne");
  fields.set("grid", "JO21");
  // A null value leaves the existing pair untouched instead of removing it: name stays Smith, and
  // lat is never added.
  fields.set("name", std::nullopt);
  fields.set("lat", std::nullopt);

  const Fields expected{{{"fname", "Anne"}, {"name", "Smith"}, {"country", "Belgium"}, {"grid", "JO21"}}};
  EXPECT_EQ(fields, expected);
}

TEST(Fields, GetFindsTheFirstPairAndKeysAreCaseSensitive) {
  const Fields fields{{{"name", "first"}, {"Name", "other"}, {"name", "second"}}};
  EXPECT_EQ(fields.get("name"), "first");
  EXPECT_EQ(fields.get("Name"), "other");
  EXPECT_EQ(fields.get("NAME"), std::nullopt);
  EXPECT_EQ(fields.get(""), std::nullopt);
}

TEST(Fields, DictionaryTakesTheLaterValueOfARepeatedKey) {
  const Fields fields{{{"name", "first"}, {"grid", "JO21"}, {"name", "second"}}};
  const std::map<std::string, std::string> expected{{"grid", "JO21"}, {"name", "second"}};
  EXPECT_EQ(fields.toDictionary(), expected);
}

}  // namespace
}  // namespace vok
