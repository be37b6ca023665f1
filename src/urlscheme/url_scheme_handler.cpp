#include "urlscheme/url_scheme_handler.h"

#include <exception>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "lookup/lookup_service.h"
#include "urlscheme/url_request.h"

namespace vok {

namespace {

// A URL chosen by another program, made safe for one line of a log.
std::string printable(const QString& text) {
  return QUrl::toPercentEncoding(text, "!$&'()*+,;=:/?#[]@%").toStdString();
}

}  // namespace

URLSchemeHandler::URLSchemeHandler(LookupService& service, Post post, OpenURL openURL, Log log)
    : service_(service),
      post_(std::move(post)),
      openURL_(std::move(openURL)),
      log_(std::move(log)) {}

URLSchemeHandler::~URLSchemeHandler() {
  for (auto& job : jobs_) job.thread.join();
}

void URLSchemeHandler::report(const std::string& message) const {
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
    reapFinishedJobs();
    const auto request = readURLRequest(url);
    if (!request) return;
    const bool callbackMode = request->mode == URLMode::callback;
    if (request->isLookup()) {
      startLookup(request->call->toStdString(), request->refresh, callbackMode, request->xSuccess,
                  request->xError);
      return;
    }
    if (!callbackMode) return;
    const auto& target = request->xError ? request->xError : request->xSuccess;
    if (target) openCallbackURL(*target, badActionParameters());
  } catch (const std::exception& e) {
    report(std::string("cannot handle a URL: ") + e.what());
  }
}

void URLSchemeHandler::startLookup(std::string call, bool refresh, bool callbackMode,
                                   std::optional<QString> xSuccess,
                                   std::optional<QString> xError) {
  // Everything the result needs travels with it, so nothing of Qt is touched off the main thread
  // but these copies.
  auto deliver = [self = std::weak_ptr<URLSchemeHandler*>(self_), callbackMode,
                  xSuccess = std::move(xSuccess),
                  xError = std::move(xError)](const LookupResponse& response) {
    const auto handler = self.lock();
    if (!handler) return;
    URLSchemeHandler& h = **handler;
    try {
      if (callbackMode) {
        h.deliverCallback(response, xSuccess, xError);
      } else if (h.onPlainResult) {
        h.onPlainResult(response);
      }
    } catch (const std::exception& e) {
      h.report(std::string("cannot deliver a result: ") + e.what());
    }
  };

  Job& job = jobs_.emplace_back();
  try {
    job.thread = std::thread([this, &job, call = std::move(call), refresh,
                              deliver = std::move(deliver)]() mutable {
      try {
        LookupResponse response = service_.lookup(call, refresh, kTimeoutSeconds);
        post_([deliver = std::move(deliver), response = std::move(response)] { deliver(response); });
      } catch (const std::exception& e) {
        report(std::string("lookup of a URL failed: ") + e.what());
      } catch (...) {
        report("lookup of a URL failed");
      }
      job.finished = true;
    });
  } catch (const std::system_error& e) {
    jobs_.pop_back();
    report(std::string("cannot start a lookup: ") + e.what());
  }
}

void URLSchemeHandler::reapFinishedJobs() {
  jobs_.remove_if([](Job& job) {
    if (!job.finished) return false;
    job.thread.join();
    return true;
  });
}

void URLSchemeHandler::deliverCallback(const LookupResponse& response,
                                       const std::optional<QString>& xSuccess,
                                       const std::optional<QString>& xError) {
  if (response.ok) {
    // A success never goes to x-error.
    if (xSuccess) openCallbackURL(*xSuccess, successParameters(response));
    return;
  }
  const auto& target = xError ? xError : xSuccess;
  if (target) openCallbackURL(*target, failureParameters(response));
}

void URLSchemeHandler::openCallbackURL(const QString& url, const CallbackParams& params) {
  std::string refusal;
  const auto callback = callbackURL(url, params, &refusal);
  if (!callback) {
    if (!refusal.empty()) report("not opening callback " + printable(url) + ": " + refusal);
    return;
  }
  openURL_(*callback);
}

}  // namespace vok
