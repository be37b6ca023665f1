/*
 * Looks up United States calls at callook.info. It takes the base URL from the environment or the
 * default, GETs "<base>/<CALL>/json" through HttpClient, and reads the JSON answer with
 * readCallook.
 */
#include "client/callook.h"
#include "plain/plain_text.h"

#include <cstdlib>

#include "client/callook_answer.h"
#include "client/http_client.h"
#include "client/query.h"

namespace vok {

std::string callookUrl() { return plain::environmentOr("VOK_CALLOOK_URL", kCallookUrl); }

Callook::Callook(std::string baseUrl, std::string caFile)
    : baseUrl_(std::move(baseUrl)), http_(std::make_unique<HttpClient>(std::move(caFile))) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

Callook::~Callook() = default;

void Callook::cancelWhen(const std::atomic<bool>& cancel) { http_->cancelWhen(cancel); }

Result<Pairs> Callook::fetch(const std::string& callsign, double timeout) {
  if (!isUsCall(callsign)) return Failure{Failure::Kind::notFound, "not a US call"};
  Result<std::string> body = http_->get(baseUrl_ + "/" + percentEncode(callsign) + "/json", timeout);
  if (auto* failure = std::get_if<Failure>(&body)) return *failure;
  return readCallook(std::get<std::string>(body));
}

}  // namespace vok
