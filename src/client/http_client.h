#pragma once
// Blocking HTTP GET on one curl handle kept for the client's life, so that consecutive
// requests share a connection (and a TLS session) instead of paying a handshake each.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "client/failure.h"

namespace vok {

class HttpClient {
 public:
  // caFile: a PEM file of trusted certificates replacing the system's (empty: the system's).
  explicit HttpClient(std::string caFile = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A longer body is not read: the service never sends one, anything else could fill memory.
  static constexpr std::size_t kMaxBody = std::size_t{1} << 20;

  // GET with the agent header. The body for statuses 200-399; rateLimited("HTTP 429");
  // network("bad url"), network("timeout"), network("response too large"), network("cancelled"),
  // network("HTTP <status>") or network(transport error text, which never carries the URL or
  // any part of its query). Returns within timeout + 5 s whatever the server does; a timeout
  // that is not a positive number counts as 0, and a huge one is capped.
  Result<std::string> get(const std::string& url, double timeout);

  // Once cancel is set (from any thread), the running transfer ends within about a second
  // and later ones at once, with network("cancelled"). cancel must outlive the client.
  void cancelWhen(const std::atomic<bool>& cancel) { cancel_ = &cancel; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string caFile_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace vok
