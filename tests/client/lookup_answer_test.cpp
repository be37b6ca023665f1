/*
 * Tests how a parsed lookup answer becomes either a record or a Failure, and how buildRecord
 * condenses raw name/value pairs. The answer helper fills only the session error and the callsign
 * pairs, so each case varies just those two inputs. The classification table reads as a priority
 * list: session problems first, then a present record, then not-found, rate, login and finally
 * network failures. Every failure here carries the received error text, except notFound, which
 * carries none in each case.
 */
#include "client/lookup_answer.h"

#include <gtest/gtest.h>

#include <optional>

namespace vok {
namespace {

using Kind = Failure::Kind;

// Builds a delegate as the parser would leave it after a lookup. The session key is left unset, so
// each case depends only on the error text and the pairs.
XMLDelegate answer(std::optional<std::string> error, Pairs pairs) {
  XMLDelegate d;
  d.sessionError = std::move(error);
  d.callsign = std::move(pairs);
  return d;
}

// One non-empty pair, so it survives any dropping of empty values.
const Pairs kRecord = {{"call", "N0CALL"}};

TEST(ClassifyLookup, FollowsTheRulesInOrder) {
  // An empty failure means the record is expected. It is compared with the input pairs as they
  // are, since kRecord has no empty values or repeated names.
  struct Case {
    std::optional<std::string> error;
    Pairs pairs;
    std::optional<Kind> failure;  // none: the record
    std::string text;
  } cases[] = {
      {std::nullopt, {}, Kind::notFound, ""},
      {std::nullopt, kRecord, std::nullopt, ""},
      {"Session Timeout", {}, Kind::loginFailed, "Session Timeout"},
      {"SESSION TIMEOUT", kRecord, Kind::loginFailed, "SESSION TIMEOUT"},  // a session problem beats a record
      {"Invalid session key", {}, Kind::loginFailed, "Invalid session key"},
      {"iNvAlId SeSsIoN", kRecord, Kind::loginFailed, "iNvAlId SeSsIoN"},
      {"Some warning", kRecord, std::nullopt, ""},  // a record beats any other error text
      {"", {}, Kind::notFound, ""},
      {"NOT FOUND: N0CALL", {}, Kind::notFound, ""},
      {"Not found, wrong password", {}, Kind::notFound, ""},  // not found before password
      {"Too Many Requests", {}, Kind::rateLimited, "Too Many Requests"},
      {"Rate exceeded, password", {}, Kind::rateLimited, "Rate exceeded, password"},  // rate before password
      {"Operation moderated", {}, Kind::rateLimited, "Operation moderated"},            // "rate" inside a word
      {"Throttled", {}, Kind::rateLimited, "Throttled"},
      {"Username/password incorrect", {}, Kind::loginFailed, "Username/password incorrect"},
      {"Incorrect login", {}, Kind::loginFailed, "Incorrect login"},
      {"Subscription required", {}, Kind::loginFailed, "Subscription required"},
      {"User NOT AUTHORIZED", {}, Kind::loginFailed, "User NOT AUTHORIZED"},
      {"Database Offline", {}, Kind::network, "Database Offline"},
      // Non-ASCII text: matched after lower-casing, carried as received.
      {"Too \xE2\x84\xAA" "any", {}, Kind::network, "Too \xE2\x84\xAA" "any"},
      {"NOT FOUND \xC3\x9C", {}, Kind::notFound, ""},
      {"\xC3\x84RGER: PASSWORD", {}, Kind::loginFailed, "\xC3\x84RGER: PASSWORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("<none>") + " / pairs " + std::to_string(c.pairs.size()));
    Result<Pairs> r = classifyLookup(answer(c.error, c.pairs));
    if (!c.failure) {
      ASSERT_TRUE(std::holds_alternative<Pairs>(r));
      EXPECT_EQ(std::get<Pairs>(r), c.pairs);
    } else {
      ASSERT_TRUE(std::holds_alternative<Failure>(r));
      // Kind and text must both match. For notFound the text stays empty even when the error said
      // more, as in the NOT FOUND rows.
      EXPECT_EQ(std::get<Failure>(r), (Failure{*c.failure, c.text}));
    }
  }
}

// A name keeps the position of its first non-empty occurrence, takes its last non-empty value, and
// empty values are ignored. In the first row, A is placed at position 0 with 1, and B is empty and
// dropped. The later A=2 then replaces 1 in place, and C follows, giving A=2, C=3.
TEST(BuildRecord, FirstPositionLastValueEmptyDropped) {
  struct Case {
    Pairs in, out;
  } cases[] = {
      {{{"A", "1"}, {"B", ""}, {"A", "2"}, {"C", "3"}}, {{"A", "2"}, {"C", "3"}}},
      {{{"A", ""}, {"B", ""}}, {}},
      {{{"name", "  "}, {"x", " y "}}, {{"name", "  "}, {"x", " y "}}},  // untrimmed
      {{{"a", "1"}, {"A", "2"}}, {{"a", "1"}, {"A", "2"}}},              // names case-sensitive
      {{{"A", ""}, {"B", "1"}, {"A", "2"}}, {{"B", "1"}, {"A", "2"}}},   // an empty first occurrence takes no place
      {{{"A", "1"}, {"A", ""}}, {{"A", "1"}}},                           // an empty later value changes nothing
  };
  for (const auto& c : cases) EXPECT_EQ(buildRecord(c.in), c.out);
}

// This differs from the row with no pairs at all, which is notFound. Whether a record exists is
// decided by the pairs received, not by what remains after empty values are dropped.
TEST(ClassifyLookup, RecordOfOnlyEmptyValuesIsAnEmptyRecord) {
  Result<Pairs> r = classifyLookup(answer(std::nullopt, {{"a", ""}, {"b", ""}}));
  ASSERT_TRUE(std::holds_alternative<Pairs>(r));
  EXPECT_TRUE(std::get<Pairs>(r).empty());
}

}  // namespace
}  // namespace vok
