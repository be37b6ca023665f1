#pragma once
// HamQTH, a free source with a free account: log in, keep the session id, look up.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/record_source.h"

namespace vok {

class HttpClient;

inline constexpr std::string_view kHamqthHost = "hamqth.com";
inline constexpr std::string_view kHamqthUrl = "https://www.hamqth.com/xml.php";

// $VOK_HAMQTH_URL (the whole URL of xml.php) when set and not empty, else kHamqthUrl.
std::string hamqthUrl();

class HamQTH : public RecordSource {
 public:
  HamQTH(std::string username, std::string password, std::string url = hamqthUrl(),
         SteadyClock clock = steadyNow, std::string caFile = {});
  ~HamQTH() override;
  HamQTH(const HamQTH&) = delete;
  HamQTH& operator=(const HamQTH&) = delete;

  // A session older than kSessionAge is renewed first; an expired one costs one new login
  // and one more try. Refused credentials are not sent again by this object: a change of
  // credentials makes a new one.
  Result<Pairs> fetch(const std::string& callsign, double timeout) override;
  std::string host() const override { return std::string(kHamqthHost); }
  std::string name() const override { return "HamQTH"; }
  void cancelWhen(const std::atomic<bool>& cancel) override;

  // Sessions last about an hour; renewing a little before saves a failed request.
  static constexpr std::chrono::minutes kSessionAge{55};

 private:
  std::optional<Failure> login(double timeout);
  Result<Pairs> lookup(const std::string& callsign, double timeout);

  std::string username_;
  std::string password_;
  std::string url_;
  SteadyClock clock_;
  std::optional<std::string> session_;
  std::chrono::steady_clock::time_point sessionSince_{};
  std::optional<Failure> refused_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace vok
