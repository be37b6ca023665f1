#pragma once
// Client of the callsign data service: login, session key, lookup of one callsign.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "client/failure.h"
#include "client/record_source.h"

namespace vok {

class HttpClient;

class VOKAPI : public RecordSource {
 public:
  // baseUrl: $VOK_SERVICE_URL when set and not empty, else the built-in one.
  VOKAPI(std::optional<std::string> username, std::optional<std::string> password);
  // caFile: trusted certificates replacing the system's (a private service, tests).
  VOKAPI(std::optional<std::string> username, std::optional<std::string> password,
         std::string baseUrl, std::string caFile = {});
  ~VOKAPI() override;
  VOKAPI(const VOKAPI&) = delete;
  VOKAPI& operator=(const VOKAPI&) = delete;

  // Logs in when there is no session, looks up, and after a loginFailed answer
  // logs in and looks up once more. At most four requests.
  Result<Pairs> fetch(const std::string& callsign, double timeout) override;
  std::string host() const override;
  std::string name() const override { return "the data service"; }

  // The steps of fetch. login: nothing on success (sessionKey set).
  std::optional<Failure> login(double timeout);
  Result<Pairs> lookup(const std::string& callsign, double timeout);

  const std::optional<std::string>& sessionKey() const { return sessionKey_; }

  // Once cancel is set, the running request and every later one fail with
  // network("cancelled"); see HttpClient::cancelWhen. cancel must outlive the client.
  void cancelWhen(const std::atomic<bool>& cancel) override;

 private:
  std::optional<std::string> username_;
  std::optional<std::string> password_;
  std::optional<std::string> sessionKey_;
  std::string baseUrl_;
  std::unique_ptr<HttpClient> http_;  // one handle for the client's life: connection reuse
};

// $VOK_SERVICE_URL when set and not empty, else kServiceBaseUrl.
std::string serviceBaseUrl();

}  // namespace vok
