/*
 * Drives VOKAPI against a FakeService on localhost to check which HTTP requests each call sends
 * and how answers and failures come back. fetch logs in first when no session key is held, then
 * looks up. A lookup failing with loginFailed leads to one re-login and one more lookup, while any
 * other failure leaves the key in place. The fixture registers account ham/pw and one record, and
 * enqueued replies are served before the service's own answers. This lets tests script expired
 * sessions, HTTP errors and silence, then read back request and login counts.
 */
#include "client/vok_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "client/query.h"
#include "support/fake_service.h"
#include "support/self_signed_cert.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::Reply;
using Kind = Failure::Kind;

// Four distinct, non-empty pairs, so the record comes back exactly as stored.
const Pairs kRecord = {{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"}, {"grid", "EM29"}};

class VOKAPITest : public ::testing::Test {
 protected:
  VOKAPITest() {
    service.addAccount("ham", "pw");
    service.addRecord("N0CALL", kRecord);
  }
  // The defaults match the fixture's account. Tests pass nullopt or empty strings to reach the
  // missing-credentials path.
  VOKAPI client(std::optional<std::string> user = "ham", std::optional<std::string> password = "pw") {
    return VOKAPI(std::move(user), std::move(password), service.baseUrl());
  }
  // Counts login requests among everything the service has seen, which separates re-logins from
  // lookups.
  std::size_t logins() const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.isLogin();
    return n;
  }

  FakeService service;
};

// Records a test failure when r is not a Failure. It then returns a parse Failure with empty text,
// so the caller's comparison fails too instead of std::get throwing.
Failure failureOf(const Result<Pairs>& r) {
  EXPECT_TRUE(std::holds_alternative<Failure>(r));
  return std::holds_alternative<Failure>(r) ? std::get<Failure>(r) : Failure{Kind::parse, {}};
}

Pairs pairsOf(const Result<Pairs>& r) {
  // The streamed text is built only when the expectation fails, so failureOf is reached only for a
  // Failure and shows why no record came back.
  EXPECT_TRUE(std::holds_alternative<Pairs>(r)) << failureOf(r).text;
  return std::holds_alternative<Pairs>(r) ? std::get<Pairs>(r) : Pairs{};
}

TEST_F(VOKAPITest, RequestShapes) {
  // The credentials contain a space, @, /, ;, =, & and a UTF-8 byte pair. The login query shows
  // each of them escaped, while params show them decoded back by the service.
  service.addAccount("first last@example.org", "p/w \xC3\xA9;=&");
  VOKAPI api = client("first last@example.org", "p/w \xC3\xA9;=&");
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);

  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query,
            "username=first%20last%40example.org;password=p%2Fw%20%C3%A9%3B%3D%26;agent=vok-macos-1.0");
  EXPECT_EQ(seen[0].params, (Pairs{{"username", "first last@example.org"},
                                   {"password", "p/w \xC3\xA9;=&"},
                                   {"agent", "vok-macos-1.0"}}));
  // The lookup sends the key from the login, the fake's first one, instead of the credentials.
  EXPECT_EQ(seen[1].query, "s=key1;callsign=N0CALL");
  for (const auto& r : seen) {
    EXPECT_EQ(r.path, "/xml/current/");
    EXPECT_EQ(r.userAgent, "vok-macos-1.0");
  }
  // An equal client port means the HTTP connection was reused rather than reopened.
  EXPECT_EQ(seen[0].clientPort, seen[1].clientPort);  // login and lookup share a connection
}

TEST_F(VOKAPITest, RequestCountsPerFetch) {
  VOKAPI api = client();
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);  // login + lookup
  EXPECT_EQ(api.sessionKey(), "key1");
  EXPECT_EQ(service.requestCount(), 2u);

  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);  // the session holds: lookup only
  EXPECT_EQ(service.requestCount(), 3u);

  // After expiry the first lookup is rejected, which causes one login and a repeated lookup. That
  // gives 3 + 3 = 6 requests, and the fake hands out key2.
  service.expireSessions();  // lookup, re-login, lookup
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);
  EXPECT_EQ(api.sessionKey(), "key2");
  EXPECT_EQ(service.requestCount(), 6u);
  EXPECT_EQ(logins(), 2u);
}

// Both lookups report a session timeout. fetch stops after one re-login and returns the second
// lookup's failure with that lookup's text.
TEST_F(VOKAPITest, ReloginHappensOnceOnly) {
  service.enqueue(Reply(200, test::loginAnswer("k1")));
  service.enqueue(Reply(200, test::errorAnswer("Session Timeout")));
  service.enqueue(Reply(200, test::loginAnswer("k2")));
  service.enqueue(Reply(200, test::errorAnswer("SESSION TIMEOUT")));
  VOKAPI api = client();
  EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::loginFailed, "SESSION TIMEOUT"}));
  EXPECT_EQ(service.requestCount(), 4u);
  EXPECT_EQ(logins(), 2u);
  EXPECT_EQ(api.sessionKey(), "k2");  // the key the second login brought
}

// Any loginFailed kind counts, not only session wording. The queue runs out after two replies, so
// the fake answers the re-login and the second lookup normally.
TEST_F(VOKAPITest, AnyLoginFailedFromALookupTriggersTheRelogin) {
  service.enqueue(Reply(200, test::loginAnswer("k1")));
  service.enqueue(Reply(200, test::errorAnswer("Subscription required")));
  VOKAPI api = client();
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);  // the simulated service answers the rest
  EXPECT_EQ(service.requestCount(), 4u);
}

// After a normal login, the lookup is rejected and the re-login fails, making three requests. The
// fetch ends with no key, whereas a failed login on its own keeps the earlier one. The next fetch
// therefore starts with a login, the third in this test.
TEST_F(VOKAPITest, FailedReloginEndsFetchWithTheLoginsFailure) {
  VOKAPI api = client();
  ASSERT_FALSE(api.login(10).has_value());
  service.enqueue(Reply(200, test::errorAnswer("Invalid session key")));
  service.enqueue(Reply(200, test::errorAnswer("Username/password incorrect")));
  EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::loginFailed, "Username/password incorrect"}));
  EXPECT_EQ(service.requestCount(), 3u);
  EXPECT_FALSE(api.sessionKey().has_value());

  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);  // starts with a login
  EXPECT_EQ(logins(), 3u);
}

TEST_F(VOKAPITest, ReloginThatTimesOutIsANetworkFailure) {
  VOKAPI api = client();
  ASSERT_FALSE(api.login(10).has_value());
  service.enqueue(Reply(200, test::errorAnswer("Session Timeout")));
  // A reply that never comes forces the re-login to hit fetch's short timeout. That surfaces as a
  // network failure, not loginFailed.
  Reply silent;
  silent.never = true;
  service.enqueue(silent);
  Failure f = failureOf(api.fetch("N0CALL", 1));
  EXPECT_EQ(f.kind, Kind::network) << f.text;
  EXPECT_EQ(service.requestCount(), 3u);
}

// A 429, a 500 and a non-session error each end one fetch, but none causes a re-login: one login
// plus five lookups makes six requests, and key1 survives. Status errors carry "HTTP <code>" as
// their text.
TEST_F(VOKAPITest, OtherFailuresKeepTheSession) {
  VOKAPI api = client();
  ASSERT_FALSE(api.login(10).has_value());
  service.enqueue(Reply(429));
  service.enqueue(Reply(500, "oops"));
  service.enqueue(Reply(200, test::errorAnswer("Database offline")));
  EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::rateLimited, "HTTP 429"}));
  EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::network, "HTTP 500"}));
  EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::network, "Database offline"}));
  EXPECT_EQ(failureOf(api.fetch("Q0NONE", 10)), (Failure{Kind::notFound, ""}));
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);
  EXPECT_EQ(api.sessionKey(), "key1");
  EXPECT_EQ(service.requestCount(), 6u);
  EXPECT_EQ(logins(), 1u);
}

// Bodies that are not a service answer, such as empty or plain text, come out as notFound, as does
// an error made only of spaces. Record answers are condensed the same way as buildRecord's table.
TEST_F(VOKAPITest, LookupAnswers) {
  struct Case {
    std::string body;
    Result<Pairs> expected;
  } cases[] = {
      {"", Failure{Kind::notFound, ""}},
      {"Service unavailable", Failure{Kind::notFound, ""}},
      {test::errorAnswer("Not found: N0CALL"), Failure{Kind::notFound, ""}},
      {test::errorAnswer("   "), Failure{Kind::notFound, ""}},
      {test::recordAnswer({{"A", "1"}, {"B", ""}, {"A", "2"}, {"C", "3"}}, "key1"), Pairs{{"A", "2"}, {"C", "3"}}},
      {test::recordAnswer({{"A", ""}}, "key1"), Pairs{}},
  };
  VOKAPI api = client();
  ASSERT_FALSE(api.login(10).has_value());
  for (const auto& c : cases) {
    // lookup sends one request with the key already held, so each scripted reply answers exactly
    // one case.
    service.enqueue(Reply(200, c.body));
    EXPECT_EQ(api.lookup("N0CALL", 10), c.expected) << c.body;
  }
}

// A missing or empty username or password fails without any request, from both fetch and login.
TEST_F(VOKAPITest, MissingCredentialsSendNothing) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, "pw"}, {"", "pw"}, {"ham", std::nullopt}, {"ham", ""}, {std::nullopt, std::nullopt}};
  for (const auto& [user, password] : cases) {
    VOKAPI api = client(user, password);
    EXPECT_EQ(failureOf(api.fetch("N0CALL", 10)), (Failure{Kind::missingCredentials, ""}));
    EXPECT_EQ(api.login(10), (Failure{Kind::missingCredentials, ""}));
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(VOKAPITest, LookupWithoutSessionSendsNothing) {
  VOKAPI api = client();
  // lookup needs a key from an earlier login; without one it fails locally with "no session".
  EXPECT_EQ(failureOf(api.lookup("N0CALL", 10)), (Failure{Kind::loginFailed, "no session"}));
  EXPECT_EQ(service.requestCount(), 0u);
}

// A blank key with an error reports that error's text. No key and no error, or a body that is not
// the service's XML, reports "login failed", and an empty Error element gives empty text. A
// non-200 status decides the failure whatever the body holds.
TEST_F(VOKAPITest, LoginAnswers) {
  struct Case {
    Reply reply;
    std::optional<Failure> failure;
  } cases[] = {
      {Reply(200, test::loginAnswer("  key-9\n")), std::nullopt},
      {Reply(200, test::errorAnswer("Username/password incorrect")),
       Failure{Kind::loginFailed, "Username/password incorrect"}},
      {Reply(200, "<VOKDatabase><Session><Key> \n </Key><Error>Try later</Error></Session></VOKDatabase>"),
       Failure{Kind::loginFailed, "Try later"}},
      {Reply(200, "<VOKDatabase><Session><Key></Key></Session></VOKDatabase>"),
       Failure{Kind::loginFailed, "login failed"}},
      {Reply(200, "<VOKDatabase><Session><Error></Error></Session></VOKDatabase>"), Failure{Kind::loginFailed, ""}},
      {Reply(200, ""), Failure{Kind::loginFailed, "login failed"}},
      {Reply(200, "Welcome!"), Failure{Kind::loginFailed, "login failed"}},
      {Reply(429, test::loginAnswer("k")), Failure{Kind::rateLimited, "HTTP 429"}},
      {Reply(500, test::loginAnswer("k")), Failure{Kind::network, "HTTP 500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    // A fresh client per case, so a key can only come from that case's reply; the key text is
    // trimmed, turning "  key-9\n" into key-9.
    VOKAPI api = client();
    service.enqueue(c.reply);
    EXPECT_EQ(api.login(10), c.failure);
    EXPECT_EQ(api.sessionKey(), c.failure ? std::nullopt : std::optional<std::string>("key-9"));
  }
}

TEST_F(VOKAPITest, FailedLoginKeepsTheEarlierKey) {
  VOKAPI api = client();
  ASSERT_FALSE(api.login(10).has_value());
  service.enqueue(Reply(200, test::errorAnswer("Busy")));
  EXPECT_EQ(api.login(10), (Failure{Kind::loginFailed, "Busy"}));
  EXPECT_EQ(api.sessionKey(), "key1");
}

// Tries an untrusted certificate, an HTTP 500, silence, a wrong password, a closed port, an
// unresolvable name and a malformed URL. No failure text may contain the password, raw or
// percent-encoded, or even its first part.
TEST(VOKAPIPassword, NeverAppearsInAFailure) {
  const std::string password = "S3cret pw/\xC3\xA9";
  const std::string encoded = percentEncode(password);
  auto check = [&](const std::optional<Failure>& f) {
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->text.find(password), std::string::npos) << f->text;
    EXPECT_EQ(f->text.find(encoded), std::string::npos) << f->text;
    EXPECT_EQ(f->text.find("S3cret"), std::string::npos) << f->text;
  };
  test::SelfSignedCert cert;
  test::FakeServiceOptions tls;
  tls.tls = test::TlsFiles{cert.certFile(), cert.keyFile()};
  FakeService secure(tls);  // not trusted by the client below
  FakeService plain;
  plain.addAccount("ham", "other");
  plain.enqueue(Reply(500));
  Reply silent;
  silent.never = true;
  plain.enqueue(silent);
  int closedPort = 0;
  { closedPort = FakeService().port(); }

  // The three plain URLs use the queue in order: HTTP 500, then silence, then the fake's own
  // answer to a password that does not match "other".
  const std::string urls[] = {secure.baseUrl(), plain.baseUrl(), plain.baseUrl(), plain.baseUrl(),
                              "http://127.0.0.1:" + std::to_string(closedPort) + "/xml/current/",
                              "http://unresolvable.invalid/xml/current/", "http://bad host/"};
  for (const auto& url : urls) {
    VOKAPI api("ham", password, url);
    check(api.login(1));
  }
}

// The test certificate is passed as the trusted one. Three requests over two fetches all come from
// one client port, so the TLS connection is kept across fetches too.
TEST(VOKAPIHttps, SharesOneTlsConnectionFromLoginToLookup) {
  test::SelfSignedCert cert;
  test::FakeServiceOptions options;
  options.tls = test::TlsFiles{cert.certFile(), cert.keyFile()};
  FakeService service(options);
  service.addAccount("ham", "pw");
  service.addRecord("N0CALL", kRecord);
  VOKAPI api("ham", "pw", service.baseUrl(), cert.certFile());
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);
  EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].clientPort, seen[1].clientPort);
  EXPECT_EQ(seen[1].clientPort, seen[2].clientPort);
}

// An unset or empty variable leaves the built-in URL in use, while a non-empty value replaces it,
// including for a VOKAPI built without a URL. The previous value is restored at the end so later
// tests see the same environment.
TEST(ServiceBaseUrl, EnvironmentReplacesTheBuiltInUrl) {
  const char* saved = std::getenv("VOK_SERVICE_URL");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;

  unsetenv("VOK_SERVICE_URL");
  EXPECT_EQ(serviceBaseUrl(), "https://xml.vok.radio/xml/current/");
  setenv("VOK_SERVICE_URL", "", 1);
  EXPECT_EQ(serviceBaseUrl(), "https://xml.vok.radio/xml/current/");

  {
    FakeService service;
    service.addAccount("ham", "pw");
    service.addRecord("N0CALL", kRecord);
    setenv("VOK_SERVICE_URL", service.baseUrl().c_str(), 1);
    EXPECT_EQ(serviceBaseUrl(), service.baseUrl());
    VOKAPI api("ham", "pw");
    EXPECT_EQ(pairsOf(api.fetch("N0CALL", 10)), kRecord);
  }

  if (restore) {
    setenv("VOK_SERVICE_URL", restore->c_str(), 1);
  } else {
    unsetenv("VOK_SERVICE_URL");
  }
}

}  // namespace
}  // namespace vok
