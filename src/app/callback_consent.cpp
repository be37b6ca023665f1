/*
 * Opens callback URLs right away when their target is allowed and queues the rest, asking about
 * one target at a time. Each answer settles every waiting callback to that target.
 */
#include "app/callback_consent.h"

#include <utility>

namespace vok::app {

CallbackConsent::CallbackConsent(AllowedCallbacks allowed, Ask ask, Open open, Log log)
    : allowed_(std::move(allowed)), ask_(std::move(ask)), open_(std::move(open)), log_(std::move(log)) {}

CallbackConsent::~CallbackConsent() = default;

void CallbackConsent::open(const Callback& callback) {
  if (allowed_.contains(callback.target)) {
    open_(callback.url);
    return;
  }
  // Past kMaxWaiting, callbacks are dropped. The message is logged once until the next answer
  // resets dropping_.
  if (waiting_.size() >= kMaxWaiting) {
    if (!dropping_) {
      dropping_ = true;
      log_("too many callbacks waiting for an answer; ignoring those to " + callback.target +
           " and others until the question is answered");
    }
    return;
  }
  waiting_.push_back(callback);
  if (!asking_) askNext();
}

void CallbackConsent::askNext() {
  while (!waiting_.empty()) {
    const Callback& next = waiting_.front();
    // Allowed meanwhile, by an answer or an edit of the file.
    if (allowed_.contains(next.target)) {
      // Copied first: next refers to the front that pop_front destroys.
      const QUrl url = next.url;
      waiting_.pop_front();
      open_(url);
      continue;
    }
    asking_ = next.target;
    // The weak pointer lets an answer that arrives once self_ is gone be dropped instead of
    // touching a destroyed object.
    ask_(next, [self = std::weak_ptr<CallbackConsent*>(self_)](bool allow) {
      if (const auto consent = self.lock()) (*consent)->answered(allow);
    });
    return;
  }
}

void CallbackConsent::answered(bool allow) {
  // A second answer to the same question is ignored.
  if (!asking_) return;
  const std::string target = std::move(*asking_);
  asking_.reset();
  dropping_ = false;
  // When the target cannot be saved, the callbacks are still opened this time. A refusal drops
  // them without asking again.
  if (allow && !allowed_.add(target)) {
    log_("cannot keep \"" + target + "\" in " + allowed_.path() + "; it is asked about again next time");
  }
  // The answer holds for every callback that waited for it, in the order they came.
  std::deque<Callback> rest;
  std::deque<QUrl> toOpen;
  for (auto& callback : waiting_) {
    if (callback.target != target) {
      rest.push_back(std::move(callback));
    } else if (allow) {
      toOpen.push_back(callback.url);
    }
  }
  waiting_ = std::move(rest);
  for (const auto& url : toOpen) open_(url);
  askNext();
}

}  // namespace vok::app
