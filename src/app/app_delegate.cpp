/*
 * Ties the app together on the Qt main thread. The constructor picks the hotkey backend, the
 * portal on Wayland and X11 otherwise, and records trust. launch starts the lookup host, URL
 * handling and callback consent, builds the tray menu and applies settings. Menu entries, instance
 * requests and named actions all reach the same handlers. Lookups, installs and antenna turns run
 * on lookups_ and post their results back with postToMain. A QPointer guard stops a posted
 * callback from running once the delegate is gone. Results update the menu's last-lookup line and
 * show as alerts, one at a time.
 */
#include "app/app_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <utility>

#include "app/alerts.h"
#include "app/allowed_callbacks.h"
#include "app/app_quit.h"
#include "app/card_view.h"
#include "app/hotkey_note.h"
#include "app/main_thread.h"
#include "app/relaunch_command.h"
#include "app/result_text.h"
#include "app/selection_prompt.h"
#include "app/settings_window.h"
#include "app/tool_install.h"
#include "app/update_alerts.h"
#include "app/url_batch.h"
#include "core/log.h"
#include "hotkey/capture.h"
#include "hotkey/clipboard.h"
#include "hotkey/portal_hotkey_service.h"
#include "hotkey/trust.h"
#include "hotkey/x11_capture.h"
#include "hotkey/x11_hotkey_service.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "terminal/visible_text.h"

namespace vok::app {

namespace {

// Passed as the timeout of every interactive and selection lookup.
constexpr double kLookupTimeout = 30;
// Interval in milliseconds between checks for a tray that appears later.
constexpr int kTrayWatchMs = 1000;

void log(std::string_view subsystem, std::string_view text) {
  writeLogLine("vok-app", subsystem, text);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The desktop's own settings program, where the session has one.
QString desktopSettingsProgram() {
  // The first program of this list found on the search path wins. When none is installed the
  // result is empty, and the alert offers no settings button.
  for (const char* program : {"gnome-control-center", "systemsettings", "xfce4-settings-manager",
                              "cinnamon-settings", "mate-control-center"}) {
    const QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty()) return path;
  }
  return {};
}

}  // namespace

AppDelegate::AppDelegate()
    : host_(postToMain, log),
      recent_(menu_, [this](const LookupResponse& response) { showResultAlert(response); }) {
  // Lookups, the CLI install and antenna turns share this pool, so at most four of them run at
  // once.
  lookups_.setMaxThreadCount(4);
  wayland_ = QGuiApplication::platformName() == "wayland";
  // The Wayland branch returns early, so the X11 trust query and the X11 hotkey service are never
  // used there.
  if (wayland_) {
    // No permission to ask for: the compositor hands the selection to the focused prompt.
    axTrustedAtLaunch_ = true;
    auto portal = hotkey::PortalHotkeyService::open();
    // The portal may be missing. The manager is still made with it, and portalShortcuts_ records
    // whether shortcuts exist. onBound keeps the trigger's text for the settings window's note.
    portalShortcuts_ = portal != nullptr;
    if (portal) {
      portal->onBound = [this](const std::string& described) { boundTrigger_ = described; };
    }
    hotkey_ = std::make_unique<hotkey::HotkeyManager>(std::move(portal), postToMain);
    return;
  }
  hotkey_ = std::make_unique<hotkey::HotkeyManager>(hotkey::X11HotkeyService::open(), postToMain);
  const hotkey::Trust trust = hotkey::queryX11Trust();
  axTrustedAtLaunch_ = trust.trusted;
  trustMissing_ = trust.missing;
}

AppDelegate::~AppDelegate() { shutdown(); }

void AppDelegate::launch() {
  // launch runs only once; a second call returns at once.
  if (launched_) return;
  launched_ = true;
  // The callbacks below may run after the delegate is destroyed, so each one checks self before
  // touching it.
  QPointer<AppDelegate> self(this);
  host_.setOnLookup([self](const LookupResponse& response) {
    if (self) self->updateLastItem(response);
  });
  host_.setOnWsjtxLookup([self](const std::string&, const LookupResponse& response) {
    if (self) self->showWsjtxResult(response);
  });
  // A socket that fails to start is reported, and launch carries on without it. The only exception
  // is when the app was asked to quit while the alert was open.
  if (!host_.start()) {
    std::string text = "Could not start the VOK lookup socket at " + host_.socketPath() + ".";
    if (!host_.directoryRisk().empty()) text += "\n\n" + host_.directoryRisk();
    runAlert("VOK", qs(text), {"OK"}, false);
    if (quitRequested()) return;
  }
  // The consent object asks through consentAlert_, opens allowed URLs with the desktop's handler
  // and logs under "urlscheme".
  consent_ = std::make_unique<CallbackConsent>(
      AllowedCallbacks(configPath("state.json")),
      [self](const Callback& callback, std::function<void(bool)> answer) {
        if (self) self->consentAlert_.ask(callback.target, callback.call, std::move(answer));
      },
      [](const QUrl& url) { QDesktopServices::openUrl(url); },
      [](const std::string& line) { log("urlscheme", line); });
  urlHandler_ = std::make_unique<URLSchemeHandler>(host_.service(), postToMain, [self](const Callback& callback) {
    if (self) self->consent_->open(callback);
  });
  urlHandler_->onPlainResult = [self](const LookupResponse& response) {
    if (self) self->updateLastItem(response);
  };
  // URLs that arrived before the handler existed are handled now, in their order. exchange empties
  // the buffer, so none of them is handled twice.
  openURLs(std::exchange(earlyURLs_, {}));

  entries_ = buildStatusMenu(menu_);
  connectMenu();
  showStatusItem();

  const VOKSettings settings = loadSettings();
  hotkey_->onTrigger = [self] {
    if (self) self->hotkeyTriggered();
  };
  applyHotkey(settings.hotkeyKeyCode, static_cast<std::uint32_t>(settings.hotkeyModifiers));
  // Only a log hint: neither case can bind a global hotkey, so the user is pointed to a desktop
  // shortcut instead.
  if (wayland_ && !portalShortcuts_) {
    log("hotkey", "this desktop offers no global shortcuts portal; bind "
                  "\"vok-app --action lookup-selection\" to a shortcut in the desktop's keyboard settings");
  } else if (!wayland_ && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    log("hotkey", "on Wayland the hotkey sees keys only while an X11 window has focus; bind "
                  "\"vok-app --action lookup-selection\" to a shortcut in the desktop's keyboard settings");
  }
  // Posted so that the settings window opens after launch has returned, not in the middle of it.
  if ((settings.username.empty() || settings.password.empty()) && !settings.hasFallback()) {
    // Not yet configured: the settings window opens once launch has finished. With a free
    // source set, lookups go to it and nothing is missing.
    postToMain([self] {
      if (self) self->openSettings();
    });
  }
#if VOK_UPDATE_CHECK
  updates().checkIfDue([self](const update::App& app) {
    if (self) promptUpdate(app, self->updates().state());
  });
#endif
}

void AppDelegate::shutdown() {
  // A pkexec dialog left open would hold the quit until the user answered it.
  installCancel_.cancel();
  // Stops work in this order: the install's cancel first, then the hotkey, then the pool's queued
  // jobs, then the host.
  if (hotkey_) hotkey_->unregisterHotkey();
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
  connect(entries_.turnShort, &QAction::triggered, this, [this] {
    if (turnTarget_) turnAntenna(*turnTarget_, TurnPath::shortPath);
  });
  connect(entries_.turnLong, &QAction::triggered, this, [this] {
    if (turnTarget_) turnAntenna(*turnTarget_, TurnPath::longPath);
  });
  // Queued, so the quit runs after the menu's handling has finished.
  connect(entries_.quit, &QAction::triggered, this, [] { quitApp(); }, Qt::QueuedConnection);
  // Queued: the alert's own loop must not run inside the menu's.
  connect(entries_.lastItem, &QAction::triggered, this, [this] {
    if (const LookupResponse* last = recent_.last()) showResultAlert(*last);
  }, Qt::QueuedConnection);
  connect(&notification_, &DesktopNotification::turnChosen, this, [this] {
    if (notified_) turnAntenna(*notified_, TurnPath::shortPath);
  });
}

// Without a tray host the app keeps serving and shows its icon once a tray appears.
void AppDelegate::showStatusItem() {
  // Safe to call again: the tray watch timer calls it on every tick until an icon exists.
  if (statusItem_) return;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (wayland_) {
      // Qt asks for a StatusNotifierWatcher once per process: a later one needs a restart.
      log("", "no system tray is available; the menu's actions are reachable with "
              "vok-app --action NAME. KDE Plasma and most panels have a tray; on GNOME, turn on "
              "the AppIndicator extension, then restart VOK (vok-app --action restart).");
      return;
    }
    // The log line and the connection are made once. Each tick after that comes back here and
    // retries until a tray appears, and then the timer is stopped just below.
    if (!trayWatch_.isActive()) {
      log("", "no system tray is available; the menu's actions are reachable with "
              "vok-app --action NAME. The icon appears once a tray is running (KDE Plasma and most "
              "panels have one; on GNOME, turn on the AppIndicator extension).");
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
      // The URLs of another instance are bounded first and then go the same way as URLs opened at
      // launch.
      openURLs(boundedURLs(request.urls, [](const std::string& line) { log("urlscheme", line); }));
      break;
    case InstanceRequest::Kind::action:
      runAction(request.action);
      break;
  }
}

// An unknown name does nothing. isActionName lists the same eight names.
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
    quitApp();
  } else if (name == "lookup-selection") {
    hotkeyTriggered();
  }
}

void AppDelegate::promptLookup() {
  if (raiseOpenPrompt()) return;
  QPointer<AppDelegate> self(this);
  // prompt_ is set once the dialog is shown, which lets raiseOpenPrompt find it while it waits for
  // input.
  const auto text = runLookupPrompt([self](QDialog& dialog, QLineEdit&) {
    if (self) self->prompt_ = &dialog;
  });
  if (text) runInteractiveLookup(*text);
}

// One prompt at a time: asking again brings the open one to the front.
bool AppDelegate::raiseOpenPrompt() {
  if (!prompt_ || !prompt_->isVisible()) return false;
  prompt_->raise();
  prompt_->activateWindow();
  return true;
}

void AppDelegate::openSettings() {
  // Made on first use. Its onSave hands new settings to the host and rebinds the hotkey.
  if (!settingsWC_) {
    settingsWC_ = std::make_unique<SettingsWindowController>();
    QPointer<AppDelegate> self(this);
    settingsWC_->onSave = [self](const VOKSettings& settings) {
      if (!self) return;
      self->host_.apply(settings);
      self->applyHotkey(settings.hotkeyKeyCode, settings.hotkeyModifiers);
    };
  }
  // Refreshed at every opening, since the portal may have reported a different trigger in the
  // meantime.
  if (wayland_) settingsWC_->setHotkeyNote(waylandHotkeyNote(portalShortcuts_, boundTrigger_));
  settingsWC_->showCurrentSettings();
}

UpdateChecker& AppDelegate::updates() {
  // Made on first use, so a build without the update check only creates it when the menu asks.
  if (!updates_) updates_ = std::make_unique<UpdateChecker>(postToMain);
  return *updates_;
}

void AppDelegate::checkForUpdates() {
#if VOK_UPDATE_CHECK
  QPointer<AppDelegate> self(this);
  updates().check(true, [self](const update::Outcome& outcome) {
    if (self) presentCheckOutcome(outcome, self->updates().state());
  });
#else
  showPackagedUpdatesAlert();
#endif
}

void AppDelegate::installCLI() {
  // A second request is ignored until the result alert of the first has been dismissed.
  // installing_ is cleared only after runAlert returns.
  if (installing_) return;
  installing_ = true;
  QPointer<AppDelegate> self(this);
  // The cancel object is a member, so shutdown can cancel an install still running on the pool.
  lookups_.start([self, cancel = &installCancel_] {
    ToolInstallOutcome outcome = performToolInstall(toolPathInBundle(), cancel);
    postToMain([self, outcome = std::move(outcome)] {
      if (!self) return;
      if (outcome.failed) {
        runAlert("Install failed", qs(outcome.message), {"OK"});
      } else {
        runAlert("Installed", qs("The vok command-line tool was installed to:\n" + outcome.message), {"OK"});
      }
      self->installing_ = false;
    });
  });
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  // Before launch has made the handler, URLs are kept in earlyURLs_ and replayed by launch.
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
  quitApp();
}

void AppDelegate::updateLastItem(const LookupResponse& response) {
  if (!entries_.lastItem) return;
  const auto prefix = response.ok ? std::nullopt : host_.prefixFor(response.input);
  const QString line = qs(lastLookupText(response, prefix));
  // Stops any turn notice still shown on the line, so that it does not replace the new text.
  turnNotice_.cancel();
  entries_.lastItem->setText(menuTitle(line));
  entries_.lastItem->setEnabled(true);
  // Above the separator that follows the line and the turn entries.
  const auto actions = menu_.actions();
  const auto lookup = actions.indexOf(entries_.lookup);
  // The anchor is the action just before the Lookup entry, or the Lookup entry itself when it
  // comes first in the menu.
  recent_.add(response, line, lookup > 0 ? actions[lookup - 1] : entries_.lookup);
  // The entries name this lookup's call and headings; one without a bearing takes them away.
  const bool turnable = response.ok && response.bearing && !host_.rotatorAddress().empty();
  turnTarget_ = turnable ? std::optional(response) : std::nullopt;
  if (!entries_.turnShort) return;
  if (turnable) {
    entries_.turnShort->setText(menuTitle(qs("Turn Antenna to " + visibleText(response.call) + " (" +
                                             headingText(response.bearing->heading) + "\u00B0)")));
    entries_.turnLong->setText(
        qs("Turn Antenna Long Path (" + headingText(response.bearing->longpath) + "\u00B0)"));
  }
  showTurnEntries(menu_, entries_, turnable);
}

void AppDelegate::turnAntenna(const LookupResponse& response, TurnPath path) {
  QPointer<AppDelegate> self(this);
  Host& host = host_;
  // The host is taken by reference and the response by copy. turnFor runs on a pool thread and
  // only the outcome returns to the main thread.
  lookups_.start([self, &host, response, path] {
    const TurnResult result = host.turnFor(response, path);
    postToMain([self, result, response] {
      if (!self) return;
      if (result.ok) {
        if (!self->entries_.lastItem || !response.bearing) return;
        // The notice shows the heading of the path the result reports, not the one asked for.
        const double heading =
            result.path == TurnPath::longPath ? response.bearing->longpath : response.bearing->heading;
        self->turnNotice_.show(*self->entries_.lastItem,
                               menuTitle(qs("Turning to " + headingText(heading) + "\u00B0 (" +
                                            visibleText(response.call) + ")")));
        return;
      }
      // The message names the rotator and the path only when the result carries a rotator address.
      const std::string why =
          result.rotator.empty()
              ? "The antenna did not turn: " + result.error + "."
              : "The rotator at " + visibleText(result.rotator) + " did not turn to the " +
                    std::string(pathName(result.path)) + " path: " + result.error + ".";
      runAlert("Could not turn the antenna", qs(why), {"OK"});
    });
  });
}

// No alert: the operator is in the middle of a contact. A failure replaces the bubble
// too, so that it never shows the station picked before.
void AppDelegate::showWsjtxResult(const LookupResponse& response) {
  updateLastItem(response);
  // The note is added after updateLastItem has set the line, so it stays on the line only until
  // the next lookup.
  if (entries_.lastItem && host_.automaticLookupsPaused()) {
    entries_.lastItem->setText(entries_.lastItem->text() + " (live lookups paused)");
  }
  const auto prefix = host_.prefixFor(response.input);
  const bool turnable = response.ok && response.bearing && !host_.rotatorAddress().empty();
  pacedTurn_ = turnable ? std::optional(response) : std::nullopt;
  // The summary is the menu's line, as the user saw it last.
  wsjtxNotifications_.show(qs(lastLookupText(response, response.ok ? std::nullopt : prefix)),
                           qs(cardText(resultCard(response, prefix, cardContext(response)))));
}

CardContext AppDelegate::cardContext(const LookupResponse& response) {
  const Host::CardSettings settings = host_.cardSettings();
  CardContext context;
  // Own position comes from settings. The station's position and where it operates from are added
  // only for successful lookups.
  if (settings.own) context.own = std::pair{settings.own->lat, settings.own->lon};
  if (response.ok) {
    if (const auto station = host_.stationPositionOf(response)) {
      context.station = std::pair{station->position.lat, station->position.lon};
    }
    context.operatingFrom = host_.operatingFrom(response.input);
  }
  context.distanceUnit = settings.distanceUnit;
  context.now = QDateTime::currentSecsSinceEpoch();
  return context;
}

void AppDelegate::runInteractiveLookup(const QString& text) {
  QPointer<AppDelegate> self(this);
  LookupService& service = host_.service();
  // The input is copied as a std::string for the pool thread. The service is used by reference.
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
  // runAlert runs a nested event loop, so a result posted meanwhile calls this again. That inner
  // call only queues the result, and the outer while loop shows it next.
  pendingAlerts_.push_back(response);
  if (alertShowing_) return;
  alertShowing_ = true;
  while (!pendingAlerts_.empty()) {
    const LookupResponse next = std::move(pendingAlerts_.front());
    pendingAlerts_.pop_front();
    const auto prefix = host_.prefixFor(next.input);
    const AlertText text = resultAlertText(next, next.ok ? std::nullopt : prefix);
    QStringList buttons{"OK"};
    // A call not found turns toward its entity's centre: the country file's heading.
    LookupResponse target = next;
    // Example: a call that is not found but whose prefix has a bearing gets a target with ok set
    // and the prefix's bearing. Only the short path is offered, without Long Path.
    const bool towardEntity = !next.ok && next.error == VOKErrorCode::notFound && prefix && prefix->bearing;
    if (towardEntity) {
      target.ok = true;
      target.bearing = prefix->bearing;
    }
    if (target.ok && target.bearing && !host_.rotatorAddress().empty()) {
      buttons << "Turn Antenna";
      if (!towardEntity) buttons << "Long Path";
    }
    const FailureAction action = failureAction(next);
    if (action == FailureAction::openSettings) buttons << "Settings\u2026";
    if (action == FailureAction::retry) buttons << "Retry";
    QWidget* accessory = makeCardView(qs(failureSentence(next)),
                                      alertRows(next, resultCard(next, prefix, cardContext(next))));
    // Escape is "OK": a dismissed alert must not move the antenna.
    const int chosen = runAlert(qs(text.message), qs(text.informative), buttons, true, 0, accessory);
    // Index 0 ("OK") and -1 (the app quit) both map to empty, so nothing follows.
    const QString button = chosen > 0 && chosen < buttons.size() ? buttons[chosen] : QString();
    if (button == "Turn Antenna") turnAntenna(target, TurnPath::shortPath);
    if (button == "Long Path") turnAntenna(target, TurnPath::longPath);
    if (button == "Retry") runInteractiveLookup(qs(next.input));
    if (button == "Settings\u2026") openSettings();
    // Emitted once for each alert closed, including the queued ones.
    emit resultShown();
  }
  alertShowing_ = false;
}

void AppDelegate::applyHotkey(int keyCode, std::uint32_t modifiers) {
  // A code outside 16 bits comes only from a hand-edited file: no hotkey then.
  hotkey_->keyCode = keyCode > 0 && keyCode <= 0xFFFF ? static_cast<std::uint16_t>(keyCode) : 0;
  hotkey_->modifiers = modifiers;
  hotkey_->registerHotkey();
}

void AppDelegate::hotkeyTriggered() {
  // Trust granted during the run counts only after a restart.
  if (!axTrustedAtLaunch_) {
    showAccessibilityAlert();
    return;
  }
  if (wayland_) {
    promptFromSelection();
    return;
  }
  QPointer<AppDelegate> self(this);
  // this is used only after self has been checked. lookUpSelection then runs on a pool thread, not
  // the main thread.
  lookups_.start([self, this] {
    if (self) lookUpSelection();
  });
}

void AppDelegate::lookUpSelection() {
  std::optional<std::string> callsign;
  {
    // The capture is made once, under the mutex. Two presses close together capture one after the
    // other.
    std::lock_guard lock(captureMutex_);
    if (!capture_) capture_ = std::make_unique<hotkey::X11Capture>(hotkey::restoreClipboardWithQt);
    callsign = hotkey::captureSelectedCallsign(*capture_);
  }
  QPointer<AppDelegate> self(this);
  // No callsign in the selection falls back to the typed prompt on the main thread.
  if (!callsign) {
    postToMain([self] {
      if (self) self->promptLookup();
    });
    return;
  }
  // The lookup runs on the pool thread, and the response is moved into the posted callback.
  LookupResponse response = host_.service().lookup(*callsign, false, kLookupTimeout);
  postToMain([self, response = std::move(response)] {
    if (!self) return;
    self->updateLastItem(response);
    self->showResultAlert(response);
  });
}

// No synthetic copy here: Wayland has no portable way to type into another client.
void AppDelegate::promptFromSelection() {
  if (raiseOpenPrompt()) return;
  QPointer<AppDelegate> self(this);
  const auto text = runLookupPrompt([self](QDialog& dialog, QLineEdit& field) {
    if (self) self->prompt_ = &dialog;
    // Lets the dialog's field be answered from the primary selection while the prompt waits for
    // input.
    answerFromPrimarySelection(dialog, field);
  });
  if (text) runInteractiveLookup(*text);
}

void AppDelegate::showAccessibilityAlert() {
  const QString settingsProgram = desktopSettingsProgram();
  QStringList buttons;
  if (!settingsProgram.isEmpty()) buttons << "Open Settings";
  // "Open Settings" comes first only when a settings program was found. "Later" is always last, so
  // Escape and closing the box choose it.
  buttons << "Relaunch Now" << "Later";
  const QString informative =
      "To look up the callsign you've selected, VOK reads the selection and sends a copy "
      "keystroke. " + qs(trustMissing_) +
      "\n\nVOK only checks this at start: once it is available, click \u201CRelaunch Now\u201D.";
  const int chosen = runAlert("Enable VOK in Accessibility", informative, buttons);
  // -1, when the app quit during the alert, counts as "Later".
  const QString button = chosen >= 0 && chosen < buttons.size() ? buttons[chosen] : "Later";
  if (button == "Open Settings") {
    // Nothing to watch for afterwards: an X server gains no extension while it runs, and
    // the display itself does not change under a running app.
    QProcess::startDetached(settingsProgram, {});
  } else if (button == "Relaunch Now") {
    relaunch();
  }
}

}  // namespace vok::app
