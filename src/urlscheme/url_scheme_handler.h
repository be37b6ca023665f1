#pragma once
// Lookups requested by opening a "vok" URL: a plain URL's result goes to onPlainResult, an
// x-callback-url request is answered by opening the caller's x-success or x-error URL.
//
// In the app: URLSchemeHandler handler(service, post, <ask the user, then open>);
// handler.onPlainResult = <updateLastItem>; then handler.handle(text) on the main thread for
// each URL text as given (argv, Application.Open), in order. `post` queues onto the Qt event
// loop, as for SocketServer. Destroy it before the lookup service.
//
// The lookups run one at a time on one worker of the handler's own, so a flood of URLs never
// holds more than one place in the lookup service's queue, and at most kMaxPending requests are
// taken at a time; those beyond are dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QString>
#include <QUrl>

#include "core/lookup_response.h"
#include "urlscheme/callback_url.h"

namespace vok {

class LookupService;

// A callback URL ready to open, with what the user is asked about it.
struct Callback {
  QUrl url;
  std::string target;  // see callbackTarget
  std::string call;    // the request's "call" as given; empty when there is none
};

class URLSchemeHandler {
 public:
  // Runs work later on the program's main thread; called from the lookup worker.
  using Post = std::function<void(std::function<void()>)>;
  // Hands a callback on, to be opened once its target is allowed; main thread.
  using OpenCallback = std::function<void(const Callback&)>;
  using OnPlainResult = std::function<void(const LookupResponse&)>;
  // One diagnostic line without line feed, "urlscheme: " first; called from any thread.
  using Log = std::function<void(const std::string&)>;

  static constexpr double kTimeoutSeconds = 30;
  // Lookups taken and not yet answered, the one in progress included.
  static constexpr std::size_t kMaxPending = 16;

  // Without a log function, lines go to the process's log sink.
  URLSchemeHandler(LookupService& service, Post post, OpenCallback openCallback, Log log = {});
  // Drops the requests that wait, waits for the lookup in progress; results posted after that
  // are dropped.
  ~URLSchemeHandler();
  URLSchemeHandler(const URLSchemeHandler&) = delete;
  URLSchemeHandler& operator=(const URLSchemeHandler&) = delete;

  // Receives the result of every plain URL on the main thread.
  OnPlainResult onPlainResult;

  // Main thread; never waits for the lookup. Ignores text whose scheme is not exactly "vok".
  void handle(const QString& url);
  // Main thread.
  void deliverCallback(const LookupResponse& response, const std::optional<QString>& xSuccess,
                       const std::optional<QString>& xError, const std::string& call);
  // Main thread. Refuses, with a diagnostic line, what `callbackURL` refuses.
  void openCallbackURL(const QString& url, const CallbackParams& params, const std::string& call);

 private:
  struct Job {
    std::string call;
    bool refresh = false;
    std::function<void(const LookupResponse&)> deliver;  // main thread
  };

  void enqueue(Job job, const QString& url);
  void work();
  void report(const std::string& message) const;

  LookupService& service_;
  const Post post_;
  const OpenCallback openCallback_;
  const Log log_;
  bool dropping_ = false;  // main thread: the current burst of drops was reported
  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::deque<Job> waiting_;
  bool busy_ = false;
  bool stopping_ = false;
  // Posted results reach the handler only while this lives.
  std::shared_ptr<URLSchemeHandler*> self_ = std::make_shared<URLSchemeHandler*>(this);
  std::thread worker_;  // last: started once everything it uses exists
};

}  // namespace vok
