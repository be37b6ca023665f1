/*
 * Turns "vok" URLs into lookups that run one at a time on a worker thread, and brings each result
 * back to the main thread. handle parses the text and queues a Job; the Job's deliver closure
 * carries copies of everything the answer needs. work takes jobs in order, runs the lookup and
 * hands the closure with its response to post_. The closure reaches the handler only through a
 * weak pointer to self_, so results that arrive after destruction are dropped. Callback answers go
 * through deliverCallback and openCallbackURL, which build the URL and give it to openCallback_
 * together with its target.
 */
#include "urlscheme/url_scheme_handler.h"

#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "core/log.h"
#include "lookup/lookup_service.h"
#include "urlscheme/callback_target.h"
#include "urlscheme/url_request.h"

namespace vok {

namespace {

// A URL chosen by another program, made safe for one line of a log.
std::string printable(const QString& text) {
  // The listed URL punctuation, "%" included, stays as it is. Everything else outside the
  // unreserved set is percent-encoded, including spaces, control characters and non-ASCII, so no
  // line feed reaches the log.
  return QUrl::toPercentEncoding(text, "!$&'()*+,;=:/?#[]@%").toStdString();
}

// Long enough to recognise the request, short enough for one line.
std::string shortened(const QString& text) {
  // A 250-character URL is shown as its first 200 UTF-16 units, encoded, followed by "...".
  constexpr qsizetype kShown = 200;
  if (text.size() <= kShown) return printable(text);
  return printable(text.left(kShown)) + "...";
}

}  // namespace

URLSchemeHandler::URLSchemeHandler(LookupService& service, Post post, OpenCallback openCallback,
                                   Log log)
    : service_(service),
      post_(std::move(post)),
      openCallback_(std::move(openCallback)),
      log_(std::move(log)),
      worker_([this] { work(); }) {}

URLSchemeHandler::~URLSchemeHandler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Waiting jobs are dropped together with their closures. The worker sees stopping_ once its
    // current lookup returns.
    waiting_.clear();
  }
  jobReady_.notify_one();
  worker_.join();
}

void URLSchemeHandler::report(const std::string& message) const {
  // report is called from catch handlers and from the worker thread, so an exception from the log
  // function is swallowed here.
  try {
    if (log_) {
      log_("urlscheme: " + message);
    } else {
      logLine("urlscheme", message);
    }
  } catch (...) {
  }
}

void URLSchemeHandler::handle(const QString& url) {
  try {
    const auto request = readURLRequest(url);
    // Text that does not parse, or whose scheme is not "vok", is ignored without a log line.
    if (!request) return;
    const bool callbackMode = request->mode == URLMode::callback;
    const std::string call = request->call.value_or(QString()).toStdString();
    if (request->isLookup()) {
      // Everything the result needs travels with it, so nothing of Qt is touched off the main
      // thread but these copies.
      auto deliver = [self = std::weak_ptr<URLSchemeHandler*>(self_), callbackMode, call,
                      xSuccess = request->xSuccess,
                      xError = request->xError](const LookupResponse& response) {
        // self_ dies with the handler, so a result that runs after destruction finds nothing to
        // lock.
        const auto handler = self.lock();
        if (!handler) return;
        URLSchemeHandler& h = **handler;
        try {
          if (callbackMode) {
            h.deliverCallback(response, xSuccess, xError, call);
          } else if (h.onPlainResult) {
            h.onPlainResult(response);
          }
        } catch (const std::exception& e) {
          h.report(std::string("cannot deliver a result: ") + e.what());
        }
      };
      enqueue(Job{call, request->refresh, std::move(deliver)}, url);
      return;
    }
    // A plain request with no usable lookup is ignored. A callback request gets bad_request at
    // x-error, or at x-success when there is no x-error.
    if (!callbackMode) return;
    const auto& target = request->xError ? request->xError : request->xSuccess;
    if (target) openCallbackURL(*target, badActionParameters(), call);
  } catch (const std::exception& e) {
    report(std::string("cannot handle a URL: ") + e.what());
  }
}

void URLSchemeHandler::enqueue(Job job, const QString& url) {
  {
    std::lock_guard lock(mutex_);
    // The count includes the running lookup: with one in progress, at most 15 wait, and the next
    // request is dropped.
    if (waiting_.size() + (busy_ ? 1 : 0) < kMaxPending) {
      waiting_.push_back(std::move(job));
      // A request that is taken ends the current burst of drops, so the next drop is reported
      // again.
      dropping_ = false;
      jobReady_.notify_one();
      return;
    }
  }
  // One line per burst: a page that sends a thousand gets one, not a thousand.
  if (dropping_) return;
  dropping_ = true;
  report("too many URL requests waiting; ignoring " + shortened(url) +
         " and those that follow until one is done");
}

void URLSchemeHandler::work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobReady_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      // busy_ is set under the same lock as the pop, so enqueue always counts the job either as
      // waiting or as running.
      busy_ = true;
    }
    try {
      // One lookup at a time: a socket or hotkey lookup waits for this one only.
      LookupResponse response = service_.lookup(job.call, job.refresh, kTimeoutSeconds);
      // Answered: room for the next request before the result reaches the main thread.
      {
        std::lock_guard lock(mutex_);
        // busy_ is cleared before posting, so a URL handled while this result is on its way
        // already finds room.
        busy_ = false;
      }
      post_([deliver = std::move(job.deliver), response = std::move(response)] { deliver(response); });
    } catch (const std::exception& e) {
      report(std::string("lookup of a URL failed: ") + e.what());
    } catch (...) {
      report("lookup of a URL failed");
    }
    // This is also reached after a lookup that threw, where busy_ would otherwise stay true and
    // take one place for good.
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
}

void URLSchemeHandler::deliverCallback(const LookupResponse& response,
                                       const std::optional<QString>& xSuccess,
                                       const std::optional<QString>& xError,
                                       const std::string& call) {
  if (response.ok) {
    // A success never goes to x-error.
    if (xSuccess) openCallbackURL(*xSuccess, successParameters(response), call);
    return;
  }
  // A failure goes to x-error, or to x-success when there is no x-error.
  const auto& target = xError ? xError : xSuccess;
  if (target) openCallbackURL(*target, failureParameters(response), call);
}

void URLSchemeHandler::openCallbackURL(const QString& url, const CallbackParams& params,
                                       const std::string& call) {
  std::string refusal;
  const auto callback = callbackURL(url, params, &refusal);
  if (!callback) {
    // An empty refusal means the target passed but the rebuilt URL was invalid; that case is not
    // logged.
    if (!refusal.empty()) report("not opening callback " + printable(url) + ": " + refusal);
    return;
  }
  // The target is worked out again from the finished URL, so the user is asked about the URL that
  // is actually opened.
  const auto target = callbackTarget(*callback);
  if (const auto* whom = std::get_if<std::string>(&target)) openCallback_(Callback{*callback, *whom, call});
}

}  // namespace vok
