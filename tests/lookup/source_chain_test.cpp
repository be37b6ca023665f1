/*
 * Tests SourceChain, which asks record sources in a fixed order (data service, HamQTH,
 * callook.info). It returns Found, holding the answering host and record, or Failed, holding the
 * first source's failure and a combined message. Fakes scripts each fake with exactly the replies
 * one outcome takes and builds the chain from the sources not marked off. Its asked() reports
 * which fakes saw a request. An injectable clock lets tests move time, showing that a source that
 * gave no answer is skipped for a minute. Short timeouts show that the fallbacks share one
 * deadline.
 */
#include "lookup/source_chain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "client/callook.h"
#include "client/hamqth.h"
#include "client/vok_api.h"
#include "core/service_host.h"
#include "support/fake_service.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::Dialect;
using test::FakeService;
using test::Reply;
using Kind = Failure::Kind;

// How a source answers in one case; "off": it is not in the chain.
enum class Answer { off, found, notFound, network, timeout, rateLimited, refused, missing, expired };

// Timeouts are in seconds, as fetch takes them.
constexpr double kTimeout = 5;
constexpr double kShortTimeout = 0.3;  // for the rows where a source holds its answer

// A success delayed 10 s, longer than either timeout, so the source counts as giving no answer.
Reply late(std::string body) {
  Reply reply{200, std::move(body)};
  reply.delay = 10s;
  return reply;
}

// The three fakes, each scripted with exactly the replies one fetch takes.
struct Fakes {
  FakeService data;
  FakeService hamqth{test::speaking(Dialect::hamqth)};
  FakeService callook{test::speaking(Dialect::callook)};

  // The data service and HamQTH log in before a query, while callook.info does not. Each outcome
  // therefore enqueues a login first only where one is needed.
  void script(FakeService& fake, Dialect dialect, Answer answer) {
    const bool ds = dialect == Dialect::dataService;
    const bool hq = dialect == Dialect::hamqth;
    const std::string login = ds ? test::loginAnswer("k1") : test::hamqthSession("s1");
    const std::string record = ds   ? test::recordAnswer({{"call", "W1XYZ"}, {"name", "Data"}}, "k1")
                               : hq ? test::hamqthRecord({{"callsign", "W1XYZ"}, {"adr_name", "Ham"}})
                                    : test::callookAnswer("VALID", {{"current.callsign", "W1XYZ"}, {"name", "Look"}});
    const std::string notFound = ds   ? test::errorAnswer("Not found: W1XYZ")
                                 : hq ? test::hamqthError("Callsign not found")
                                      : test::callookAnswer("INVALID");
    const bool logsIn = ds || hq;
    switch (answer) {
      case Answer::off:
      // A missing source is built with an empty password; the table rows show it is never asked.
      case Answer::missing:
        break;
      case Answer::found:
        if (logsIn) fake.enqueue({200, login});
        fake.enqueue({200, record});
        break;
      case Answer::notFound:
        if (logsIn) fake.enqueue({200, login});
        fake.enqueue({200, notFound});
        break;
      case Answer::network:
        fake.enqueue({503, "down"});
        break;
      case Answer::timeout:
        // Holds the first request a source makes: the login where there is one, otherwise the
        // record.
        fake.enqueue(late(logsIn ? login : record));
        break;
      case Answer::rateLimited:
        fake.enqueue({429, ""});
        break;
      case Answer::refused:
        fake.enqueue({200, ds ? test::errorAnswer("Username/password incorrect") : test::hamqthError("Wrong user name or password")});
        break;
      case Answer::expired:
        // Login, a session-expired error, a fresh login, then the record. A source that logs in
        // again after expiry still ends in found.
        fake.enqueue({200, login});
        fake.enqueue({200, ds ? test::errorAnswer("Session Timeout") : test::hamqthError("Session does not exist or expired")});
        fake.enqueue({200, login});
        fake.enqueue({200, record});
        break;
    }
  }

  // Scripts all three fakes and then builds the sources in fixed order, leaving out any marked
  // off. The same clock drives HamQTH and the chain.
  std::unique_ptr<SourceChain> chain(Answer ds, Answer hq, Answer cl, SteadyClock clock = steadyNow) {
    script(data, Dialect::dataService, ds);
    script(hamqth, Dialect::hamqth, hq);
    script(callook, Dialect::callook, cl);
    std::vector<std::unique_ptr<RecordSource>> sources;
    if (ds != Answer::off) {
      sources.push_back(std::make_unique<VOKAPI>("user", ds == Answer::missing ? "" : "pw", data.baseUrl()));
    }
    if (hq != Answer::off) {
      sources.push_back(std::make_unique<HamQTH>("ham", hq == Answer::missing ? "" : "pw", hamqth.baseUrl(), clock));
    }
    if (cl != Answer::off) sources.push_back(std::make_unique<Callook>(callook.baseUrl()));
    return std::make_unique<SourceChain>(std::move(sources), clock);
  }

  // One letter per fake that saw a request, and '-' otherwise; for example "-HC".
  std::string asked() const {
    return std::string(data.requestCount() ? "D" : "-") + (hamqth.requestCount() ? "H" : "-") +
           (callook.requestCount() ? "C" : "-");
  }
};

struct ChainCase {
  Answer ds, hq, cl;
  const char* asked;                // which fakes saw a request: D, H, C
  std::string_view host;            // the answering source; empty: none answered
  std::optional<Kind> failure;      // the first source's failure
  const char* message;              // the combined message, "" for none
};

TEST(SourceChain, AsksInOrderUntilARecordAndNamesEachReasonWhenNoneHasOne) {
  using A = Answer;
  // The failure kind is always the first asked source's, even when later ones failed otherwise.
  // The message joins each source's reason with "; ". The last row's single source leaves the
  // message empty.
  const ChainCase cases[] = {
      {A::found, A::found, A::found, "D--", liveSourceName, {}, ""},
      {A::notFound, A::found, A::found, "DH-", kHamqthHost, {}, ""},
      {A::network, A::notFound, A::found, "DHC", kCallookHost, {}, ""},
      {A::rateLimited, A::found, A::off, "DH-", kHamqthHost, {}, ""},
      {A::refused, A::found, A::off, "DH-", kHamqthHost, {}, ""},
      {A::missing, A::found, A::off, "-H-", kHamqthHost, {}, ""},
      {A::expired, A::found, A::off, "D--", liveSourceName, {}, ""},
      {A::off, A::expired, A::found, "-H-", kHamqthHost, {}, ""},
      {A::off, A::refused, A::found, "-HC", kCallookHost, {}, ""},
      {A::off, A::missing, A::found, "--C", kCallookHost, {}, ""},
      {A::timeout, A::found, A::off, "DH-", kHamqthHost, {}, ""},
      {A::notFound, A::notFound, A::off, "DH-", {}, Kind::notFound, "not found at the data service; HamQTH: not found"},
      {A::rateLimited, A::network, A::notFound, "DHC", {}, Kind::rateLimited,
       "rate limited at the data service; HamQTH: HTTP 503; callook.info: not found"},
      {A::off, A::refused, A::rateLimited, "-HC", {}, Kind::loginFailed,
       "HamQTH: credentials refused; callook.info: rate limited"},
      // One source keeps its own message, as before there were others.
      {A::notFound, A::off, A::off, "D--", {}, Kind::notFound, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ChainCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    Fakes fakes;
    auto chain = fakes.chain(c.ds, c.hq, c.cl);
    // The short timeout is used only in rows where a source holds its answer, so those rows end
    // quickly.
    const bool holds = c.ds == Answer::timeout || c.hq == Answer::timeout || c.cl == Answer::timeout;
    const auto result = chain->fetch("W1XYZ", holds ? kShortTimeout : kTimeout);
    EXPECT_EQ(fakes.asked(), c.asked);
    if (!c.host.empty()) {
      ASSERT_TRUE(std::holds_alternative<SourceChain::Found>(result));
      EXPECT_EQ(std::get<SourceChain::Found>(result).host, c.host);
      // The first pair of each record holds the callsign, whichever dialect answered.
      EXPECT_EQ(std::get<SourceChain::Found>(result).record[0].second, "W1XYZ");
    } else {
      ASSERT_TRUE(std::holds_alternative<SourceChain::Failed>(result));
      const auto& failed = std::get<SourceChain::Failed>(result);
      EXPECT_EQ(failed.first.kind, c.failure);
      EXPECT_EQ(failed.message.value_or(""), c.message);
    }
  }
}

TEST(SourceChain, ADeadSourceSitsOutAMinuteWhileAnotherCanBeAsked) {
  Fakes fakes;
  // The clock starts at zero and moves only when the test advances it.
  auto now = std::chrono::steady_clock::time_point{};
  fakes.hamqth.addAccount("ham", "pw");
  fakes.hamqth.addRecord("OK2CQR", {{"callsign", "OK2CQR"}});
  // The data service is scripted for a single 503, so any later request to it finds no scripted
  // reply.
  fakes.script(fakes.data, Dialect::dataService, Answer::network);
  std::vector<std::unique_ptr<RecordSource>> sources;
  sources.push_back(std::make_unique<VOKAPI>("user", "pw", fakes.data.baseUrl()));
  sources.push_back(std::make_unique<HamQTH>("ham", "pw", fakes.hamqth.baseUrl(), [&] { return now; }));
  auto chain = std::make_unique<SourceChain>(std::move(sources), [&] { return now; });

  // The data service fails and HamQTH answers, starting the data service's one-minute skip.
  EXPECT_TRUE(std::holds_alternative<SourceChain::Found>(chain->fetch("OK2CQR", kTimeout)));
  EXPECT_EQ(fakes.data.requestCount(), 1u);
  // Still inside the minute: the data service is skipped, for a hit and for a miss alike.
  now += 59s;
  EXPECT_TRUE(std::holds_alternative<SourceChain::Found>(chain->fetch("OK2CQR", kTimeout)));
  auto missing = chain->fetch("N0NE", kTimeout);
  EXPECT_EQ(fakes.data.requestCount(), 1u);  // skipped twice
  EXPECT_EQ(std::get<SourceChain::Failed>(missing).message,
            "skipped, no answer within the last minute at the data service; HamQTH: not found");
  // The skipped source still reports its earlier network failure as the first failure.
  EXPECT_EQ(std::get<SourceChain::Failed>(missing).first.kind, Kind::network);

  now += 1s;  // the minute is over: asked again (the fake now simulates a service without this account)
  chain->fetch("OK2CQR", kTimeout);
  EXPECT_EQ(fakes.data.requestCount(), 2u);
}

// Each source is left dead by the first fetch. None is skipped on the second, because skipping all
// of them would leave nothing to ask: HamQTH is asked again and callook.info answers.
TEST(SourceChain, WithEverySourceDeadEachIsAskedAsUsual) {
  Fakes fakes;
  auto now = std::chrono::steady_clock::time_point{};
  auto chain = fakes.chain(Answer::off, Answer::network, Answer::network, [&] { return now; });
  chain->fetch("W1XYZ", kTimeout);
  EXPECT_EQ(fakes.asked(), "-HC");
  fakes.script(fakes.hamqth, Dialect::hamqth, Answer::network);
  fakes.script(fakes.callook, Dialect::callook, Answer::found);
  const auto result = chain->fetch("W1XYZ", kTimeout);
  EXPECT_EQ(fakes.hamqth.requestCount(), 2u);
  ASSERT_TRUE(std::holds_alternative<SourceChain::Found>(result));
  EXPECT_EQ(std::get<SourceChain::Found>(result).host, kCallookHost);
}

// A primary that gave no answer leaves the rest one timeout between them, counted from its
// failure: here HamQTH holds its answer past it, and callook.info is then not asked at all.
TEST(SourceChain, FallbacksShareOneTimeoutAfterThePrimaryGaveNoAnswer) {
  Fakes fakes;
  // The data service gives no answer within 0.3 s. HamQTH holds past the remaining shared time,
  // which leaves none for callook.info.
  auto chain = fakes.chain(Answer::timeout, Answer::timeout, Answer::found);
  const auto result = chain->fetch("W1XYZ", kShortTimeout);
  EXPECT_EQ(fakes.asked(), "DH-");
  ASSERT_TRUE(std::holds_alternative<SourceChain::Failed>(result));
  const std::string message = std::get<SourceChain::Failed>(result).message.value_or("");
  EXPECT_TRUE(message.ends_with("; callook.info: timeout")) << message;
}

}  // namespace
}  // namespace vok
