#pragma once
// One running vok-app per session: the first start owns "radio.vok.VOK" on the session bus
// with the org.freedesktop.Application interface; a later start hands its request to it.
// Plain GLib, so it is claimed before the toolkit starts and works without a display.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vok::app {

inline constexpr const char* kAppId = "radio.vok.VOK";
inline constexpr const char* kAppObjectPath = "/radio/vok/VOK";

struct InstanceRequest {
  enum class Kind { activate, open, action } kind = Kind::activate;
  std::vector<std::string> urls;  // open
  std::string action;             // action
};

class AppInstance {
 public:
  enum class Role {
    primary,    // this process owns the name and receives requests
    forwarded,  // another instance owns it and accepted the request
    alone,      // no usable session bus: run without one
    failed,     // another instance owns the name but did not take the request
  };

  // Every bus call is bounded by timeoutMs. `request` is what a second start forwards.
  static std::unique_ptr<AppInstance> claim(const InstanceRequest& request, Role& role,
                                            std::string& error, int timeoutMs = 5000);
  ~AppInstance();  // releases the name and stops the bus thread
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // Called on the bus thread for every request; requests that came before are replayed now.
  void setReceiver(std::function<void(InstanceRequest)> receiver);
  // Gives the name up early, so a new instance can claim it while this one shuts down.
  void release();

  struct Bus;  // GLib state, defined in the .cpp
  void deliver(InstanceRequest request);

 private:
  explicit AppInstance(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
  std::mutex mutex_;
  std::function<void(InstanceRequest)> receiver_;
  std::vector<InstanceRequest> early_;
};

}  // namespace vok::app
