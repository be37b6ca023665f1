// vok-app: the VOK tray application.

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "app/app_delegate.h"
#include "app/app_instance.h"
#include "app/app_options.h"
#include "app/app_quit.h"
#include "app/quit_signals.h"
#include "core/version.h"

namespace {

using namespace vok::app;

InstanceRequest requestFor(const Options& options) {
  InstanceRequest request;
  if (!options.action.empty()) {
    request.kind = InstanceRequest::Kind::action;
    request.action = options.action;
  } else if (!options.urls.empty()) {
    request.kind = InstanceRequest::Kind::open;
    request.urls = options.urls;
  }
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parseOptions(argc, argv);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "vok-app: %s\n%s", error->message.c_str(), kUsageLine);
    return 2;
  }
  const auto& options = std::get<Options>(parsed);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vok-app %s\n", vok::kVersion);
    return 0;
  }
  if (!QuitSignals::install()) {
    std::perror("vok-app: signal handlers");
    return 1;
  }

  // Before the toolkit: a second start needs no display to hand its request over.
  const InstanceRequest request = requestFor(options);
  AppInstance::Role role;
  std::string busError;
  auto instance = AppInstance::claim(request, role, busError);
  if (role == AppInstance::Role::forwarded) return 0;
  if (role == AppInstance::Role::failed) {
    std::fprintf(stderr, "vok-app: the running instance did not answer: %s\n", busError.c_str());
    return 1;
  }

  // A Wayland session gets the native platform; XWayland only when Qt's plugin for it is missing.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      (qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland" || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))) {
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("VOK");
  QApplication::setDesktopFileName(kAppId);
  QApplication::setQuitOnLastWindowClosed(false);

  AppDelegate delegate;
  QuitSignals quitSignals;
  QObject::connect(&quitSignals, &QuitSignals::received, &app, [] { quitApp(); });
  routeQuitRequests(app);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate, &instance] {
    if (instance) instance->release();
    delegate.shutdown();
  });

  // When the display goes away (the session ends) the toolkit calls exit(): the socket
  // and the discovery file must go with the process all the same.
  static AppDelegate* live = &delegate;
  std::atexit([] {
    if (live) live->shutdown();
  });

  delegate.launch();
  if (instance && !quitRequested()) {
    QPointer<AppDelegate> target(&delegate);
    instance->setReceiver([target](InstanceRequest received) {
      QMetaObject::invokeMethod(
          qApp,
          [target, received = std::move(received)] {
            if (target) target->handle(received);
          },
          Qt::QueuedConnection);
    });
  }
  // What this start was asked for runs in this instance when it is the first.
  if (request.kind != InstanceRequest::Kind::activate) {
    QMetaObject::invokeMethod(&delegate, [&delegate, request] { delegate.handle(request); },
                              Qt::QueuedConnection);
  }
  // A signal during the launch's alert ended that alert: the loop would forget the request.
  const int status = quitRequested() ? 0 : QApplication::exec();
  if (instance) instance->release();
  delegate.shutdown();
  live = nullptr;
  return status;
}
