/*
 * Talks to the data service through one HttpClient. fetch logs in when no session key is held and
 * looks the callsign up. On a loginFailed answer it drops the key, logs in once more and retries.
 * The session key is the only state kept between calls: login sets it, lookup reads it, and both
 * parse the answer with XMLDelegate.
 */
#include "client/vok_api.h"
#include "plain/plain_text.h"

#include <cstdlib>

#include "client/http_client.h"
#include "client/lookup_answer.h"
#include "client/query.h"
#include "client/xml_reader.h"
#include "core/service_host.h"

namespace vok {

std::string serviceBaseUrl() { return plain::environmentOr("VOK_SERVICE_URL", kServiceBaseUrl); }

VOKAPI::VOKAPI(std::optional<std::string> username, std::optional<std::string> password)
    : VOKAPI(std::move(username), std::move(password), serviceBaseUrl()) {}

VOKAPI::VOKAPI(std::optional<std::string> username, std::optional<std::string> password,
               std::string baseUrl, std::string caFile)
    : username_(std::move(username)),
      password_(std::move(password)),
      baseUrl_(std::move(baseUrl)),
      http_(std::make_unique<HttpClient>(std::move(caFile))) {}

VOKAPI::~VOKAPI() = default;

std::string VOKAPI::host() const { return std::string(liveSourceName); }

void VOKAPI::cancelWhen(const std::atomic<bool>& cancel) { http_->cancelWhen(cancel); }

std::optional<Failure> VOKAPI::login(double timeout) {
  // No request is sent unless both the username and the password are present and non-empty.
  if (!username_ || username_->empty() || !password_ || password_->empty()) {
    return Failure{Failure::Kind::missingCredentials, {}};
  }
  // The password travels in the query; HttpClient::get keeps any part of the query out of its
  // error texts.
  std::string url = baseUrl_ + "?" +
                    buildQuery({{"username", *username_}, {"password", *password_}, {"agent", kAgent}});
  Result<std::string> body = http_->get(url, timeout);
  if (auto* failure = std::get_if<Failure>(&body)) return *failure;

  XMLDelegate answer;
  answer.parse(std::get<std::string>(body));
  // An empty Key counts as no session; the failure text is the service's Error, or "login failed"
  // when it sent none.
  if (answer.sessionKey && !answer.sessionKey->empty()) {
    sessionKey_ = std::move(answer.sessionKey);
    return std::nullopt;
  }
  return Failure{Failure::Kind::loginFailed, answer.sessionError.value_or("login failed")};
}

Result<Pairs> VOKAPI::lookup(const std::string& callsign, double timeout) {
  // Only reached without a key when lookup is called directly, since fetch logs in first.
  if (!sessionKey_) return Failure{Failure::Kind::loginFailed, "no session"};
  std::string url = baseUrl_ + "?" + buildQuery({{"s", *sessionKey_}, {"callsign", callsign}});
  Result<std::string> body = http_->get(url, timeout);
  if (auto* failure = std::get_if<Failure>(&body)) return *failure;

  XMLDelegate answer;
  answer.parse(std::get<std::string>(body));
  return classifyLookup(answer);
}

Result<Pairs> VOKAPI::fetch(const std::string& callsign, double timeout) {
  if (!sessionKey_) {
    if (auto failure = login(timeout)) return *failure;
  }
  Result<Pairs> result = lookup(callsign, timeout);
  auto* failure = std::get_if<Failure>(&result);
  // Any other failure, including notFound and network, ends fetch at once.
  if (failure == nullptr || failure->kind != Failure::Kind::loginFailed) return result;

  // The session is gone: one fresh login, one more try.
  sessionKey_.reset();
  if (auto loginFailure = login(timeout)) return *loginFailure;
  return lookup(callsign, timeout);
}

}  // namespace vok
