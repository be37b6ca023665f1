/*
 * Checks the JSON a LookupResponse writes: the error codes' raw texts, which members a success or
 * a failure carries, the compact byte form, heading round-trips, and the fixed fallback text when
 * any string is not UTF-8. Most expectations parse both sides with nlohmann::json, so member order
 * and spacing do not matter there; the compact-text test compares bytes.
 */
#include "core/lookup_response.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/service_host.h"

namespace vok {
namespace {

using nlohmann::json;

// A minimal success with only ok, input and call set, so the first JSON test shows which defaults
// fill the rest.
LookupResponse success() {
  LookupResponse response;
  response.ok = true;
  response.input = "n0call";
  response.call = "N0CALL";
  return response;
}

TEST(ErrorCode, RawTextsRoundTripAndNothingElseConverts) {
  for (auto code : {VOKErrorCode::badRequest, VOKErrorCode::notFound, VOKErrorCode::authFailed,
                    VOKErrorCode::rateLimited, VOKErrorCode::networkError, VOKErrorCode::internalErr}) {
    EXPECT_EQ(errorCodeFromRaw(rawValue(code)), code) << rawValue(code);
  }
  // Raw texts differ from the enumerator names: internalErr writes internal, so the enumerator
  // name, other letter cases and a trailing space must all fail to convert.
  EXPECT_EQ(rawValue(VOKErrorCode::internalErr), "internal");
  EXPECT_EQ(rawValue(VOKErrorCode::networkError), "network_error");
  for (std::string_view other : {"internalErr", "INTERNAL", "Not_Found", "", "not_found "}) {
    EXPECT_EQ(errorCodeFromRaw(other), std::nullopt) << other;
  }
}

// Absent members still appear: source becomes xml.vok.radio, cached false, fetchedAt 0 and fields
// an empty object.
TEST(ResponseJson, SuccessFillsAbsentMembersWithDefaults) {
  EXPECT_EQ(json::parse(success().jsonText()), json::parse(R"({"ok":true,"protocol":1,"input":"n0call",
      "call":"N0CALL","source":"xml.vok.radio","cached":false,"fetchedAt":0,"fields":{}})"));
}

TEST(ResponseJson, SuccessCarriesRecordAndBearingButNeverFailureMembers) {
  auto response = success();
  response.source = "cache";
  response.cached = true;
  response.fetchedAt = 1700000000;
  // The repeated fname comes out as its later value, Zoe; the error and message set below must not
  // appear on a success.
  response.fields = Fields{{{"fname", "Zoë"}, {"grid", "JO21"}, {"fname", "Zoe"}}};
  response.bearing = Bearing{291.4, 111.4, "WNW"};
  response.error = VOKErrorCode::notFound;
  response.message = "ignored";

  EXPECT_EQ(json::parse(response.jsonText()), json::parse(R"({"ok":true,"protocol":1,"input":"n0call",
      "call":"N0CALL","source":"cache","cached":true,"fetchedAt":1700000000,
      "fields":{"fname":"Zoe","grid":"JO21"},
      "bearing":{"heading":291.4,"longpath":111.4,"label":"WNW"}})"));
}

TEST(ResponseJson, FailureCarriesOnlyErrorAndMessage) {
  auto response = success();
  response.ok = false;
  response.source = "cache";
  response.cached = true;
  response.fetchedAt = 5;
  response.fields = Fields{{{"name", "x"}}};
  response.bearing = Bearing{1, 181, "N"};
  // A failure without a message writes error internal and an empty message, and drops source,
  // cached, fetchedAt, fields and bearing.
  EXPECT_EQ(json::parse(response.jsonText()), json::parse(R"({"ok":false,"protocol":1,"input":"n0call",
      "call":"N0CALL","error":"internal","message":""})"));

  const auto failure = failureResponse(" x", "X", VOKErrorCode::rateLimited, "slow down");
  EXPECT_EQ(json::parse(failure.jsonText()), json::parse(R"({"ok":false,"protocol":1,"input":" x",
      "call":"X","error":"rate_limited","message":"slow down"})"));
}

TEST(ResponseJson, TextIsCompactWithUtf8AndSlashesUnescaped) {
  auto response = failureResponse("n0call/p", "N0CALL", VOKErrorCode::notFound, "Zoë \"q\" \\ \n\x01");
  EXPECT_EQ(response.jsonText(),
            R"({"call":"N0CALL","error":"not_found","input":"n0call/p","message":"Zoë \"q\" \\ \n\u0001",)"
            R"("ok":false,"protocol":1})");
}

TEST(ResponseJson, HeadingsReadBackAsTheSameDoubles) {
  auto response = success();
  for (double heading : {0.1 + 0.2, 359.95, 1.0 / 3.0, 360.0, 0.0, 5e-324}) {
    // The long path is the next double above the heading, so both read back exactly only if
    // doubles are written in a form that round-trips; 5e-324 is the smallest subnormal.
    response.bearing = Bearing{heading, std::nextafter(heading, 400.0), "N"};
    const auto bearing = json::parse(response.jsonText()).at("bearing");
    EXPECT_EQ(bearing.at("heading").get<double>(), heading);
    EXPECT_EQ(bearing.at("longpath").get<double>(), std::nextafter(heading, 400.0));
  }
}

TEST(ResponseJson, InvalidUtf8AnywhereGivesTheFallbackText) {
  // Each of the six responses puts the ill-formed bytes in a different member; any single one is
  // enough to give the fallback.
  ASSERT_EQ(kJsonFallback.size(), 31u);
  const std::string bad = "N0\xC3";
  std::vector<LookupResponse> responses(6, success());
  responses[0].input = bad;
  responses[1].call = bad;
  responses[2].fields = Fields{{{"name", bad}}};
  responses[3].fields = Fields{{{bad, "x"}}};
  responses[4].bearing = Bearing{1, 181, bad};
  responses[5] = failureResponse("x", "X", VOKErrorCode::notFound, "\xFF");
  for (const auto& response : responses) EXPECT_EQ(response.jsonText(), kJsonFallback);
}

}  // namespace
}  // namespace vok
