/*
 * Tests the callook.info client. readCallook turns a JSON answer into record pairs or a Failure,
 * and isUsCall decides which calls are sent at all. Callook::fetch runs against a fake service in
 * the callook dialect to check the request paths.
 */
#include "client/callook.h"

#include <gtest/gtest.h>

#include "client/callook_answer.h"
#include "support/fake_service.h"

namespace vok {
namespace {

using test::Dialect;
using test::FakeService;
using Kind = Failure::Kind;

TEST(CallookAnswer, ReadsAnswersIntoRecordsAndFailures) {
  // Valid answers map name, address, grid and location, upper-case the call and add country United
  // States. Address line2 splits at its last comma into city and state, with the ZIP dropped.
  // INVALID is notFound without text. UPDATING, any other status, a non-object and a non-JSON body
  // are network failures.
  const std::pair<const char*, Result<Pairs>> cases[] = {
      {R"({"status":"VALID","type":"PERSON","current":{"callsign":"W1XYZ","operClass":"EXTRA"},
          "name":"JANE Q EXAMPLE","address":{"line1":"1 MAIN ST","line2":"SPRINGFIELD, MO 65801","attn":""},
          "location":{"latitude":"37.2","longitude":"-93.3","gridsquare":"EM37ff"}})",
       Pairs{{"call", "W1XYZ"}, {"name", "JANE Q EXAMPLE"}, {"addr1", "1 MAIN ST"}, {"addr2", "SPRINGFIELD"},
             {"state", "MO"}, {"country", "United States"}, {"grid", "EM37ff"}, {"lat", "37.2"}, {"lon", "-93.3"}}},
      // A city with a comma of its own; missing and mistyped members are simply absent.
      {R"({"status":"VALID","current":{"callsign":"k2abc"},"name":7,"address":{"line2":"ST. MARY, TOWN, NY 10001"}})",
       Pairs{{"call", "K2ABC"}, {"addr2", "ST. MARY, TOWN"}, {"state", "NY"}, {"country", "United States"}}},
      {R"({"status":"INVALID"})", Failure{Kind::notFound, {}}},
      {R"({"status":"UPDATING"})", Failure{Kind::network, "callook.info is updating"}},
      {R"({"status":"SOMETHING"})", Failure{Kind::network, "unreadable answer from callook.info"}},
      {R"(["VALID"])", Failure{Kind::network, "unreadable answer from callook.info"}},
      {"<html>", Failure{Kind::network, "unreadable answer from callook.info"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(readCallook(cases[i].first), cases[i].second) << "case " << i;
}

TEST(CallookAnswer, KnowsUnitedStatesCalls) {
  // Calls starting with K, N, W, or AA to AL pass here. AM, other prefixes, an empty call, a
  // single letter and a leading digit do not.
  for (const char* call : {"W1AW", "K1ABC", "N0CALL", "AA1A", "AL7X", "KH6XX"}) EXPECT_TRUE(isUsCall(call)) << call;
  for (const char* call : {"", "A", "AM1A", "VE3ABC", "OK2CQR", "G0ABC", "1W"}) EXPECT_FALSE(isUsCall(call)) << call;
}

TEST(Callook, AsksForUsCallsOnlyInTheReferenceForm) {
  FakeService service(test::speaking(Dialect::callook));
  service.addRecord("W1XYZ", {{"current.callsign", "W1XYZ"}, {"name", "JANE"}});
  Callook callook(service.baseUrl() + "/");
  // The trailing slash on the base still gives single-slash paths. The non-US call fails as
  // notFound "not a US call" without a request, so only two requests are seen.
  EXPECT_EQ(callook.fetch("W1XYZ", 5), (Result<Pairs>{Pairs{{"call", "W1XYZ"}, {"name", "JANE"}, {"country", "United States"}}}));
  EXPECT_EQ(callook.fetch("K9NONE", 5), (Result<Pairs>{Failure{Kind::notFound, {}}}));
  EXPECT_EQ(callook.fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::notFound, "not a US call"}}));
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/W1XYZ/json");
  EXPECT_EQ(seen[1].path, "/K9NONE/json");
}

}  // namespace
}  // namespace vok
