/*
 * Fetches records from HamQTH by session. fetch logs in with the user name and password when there
 * is no session or it has reached kSessionAge, then looks the call up with the session id. A
 * password refusal is kept in refused_ and returned on every later fetch without asking again. A
 * loginFailed answer to a lookup earns one fresh login and one retry.
 */
#include "client/hamqth.h"
#include "plain/plain_text.h"

#include <cstdlib>

#include "client/hamqth_answer.h"
#include "client/http_client.h"
#include "client/query.h"
#include "core/text.h"

namespace vok {

std::string hamqthUrl() { return plain::environmentOr("VOK_HAMQTH_URL", kHamqthUrl); }

HamQTH::HamQTH(std::string username, std::string password, std::string url, SteadyClock clock,
               std::string caFile)
    : username_(std::move(username)),
      password_(std::move(password)),
      url_(std::move(url)),
      clock_(std::move(clock)),
      http_(std::make_unique<HttpClient>(std::move(caFile))) {}

HamQTH::~HamQTH() = default;

void HamQTH::cancelWhen(const std::atomic<bool>& cancel) { http_->cancelWhen(cancel); }

std::optional<Failure> HamQTH::login(double timeout) {
  // The old session is dropped first, so a failed login leaves none and the next fetch logs in
  // again.
  session_.reset();
  const std::string url = url_ + "?" + buildQuery({{"u", username_}, {"p", password_}}, '&');
  Result<std::string> body = http_->get(url, timeout);
  if (auto* failure = std::get_if<Failure>(&body)) return *failure;
  HamqthAnswer answer = readHamqth(std::get<std::string>(body));
  if (answer.sessionId && !answer.sessionId->empty()) {
    session_ = std::move(answer.sessionId);
    sessionSince_ = clock_();
    return std::nullopt;
  }
  // Only an error naming a password counts as refused credentials, matched case-insensitively;
  // other errors stay network failures and are not remembered.
  if (answer.error && toLowerFull(*answer.error).find("password") != std::string::npos) {
    refused_ = Failure{Failure::Kind::loginFailed, *answer.error};
    return refused_;
  }
  if (answer.error) return Failure{Failure::Kind::network, *answer.error};
  // Neither an id nor an error: a broken answer, not a verdict on the credentials.
  return Failure{Failure::Kind::network, "no session id in HamQTH's answer"};
}

Result<Pairs> HamQTH::lookup(const std::string& callsign, double timeout) {
  // session_ is set here because fetch only calls lookup after a login that succeeded or with a
  // live session.
  const std::string url =
      url_ + "?" + buildQuery({{"id", *session_}, {"callsign", callsign}, {"prg", "VOK"}}, '&');
  Result<std::string> body = http_->get(url, timeout);
  if (auto* failure = std::get_if<Failure>(&body)) return *failure;
  return hamqthLookupResult(readHamqth(std::get<std::string>(body)));
}

Result<Pairs> HamQTH::fetch(const std::string& callsign, double timeout) {
  if (username_.empty() || password_.empty()) return Failure{Failure::Kind::missingCredentials, {}};
  if (refused_) return *refused_;
  if (!session_ || clock_() - sessionSince_ >= kSessionAge) {
    if (auto failure = login(timeout)) return *failure;
  }
  Result<Pairs> result = lookup(callsign, timeout);
  const auto* failure = std::get_if<Failure>(&result);
  if (failure == nullptr || failure->kind != Failure::Kind::loginFailed) return result;

  // The session ended early: one new login, one more try.
  if (auto loginFailure = login(timeout)) return *loginFailure;
  result = lookup(callsign, timeout);
  failure = std::get_if<Failure>(&result);
  if (failure != nullptr && failure->kind == Failure::Kind::loginFailed) {
    // Dropping the session makes the next fetch log in afresh instead of reusing one just refused.
    session_.reset();
    return Failure{Failure::Kind::network, failure->text};  // a fresh session refused at once
  }
  return result;
}

}  // namespace vok
