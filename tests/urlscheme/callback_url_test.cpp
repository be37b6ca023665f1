/*
 * Checks that callback URLs built by callbackURL reach a receiver item for item.
 * successParameters, failureParameters and badActionParameters produce ordered name/value lists.
 * callbackURL appends these to a target's own query and encodes them. receivedItems then splits
 * and decodes the encoded text, once plainly and once reading "+" as a space, and the result is
 * compared with the expected list. Further tests pin the wire names of error codes, the exact
 * encoding of a space and a plus, where a target's own items and fragment end up, and which
 * targets are refused with a reason.
 */
#include "urlscheme/callback_url.h"

#include <gtest/gtest.h>

#include <string>

#include "urlscheme/receiver.h"

namespace vok {
namespace {

using test::Items;
using test::receivedItems;

// Every character a receiver could misread: the query's own delimiters, "+" (a space to form
// decoders), "%", "#", a space, non-ASCII text, quotes and a line feed.
const std::string kAwkward = "A&B=C+D%E#F G/?:@;,'\"<>\\|{}[]\t\n Müller 日本 \U0001F4E1 %20 %zz +";

// Every optional member is set, with kAwkward as both the input and a field value.
LookupResponse found() {
  LookupResponse r;
  r.ok = true;
  r.input = kAwkward;
  r.call = "N0CALL";
  r.source = "xml.vok.radio";
  r.cached = true;
  r.fetchedAt = 1700000000;
  r.fields = Fields{{{"call", "N0CALL"}, {"name", kAwkward}}};
  r.bearing = Bearing{45.0, 225.0, "NE"};
  return r;
}

// Only ok, input and call are set; the expected list shows what the builder writes for the rest:
// an empty source, cached 0, fetchedAt 0 and no bearing item.
LookupResponse foundBare() {
  LookupResponse r;
  r.ok = true;
  r.input = "n0call";
  r.call = "N0CALL";
  return r;
}

struct ParamsCase {
  const char* name;
  CallbackParams params;
  Items expected;
};

void PrintTo(const ParamsCase& c, std::ostream* out) { *out << c.name; }

class CallbackParamsTest : public ::testing::TestWithParam<ParamsCase> {};

// The receiver must get back exactly these items, whichever way it reads "+".
TEST_P(CallbackParamsTest, ReachAReceiverUnchanged) {
  // Both readings below must agree, so every "+" in a value has to be escaped and every space
  // written as %20; a bare "+" would turn into a space for the second reading.
  const auto url = callbackURL("otherapp://done", GetParam().params);
  ASSERT_TRUE(url) << GetParam().name;
  EXPECT_EQ(receivedItems(*url), GetParam().expected) << url->toEncoded().toStdString();
  EXPECT_EQ(receivedItems(*url, true), GetParam().expected) << url->toEncoded().toStdString();
}

// A success list runs ok, call, input, source, cached, fetchedAt, json, and ends with bearing only
// when one is set. A failure list is ok, input, errorCode, errorMessage, with internal when no
// code is set. The bad-action list has no input item. The last row passes raw pairs, showing that
// an empty name and an empty value survive as an item.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackParamsTest,
    ::testing::Values(
        ParamsCase{"success",
                   successParameters(found()),
                   {{"ok", "1"},
                    {"call", "N0CALL"},
                    {"input", kAwkward},
                    {"source", "xml.vok.radio"},
                    {"cached", "1"},
                    {"fetchedAt", "1700000000"},
                    {"json", found().jsonText()},
                    {"bearing", "NE"}}},
        ParamsCase{"success without optional members",
                   successParameters(foundBare()),
                   {{"ok", "1"},
                    {"call", "N0CALL"},
                    {"input", "n0call"},
                    {"source", ""},
                    {"cached", "0"},
                    {"fetchedAt", "0"},
                    {"json", foundBare().jsonText()}}},
        ParamsCase{"not found",
                   failureParameters(failureResponse(kAwkward, "N0CALL", VOKErrorCode::notFound,
                                                     "No VOK record for " + kAwkward)),
                   {{"ok", "0"},
                    {"input", kAwkward},
                    {"errorCode", "not_found"},
                    {"errorMessage", "No VOK record for " + kAwkward}}},
        ParamsCase{"failure without code or message",
                   failureParameters(LookupResponse{}),
                   {{"ok", "0"}, {"input", ""}, {"errorCode", "internal"}, {"errorMessage", ""}}},
        ParamsCase{"bad action",
                   badActionParameters(),
                   {{"ok", "0"},
                    {"errorCode", "bad_request"},
                    {"errorMessage", "missing or unknown action"}}},
        ParamsCase{"awkward names", {{kAwkward, kAwkward}, {"", ""}}, {{kAwkward, kAwkward}, {"", ""}}}));

// errorCode sits at index 2 of a failure list, after ok and input, and each code must appear there
// as its rawValue.
TEST(FailureParametersTest, EveryErrorCodeByItsWireName) {
  for (const auto code : {VOKErrorCode::badRequest, VOKErrorCode::notFound, VOKErrorCode::authFailed,
                          VOKErrorCode::rateLimited, VOKErrorCode::networkError,
                          VOKErrorCode::internalErr}) {
    const auto params = failureParameters(failureResponse("x", "X", code, "m"));
    EXPECT_EQ(params.at(2), (std::pair<std::string, std::string>("errorCode", rawValue(code))));
  }
}

TEST(CallbackURLTest, ASpaceIsPercentTwentyAndNoPlusIsLeftBare) {
  const auto url = callbackURL("otherapp://done", {{"v", "a b+c"}});
  ASSERT_TRUE(url);
  // Exact encoded text: a space as %20 and "+" as %2B, so neither reading of "+" alters the value.
  EXPECT_EQ(url->toEncoded().toStdString(), "otherapp://done?v=a%20b%2Bc");
}

// One target: its own items as a receiver reads them, the expected start of the encoded URL, and
// the fragment that must survive.
struct TargetCase {
  const char* target;
  Items ownItems;          // what the receiver reads ahead of the appended ones
  const char* prefix;      // of the encoded URL, up to the appended items
  const char* fragment;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.target; }

class CallbackTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CallbackTargetTest, KeepsItsOwnItemsFirstInOrderAndItsFragmentLast) {
  const auto& c = GetParam();
  const auto url = callbackURL(QString::fromUtf8(c.target), {{"ok", "1"}, {"call", "N0CALL"}});
  ASSERT_TRUE(url) << c.target;
  Items expected = c.ownItems;
  // The appended items come after the target's own items, which keep their order, their duplicates
  // and their escapes.
  expected.insert(expected.end(), {{"ok", "1"}, {"call", "N0CALL"}});
  EXPECT_EQ(receivedItems(*url), expected) << url->toEncoded().toStdString();
  const std::string encoded = url->toEncoded().toStdString();
  // rfind from position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(encoded.rfind(c.prefix, 0), 0u) << encoded;
  EXPECT_EQ(url->fragment().toStdString(), c.fragment);
}

// An empty query ("?") or a trailing "&" adds no empty item. Existing escapes and a raw "+" are
// kept as written. A fragment stays after the appended items, even one containing "?". A mailto
// target takes a query like any other.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackTargetTest,
    ::testing::Values(
        TargetCase{"otherapp://done", {}, "otherapp://done?ok=1", ""},
        TargetCase{"otherapp:done", {}, "otherapp:done?ok=1", ""},
        TargetCase{"https://example.org/cb?", {}, "https://example.org/cb?ok=1", ""},
        TargetCase{"https://example.org/cb?z=9&a=1&z=8&call=mine",
                   {{"z", "9"}, {"a", "1"}, {"z", "8"}, {"call", "mine"}},
                   "https://example.org/cb?z=9&a=1&z=8&call=mine&ok=1",
                   ""},
        TargetCase{"otherapp://done?plus=%2B&amp=%26&sp=%20&tag=x+y",
                   {{"plus", "+"}, {"amp", "&"}, {"sp", " "}, {"tag", "x+y"}},
                   "otherapp://done?plus=%2B&amp=%26&sp=%20&tag=x+y&ok=1",
                   ""},
        TargetCase{"otherapp://done?a=1&", {{"a", "1"}}, "otherapp://done?a=1&ok=1", ""},
        TargetCase{"otherapp://done?a=1#part?b=2", {{"a", "1"}}, "otherapp://done?a=1&ok=1", "part?b=2"},
        TargetCase{"mailto:op@example.org", {}, "mailto:op@example.org?ok=1", ""}));

// Each refusal must also leave a non-empty reason. A "%" without two hex digits and an unclosed
// IPv6 bracket are refused like relative paths, empty text and file URLs in any letter case.
TEST(CallbackURLTest, RefusesWhatIsNotAnAbsoluteURLOrIsAFile) {
  for (const char* target : {"file:///etc/passwd", "FILE:///etc/passwd", "File:/tmp/x", "/etc/passwd",
                             "../x", "not a url", "", "otherapp://done?note=100%",
                             "http://[::1/cb"}) {
    std::string refusal;
    EXPECT_FALSE(callbackURL(QString::fromUtf8(target), badActionParameters(), &refusal)) << target;
    EXPECT_FALSE(refusal.empty()) << target;
  }
}

}  // namespace
}  // namespace vok
