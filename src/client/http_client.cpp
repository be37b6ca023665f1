#include "client/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/query.h"
#include "core/service_host.h"

namespace vok {

namespace {

using Clock = std::chrono::steady_clock;

// The longest per-request timeout honoured; larger values (inf, 1e308) are capped.
constexpr double kMaxTimeoutSeconds = 24.0 * 3600.0;
// The whole call ends this long after the caller's timeout, whatever curl does.
constexpr long kGraceMs = 5000;
constexpr long kMaxRedirects = 16;

// Whole milliseconds, at least 1 for any positive timeout (curl reads 0 as "no limit");
// 0 for zero, negative and NaN. Clamped before converting, so no value is out of range.
long timeoutMs(double timeout) {
  if (!(timeout > 0)) return 0;
  timeout = std::min(timeout, kMaxTimeoutSeconds);
  return std::max(1L, static_cast<long>(std::ceil(timeout * 1000.0)));
}

struct Transfer {
  std::string body;
  Clock::time_point deadline;
  const std::atomic<bool>* cancel = nullptr;
  bool expired = false;
  bool tooLarge = false;
  bool cancelled = false;
};

bool cancelSet(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Returning less than it was given makes curl end the transfer with a write error.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > HttpClient::kMaxBody - t->body.size()) {
    t->tooLarge = true;
    return 0;
  }
  try {
    t->body.append(data, n);
    return n;
  } catch (...) {
    return 0;
  }
}

// Called at least about once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (cancelSet(t->cancel)) {
    t->cancelled = true;
    return 1;
  }
  if (Clock::now() < t->deadline) return 0;
  t->expired = true;
  return 1;
}

bool parsable(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(u);
  return rc == CURLUE_OK;
}

// True when text repeats the URL's query or any of its values, raw or decoded: such a
// text could carry a password and must not become an error text.
bool mentionsQuery(std::string_view text, std::string_view url) {
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  if (query.empty()) return false;
  if (text.find(query) != std::string_view::npos) return true;
  while (!query.empty()) {
    std::size_t end = query.find_first_of(";&");
    std::string_view part = query.substr(0, end);
    std::size_t eq = part.find('=');
    std::string_view value = eq == std::string_view::npos ? part : part.substr(eq + 1);
    if (!value.empty() && (text.find(value) != std::string_view::npos ||
                           text.find(percentDecode(value)) != std::string_view::npos)) {
      return true;
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

Failure network(std::string text) { return {Failure::Kind::network, std::move(text)}; }

}  // namespace

struct HttpClient::Handle {
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, Cleanup> curl;
  char error[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(std::string caFile) : handle_(std::make_unique<Handle>()), caFile_(std::move(caFile)) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return;
  handle_->curl.reset(curl_easy_init());
  CURL* c = handle_->curl.get();
  if (c == nullptr) return;
  static const std::string agent(kAgent);
  // The client runs off the main thread: curl must not use signals (nor alarm() for DNS).
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
  // A body announced as too large fails before any of it is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
}

HttpClient::~HttpClient() = default;

Result<std::string> HttpClient::get(const std::string& url, double timeout) {
  if (!parsable(url)) return network("bad url");
  CURL* c = handle_->curl.get();
  if (c == nullptr) return network(curl_easy_strerror(CURLE_FAILED_INIT));
  if (cancelSet(cancel_)) return network("cancelled");

  long ms = timeoutMs(timeout);
  Transfer transfer;
  transfer.cancel = cancel_;
  transfer.deadline = Clock::now() + std::chrono::milliseconds(ms + kGraceMs);
  handle_->error[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The caller's timeout bounds the whole transfer; with none, the grace period does.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : kGraceMs);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);

  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled) return network("cancelled");
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.expired) return network("timeout");
    if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return network("response too large");
    std::string detail = handle_->error;
    if (detail.empty() || mentionsQuery(detail, url)) detail = curl_easy_strerror(rc);
    return network(detail);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 429) return Failure{Failure::Kind::rateLimited, "HTTP 429"};
  if (status >= 200 && status <= 399) return std::move(transfer.body);
  return network("HTTP " + std::to_string(status));
}

}  // namespace vok
