#pragma once
// callook.info, a free source without an account for United States calls.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "client/record_source.h"

namespace vok {

class HttpClient;

inline constexpr std::string_view kCallookHost = "callook.info";
inline constexpr std::string_view kCallookUrl = "https://callook.info";

// $VOK_CALLOOK_URL (the base before "/<CALL>/json") when set and not empty, else kCallookUrl.
std::string callookUrl();

class Callook : public RecordSource {
 public:
  explicit Callook(std::string baseUrl = callookUrl(), std::string caFile = {});
  ~Callook() override;
  Callook(const Callook&) = delete;
  Callook& operator=(const Callook&) = delete;

  // A call outside the United States is not asked: notFound("not a US call") at once.
  Result<Pairs> fetch(const std::string& callsign, double timeout) override;
  std::string host() const override { return std::string(kCallookHost); }
  std::string name() const override { return std::string(kCallookHost); }
  void cancelWhen(const std::atomic<bool>& cancel) override;

 private:
  std::string baseUrl_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace vok
