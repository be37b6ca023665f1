#pragma once
// Callbacks open only towards targets the user allowed. A new target is asked about once: one
// question at a time; callbacks that arrive meanwhile wait for it, and those for the target
// asked about take its answer. "Allow" is kept in the state file, "Don't Allow" is not.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QUrl>

#include "app/allowed_callbacks.h"
#include "urlscheme/url_scheme_handler.h"

namespace vok::app {

class CallbackConsent {
 public:
  // Shows the question about callback.target and calls answer once, later (true: "Allow").
  using Ask = std::function<void(const Callback& callback, std::function<void(bool)> answer)>;
  using Open = std::function<void(const QUrl&)>;
  // One diagnostic line without line feed or subsystem.
  using Log = std::function<void(const std::string&)>;

  // Callbacks waiting for an answer, the one asked about included; more are dropped.
  static constexpr std::size_t kMaxWaiting = 16;

  CallbackConsent(AllowedCallbacks allowed, Ask ask, Open open, Log log);
  ~CallbackConsent();
  CallbackConsent(const CallbackConsent&) = delete;
  CallbackConsent& operator=(const CallbackConsent&) = delete;

  // Main thread.
  void open(const Callback& callback);
  bool asking() const { return asking_.has_value(); }

 private:
  void askNext();
  void answered(bool allow);

  AllowedCallbacks allowed_;
  const Ask ask_;
  const Open open_;
  const Log log_;
  std::deque<Callback> waiting_;
  std::optional<std::string> asking_;  // the target of the open question
  bool dropping_ = false;              // the current burst of drops was reported
  // An answer given after this object is gone is ignored.
  std::shared_ptr<CallbackConsent*> self_ = std::make_shared<CallbackConsent*>(this);
};

}  // namespace vok::app
