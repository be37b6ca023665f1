#pragma once
// Lookups requested by opening a "vok" URL: a plain URL's result goes to onPlainResult, an
// x-callback-url request is answered by opening the caller's x-success or x-error URL.
//
// In the app: URLSchemeHandler handler(service, post, [](const QUrl& u) {
// QDesktopServices::openUrl(u); }); handler.onPlainResult = <updateLastItem>; then
// handler.handle(text) on the main thread for each URL text as given (argv, Application.Open),
// in order. `post` queues onto the Qt event loop, as for SocketServer. Destroy it before the
// lookup service.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QString>
#include <QUrl>

#include "core/lookup_response.h"
#include "urlscheme/callback_url.h"

namespace vok {

class LookupService;

class URLSchemeHandler {
 public:
  // Runs work later on the program's main thread; called from lookup threads.
  using Post = std::function<void(std::function<void()>)>;
  // Hands a URL to the desktop's opener; main thread. Its outcome is ignored.
  using OpenURL = std::function<void(const QUrl&)>;
  using OnPlainResult = std::function<void(const LookupResponse&)>;
  // One diagnostic line without line feed, "urlscheme: " first; called from any thread.
  using Log = std::function<void(const std::string&)>;

  static constexpr double kTimeoutSeconds = 30;

  // Without a log function, lines go to the process's log sink.
  URLSchemeHandler(LookupService& service, Post post, OpenURL openURL, Log log = {});
  // Waits for the lookups in flight; results posted after that are dropped.
  ~URLSchemeHandler();
  URLSchemeHandler(const URLSchemeHandler&) = delete;
  URLSchemeHandler& operator=(const URLSchemeHandler&) = delete;

  // Receives the result of every plain URL on the main thread.
  OnPlainResult onPlainResult;

  // Main thread; never waits for the lookup. Ignores text whose scheme is not exactly "vok".
  void handle(const QString& url);
  // Main thread.
  void deliverCallback(const LookupResponse& response, const std::optional<QString>& xSuccess,
                       const std::optional<QString>& xError);
  // Main thread. Refuses, with a diagnostic line, what `callbackURL` refuses.
  void openCallbackURL(const QString& url, const CallbackParams& params);

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> finished = false;
  };

  void startLookup(std::string call, bool refresh, bool callbackMode,
                   std::optional<QString> xSuccess, std::optional<QString> xError);
  void reapFinishedJobs();
  void report(const std::string& message) const;

  LookupService& service_;
  const Post post_;
  const OpenURL openURL_;
  const Log log_;
  std::list<Job> jobs_;  // main thread only
  // Posted results reach the handler only while this lives.
  std::shared_ptr<URLSchemeHandler*> self_ = std::make_shared<URLSchemeHandler*>(this);
};

}  // namespace vok
