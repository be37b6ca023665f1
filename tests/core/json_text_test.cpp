#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lookup_response.h"

namespace vok {
namespace {

// What the JSON library writes for the response's object: jsonText must give these bytes.
std::string libraryText(const LookupResponse& response) {
  try {
    return response.jsonObject().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::string(kJsonFallback);
  }
}

LookupResponse record(Fields fields) {
  LookupResponse response;
  response.ok = true;
  response.input = "n0call/p";
  response.call = "N0CALL";
  response.source = "cache";
  response.cached = true;
  response.fetchedAt = 1700000000;
  response.fields = std::move(fields);
  return response;
}

std::vector<LookupResponse> responses() {
  std::vector<LookupResponse> all;
  all.push_back(record({{{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"},
                         {"country", "United States"}, {"grid", "EM29"}}}));
  auto withBearing = record({{{"lat", "39.1"}, {"lon", "-94.58"}}});
  for (const double heading : {299.6, 0.0, 360.0, 0.1, 1e-7, 1e15, 123456789.5}) {
    withBearing.bearing = Bearing{heading, 119.6, "WNW"};
    all.push_back(withBearing);
  }
  // Repeated keys: the later value wins; members come out in key order whatever the input order.
  all.push_back(record({{{"zeta", "1"}, {"alpha", "2"}, {"zeta", "3"}, {"Zeta", "4"}, {"", "5"}}}));
  // Escapes, control characters, non-ASCII text kept as UTF-8, slashes unescaped.
  all.push_back(record({{{"addr1", "\"Quoted\" \\ back\\slash\t\n\r\b\f\x01\x1f\x7f"},
                         {"name", "Jos\u00e9 \u00d8stergaard \u65e5\u672c \U0001F4E1"},
                         {"url", "https://example.org/a/b"}}}));
  LookupResponse bare;  // ok with every optional member absent
  bare.ok = true;
  bare.error = VOKErrorCode::notFound;  // ignored for a success
  all.push_back(bare);
  all.push_back(failureResponse("N0CALL", "N0CALL", VOKErrorCode::notFound,
                                "No VOK record for N0CALL"));
  all.push_back(failureResponse("{\"call\":5}", "", VOKErrorCode::badRequest,
                                "could not parse request"));
  LookupResponse failed;  // error and message absent; record members ignored for a failure
  failed.input = "/";
  failed.call = "/";
  failed.fields = Fields{{{"name", "x"}}};
  failed.cached = true;
  all.push_back(failed);
  // Text that is not UTF-8 anywhere gives the fallback.
  all.push_back(failureResponse("\xff", "", VOKErrorCode::badRequest, "m"));
  all.push_back(record({{{"name", "ok"}, {"bad", "\xc3\x28"}}}));
  all.push_back(record({{{"\xe2\x82", "key"}}}));
  // A repeated key whose overwritten value is not UTF-8 never reaches the text.
  all.push_back(record({{{"name", "\xff"}, {"name", "Jo"}}}));
  return all;
}

TEST(JsonTextTest, IsTheLibrarysTextByteForByte) {
  for (const auto& response : responses()) {
    EXPECT_EQ(response.jsonText(), libraryText(response)) << libraryText(response);
  }
}

}  // namespace
}  // namespace vok
