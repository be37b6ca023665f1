/*
 * Tests the HamQTH client in two layers. readHamqth parses an XML answer, and hamqthLookupResult
 * turns it into record pairs or a Failure. HamQTH::fetch logs in and keeps the session id. It
 * renews the id by age on an injected clock and retries once after an expired session. Requests to
 * the fake service are counted, so the tests prove which calls reach the network.
 */
#include "client/hamqth.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/hamqth_answer.h"
#include "support/fake_service.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::Dialect;
using test::FakeService;
using Kind = Failure::Kind;

// The fake's record for OK2CQR; its lower-case callsign comes back upper-cased.
const Pairs kStation = {{"callsign", "ok2cqr"}, {"nick", "Petr"}, {"adr_name", "Petr Hlozek"}, {"country", "Czech Republic"}};

struct ParseCase {
  const char* body;
  Result<Pairs> expected;
};

// Small answers in the service's forms: each shows one rule of the reading.
TEST(HamqthAnswer, ReadsAnswersIntoRecordsAndFailures) {
  // In the first case, nick becomes fname and adr_name becomes name. adr_street1 becomes addr1,
  // and adr_city becomes addr2 instead of qth. adif, cq, itu and qsl_via become dxcc, cqzone,
  // ituzone and qslmgr. Y or y give 1 and N gives 0, with qsldirect feeding mqsl. An empty
  // us_state, qsl and skype are left out.
  const ParseCase cases[] = {
      // Every mapped element, flags as 1/0; the city wins over qth; unknown elements stay out.
      {R"(<?xml version="1.0"?><HamQTH version="2.7" xmlns="https://www.hamqth.com"><search>
          <callsign>ok2cqr</callsign><nick>Petr</nick><qth>Neratovice town</qth><country>Czech Republic</country>
          <adif>503</adif><itu>28</itu><cq>15</cq><grid>jo70gg</grid><adr_name>Petr Hlozek</adr_name>
          <adr_street1>17. listopadu 1065</adr_street1><adr_city>Neratovice</adr_city><us_state></us_state>
          <lotw>Y</lotw><qsl>Y</qsl><qsldirect>N</qsldirect><eqsl>y</eqsl><email>petr@example.com</email>
          <latitude>50.07</latitude><longitude>14.42</longitude><qsl_via>OK1XYZ</qsl_via><skype>x</skype>
          </search></HamQTH>)",
       Pairs{{"call", "OK2CQR"}, {"fname", "Petr"}, {"name", "Petr Hlozek"}, {"addr1", "17. listopadu 1065"},
             {"addr2", "Neratovice"}, {"country", "Czech Republic"}, {"grid", "jo70gg"}, {"lat", "50.07"},
             {"lon", "14.42"}, {"dxcc", "503"}, {"cqzone", "15"}, {"ituzone", "28"}, {"email", "petr@example.com"},
             {"qslmgr", "OK1XYZ"}, {"lotw", "1"}, {"eqsl", "1"}, {"mqsl", "0"}}},
      // The older namespace, a prefixed one, no city (qth stands in), an unknown flag dropped.
      {R"(<HamQTH xmlns="http://www.hamqth.com"><search><callsign>w1xyz</callsign><qth>Boston</qth>
          <us_state>MA</us_state><lotw>?</lotw></search></HamQTH>)",
       Pairs{{"call", "W1XYZ"}, {"addr2", "Boston"}, {"state", "MA"}}},
      {R"(<h:HamQTH xmlns:h="https://www.hamqth.com"><h:search><h:callsign>dl1abc</h:callsign></h:search></h:HamQTH>)",
       Pairs{{"call", "DL1ABC"}}},
      {"<HamQTH><session><error>Callsign not found</error></session></HamQTH>", Failure{Kind::notFound, {}}},
      {"<HamQTH><session><error>Session does not exist or expired</error></session></HamQTH>",
       Failure{Kind::loginFailed, "Session does not exist or expired"}},
      {"<HamQTH><session><error>Something else</error></session></HamQTH>", Failure{Kind::network, "Something else"}},
      {"<HamQTH><search></search></HamQTH>", Failure{Kind::notFound, {}}},
      {"not xml at all", Failure{Kind::notFound, {}}},
  };
  // "Callsign not found", an empty search and non-XML all give notFound. An expired session gives
  // loginFailed with its text, and other errors are network failures.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(hamqthLookupResult(readHamqth(cases[i].body)), cases[i].expected) << "case " << i;
  }
  // The session id is trimmed of surrounding spaces.
  EXPECT_EQ(readHamqth("<HamQTH><session><session_id> abc </session_id></session></HamQTH>").sessionId, "abc");
}

// A fake HamQTH with one account and one station, and a clock the test moves.
class HamqthTest : public ::testing::Test {
 protected:
  HamqthTest() {
    service.addAccount("ham", "pw");
    service.addRecord("OK2CQR", kStation);
  }
  HamQTH client(std::string user = "ham", std::string password = "pw") {
    // The clock lambda reads now, so a test moves time by changing the member.
    return HamQTH(std::move(user), std::move(password), service.baseUrl(), [this] { return now; });
  }
  std::size_t logins() const {
    std::size_t n = 0;
    // Counts the login requests among all seen, adding isLogin() as 0 or 1.
    for (const auto& r : service.requests()) n += r.isLogin();
    return n;
  }

  FakeService service{test::speaking(Dialect::hamqth)};
  std::chrono::steady_clock::time_point now{};
};

TEST_F(HamqthTest, LogsInOnceAndAsksWithTheSessionInTheReferenceForm) {
  HamQTH hamqth = client();
  EXPECT_EQ(std::get<Pairs>(hamqth.fetch("OK2CQR", 5))[0], (std::pair<std::string, std::string>{"call", "OK2CQR"}));
  EXPECT_EQ(hamqth.fetch("N0NE", 5), (Result<Pairs>{Failure{Kind::notFound, {}}}));
  const auto seen = service.requests();
  // One login on /xml.php sends u and p. Each lookup then carries id=hq1, the upper-case callsign
  // and prg=VOK. The second fetch reuses hq1, giving three requests in all.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/xml.php");
  EXPECT_EQ(seen[0].query, "u=ham&p=pw");
  EXPECT_EQ(seen[1].query, "id=hq1&callsign=OK2CQR&prg=VOK");
  EXPECT_EQ(seen[2].param("id"), "hq1");
}

TEST_F(HamqthTest, RenewsTheSessionAfter55MinutesAndOnceWhenItExpires) {
  HamQTH hamqth = client();
  ASSERT_TRUE(std::holds_alternative<Pairs>(hamqth.fetch("OK2CQR", 5)));
  now += 54min;
  ASSERT_TRUE(std::holds_alternative<Pairs>(hamqth.fetch("OK2CQR", 5)));
  EXPECT_EQ(logins(), 1u);
  now += 1min;
  // At 54 minutes the session still holds; at exactly 55 it counts as old, and a second login
  // gives hq2.
  ASSERT_TRUE(std::holds_alternative<Pairs>(hamqth.fetch("OK2CQR", 5)));
  EXPECT_EQ(logins(), 2u);
  EXPECT_EQ(service.requests().back().param("id"), "hq2");

  // Expired early: one login, one more try, and the answer.
  service.expireSessions();
  // After expireSessions the lookup is refused, so the client logs in once and retries: three
  // requests for one fetch.
  ASSERT_TRUE(std::holds_alternative<Pairs>(hamqth.fetch("OK2CQR", 5)));
  EXPECT_EQ(logins(), 3u);
  EXPECT_EQ(service.requestCount(), 8u);  // 2 + 2 + 1 + (1 expired + 1 login + 1 retry)

  // A session refused again at once ends there: no loop of logins.
  service.enqueue({200, test::hamqthError("Session does not exist or expired")});
  service.enqueue({200, test::hamqthSession("hq9")});
  service.enqueue({200, test::hamqthError("Session does not exist or expired")});
  // The queued replies are expired, a fresh session hq9, then expired again. The second refusal
  // comes back as a network failure with the service's text, after three more requests (8 to 11).
  EXPECT_EQ(hamqth.fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::network, "Session does not exist or expired"}}));
  EXPECT_EQ(service.requestCount(), 11u);
}

TEST_F(HamqthTest, RefusedCredentialsAreNotSentAgainAndMissingOnesNeverLeave) {
  HamQTH wrong = client("ham", "nope");
  const Result<Pairs> refused = Failure{Kind::loginFailed, "Wrong user name or password"};
  // Refused credentials give loginFailed from one login request; the second fetch returns the same
  // failure without asking again.
  EXPECT_EQ(wrong.fetch("OK2CQR", 5), refused);
  EXPECT_EQ(wrong.fetch("OK2CQR", 5), refused);
  EXPECT_EQ(service.requestCount(), 1u);

  // An empty user or password gives missingCredentials on a new client and sends nothing, so the
  // count stays 1.
  EXPECT_EQ(client("", "pw").fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::missingCredentials, {}}}));
  EXPECT_EQ(client("ham", "").fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::missingCredentials, {}}}));
  EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(HamqthTest, ServerTroubleIsANetworkFailureAndNotAVerdictOnTheAccount) {
  HamQTH hamqth = client();
  service.enqueue({503, "down"});
  // A 503 maps to network and a 429 to rateLimited, each named by code. The next fetch still
  // succeeds, so neither counts as a refused account.
  EXPECT_EQ(hamqth.fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::network, "HTTP 503"}}));
  service.enqueue({429, ""});
  EXPECT_EQ(hamqth.fetch("OK2CQR", 5), (Result<Pairs>{Failure{Kind::rateLimited, "HTTP 429"}}));
  EXPECT_TRUE(std::holds_alternative<Pairs>(hamqth.fetch("OK2CQR", 5)));
}

}  // namespace
}  // namespace vok
