/*
 * Performs one bounded HTTP GET with libcurl and returns the body only on a final status of 200.
 * onWrite collects the body and aborts the transfer once it would pass 1 MiB; onProgress aborts it
 * once the caller's cancel flag is set.
 */
#include "update/manifest_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace vok::update {

namespace {

constexpr std::size_t kMaxBody = std::size_t{1} << 20;
constexpr long kMaxRedirects = 5;

struct Body {
  std::string text;
  bool tooLarge = false;
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  // Written as a subtraction so that size plus n cannot overflow; text.size() never exceeds
  // kMaxBody, so the difference cannot wrap.
  if (n > kMaxBody - body->text.size()) {
    body->tooLarge = true;
    // Returning fewer bytes than were given makes curl end the transfer with a write error.
    return 0;
  }
  try {
    body->text.append(data, n);
    return n;
  } catch (...) {
    return 0;
  }
}

// Called at least about once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

}  // namespace

std::optional<std::string> fetchManifest(const std::string& url, double timeoutSeconds,
                                         const std::atomic<bool>* cancel) {
  // The function-local static runs curl_global_init once, on the first call, and a failure is
  // remembered for every later call.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised || url.find('\0') != std::string::npos) return std::nullopt;
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  const std::unique_ptr<CURL, Cleanup> handle(curl_easy_init());
  CURL* c = handle.get();
  if (c == nullptr) return std::nullopt;
  // At least 1 ms: curl reads 0 as no limit.
  const double bounded = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.001, 3600.0) : 3600.0;
  Body body;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // off the main thread: no alarm() for DNS
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(bounded * 1000.0)));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request may start on http, but every redirect must land on https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // This refuses bodies announced as too large up front; onWrite stops those that grow past the
  // limit without announcing it.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
  if (curl_easy_perform(c) != CURLE_OK || body.tooLarge) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::nullopt;
  return std::move(body.text);
}

}  // namespace vok::update
