#include "app/app_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <utility>

#include "app/alerts.h"
#include "app/relaunch_command.h"
#include "app/result_text.h"
#include "core/log.h"
#include "core/lookup_summary.h"
#include "settings/settings.h"
#include "terminal/visible_text.h"

namespace vok::app {

namespace {

constexpr double kLookupTimeout = 30;
constexpr int kTrayWatchMs = 1000;

// Runs work on the main thread's event loop.
void postToMain(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

void log(std::string_view subsystem, std::string_view text) {
  writeLogLine("vok-app", subsystem, text);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

AppDelegate::AppDelegate() : host_(postToMain, log) {
  lookups_.setMaxThreadCount(4);
}

AppDelegate::~AppDelegate() { shutdown(); }

void AppDelegate::launch() {
  if (launched_) return;
  launched_ = true;
  QPointer<AppDelegate> self(this);
  host_.setOnLookup([self](const LookupResponse& response) {
    if (self) self->updateLastItem(response);
  });
  if (!host_.start()) {
    runAlert("VOK", qs("Could not start the VOK lookup socket at " + host_.socketPath() + "."), {"OK"},
             false);
  }
  urlHandler_ = std::make_unique<URLSchemeHandler>(
      host_.service(), postToMain, [](const QUrl& url) { QDesktopServices::openUrl(url); });
  urlHandler_->onPlainResult = [self](const LookupResponse& response) {
    if (self) self->updateLastItem(response);
  };
  openURLs(std::exchange(earlyURLs_, {}));

  entries_ = buildStatusMenu(menu_);
  connectMenu();
  showStatusItem();

  const VOKSettings settings = loadSettings();
  static_cast<void>(settings);
  // Hotkey registration, first-run settings and the update check attach here.
}

void AppDelegate::shutdown() {
  // Hotkey: unregistered here once there is one.
  lookups_.clear();
  host_.stop();
}

void AppDelegate::connectMenu() {
  connect(entries_.lookup, &QAction::triggered, this, &AppDelegate::promptLookup);
  connect(entries_.settings, &QAction::triggered, this, &AppDelegate::openSettings);
  connect(entries_.checkForUpdates, &QAction::triggered, this, &AppDelegate::checkForUpdates);
  connect(entries_.copySocketPath, &QAction::triggered, this, &AppDelegate::copySocketPath);
  connect(entries_.installCLI, &QAction::triggered, this, &AppDelegate::installCLI);
  connect(entries_.restart, &QAction::triggered, this, &AppDelegate::relaunch);
  connect(entries_.quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Without a tray host the app keeps serving and shows its icon once a tray appears.
void AppDelegate::showStatusItem() {
  if (statusItem_) return;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!trayWatch_.isActive()) {
      log("", "no system tray is available; the menu's actions are reachable with "
              "vok-app --action NAME. The icon appears once a tray is running.");
      connect(&trayWatch_, &QTimer::timeout, this, &AppDelegate::showStatusItem);
      trayWatch_.start(kTrayWatchMs);
    }
    return;
  }
  trayWatch_.stop();
  statusItem_ = new QSystemTrayIcon(statusIcon(), this);
  statusItem_->setToolTip("VOK callsign lookup service");
  statusItem_->setContextMenu(&menu_);
  statusItem_->show();
}

void AppDelegate::handle(const InstanceRequest& request) {
  switch (request.kind) {
    case InstanceRequest::Kind::activate:
      promptLookup();
      break;
    case InstanceRequest::Kind::open:
      openURLs(request.urls);
      break;
    case InstanceRequest::Kind::action:
      runAction(request.action);
      break;
  }
}

void AppDelegate::runAction(const std::string& name) {
  if (name == "lookup") {
    promptLookup();
  } else if (name == "settings") {
    openSettings();
  } else if (name == "check-updates") {
    checkForUpdates();
  } else if (name == "copy-socket-path") {
    copySocketPath();
  } else if (name == "install-cli") {
    installCLI();
  } else if (name == "restart") {
    relaunch();
  } else if (name == "quit") {
    QCoreApplication::quit();
  }
}

void AppDelegate::promptLookup() {
  if (const auto text = runLookupPrompt()) runInteractiveLookup(*text);
}

void AppDelegate::openSettings() {}     // the settings window attaches here
void AppDelegate::checkForUpdates() {}  // the update check attaches here
void AppDelegate::installCLI() {}       // the command-line tool installer attaches here

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  if (!urlHandler_) {
    earlyURLs_.insert(earlyURLs_.end(), urls.begin(), urls.end());
    return;
  }
  for (const auto& url : urls) urlHandler_->handle(qs(url));
}

void AppDelegate::copySocketPath() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(host_.socketPath()));
}

void AppDelegate::relaunch() {
  const std::string command = relaunchCommand(QCoreApplication::applicationFilePath().toStdString());
  // A failed start is ignored: the app quits all the same.
  QProcess::startDetached("/bin/sh", {"-c", qs(command)});
  QCoreApplication::quit();
}

void AppDelegate::updateLastItem(const LookupResponse& response) {
  if (entries_.lastItem) entries_.lastItem->setText(qs(visibleText(lookupSummary(response))));
}

void AppDelegate::runInteractiveLookup(const QString& text) {
  QPointer<AppDelegate> self(this);
  LookupService& service = host_.service();
  lookups_.start([self, &service, input = text.toStdString()] {
    LookupResponse response = service.lookup(input, false, kLookupTimeout);
    postToMain([self, response = std::move(response)] {
      if (!self) return;
      self->updateLastItem(response);
      self->showResultAlert(response);
    });
  });
}

// One alert at a time: results that arrive meanwhile wait for their turn.
void AppDelegate::showResultAlert(const LookupResponse& response) {
  pendingAlerts_.push_back(response);
  if (alertShowing_) return;
  alertShowing_ = true;
  while (!pendingAlerts_.empty()) {
    const LookupResponse next = std::move(pendingAlerts_.front());
    pendingAlerts_.pop_front();
    const AlertText text = resultAlertText(next);
    runAlert(qs(text.message), qs(text.informative), {"OK"});
    emit resultShown();
  }
  alertShowing_ = false;
}

}  // namespace vok::app
