#pragma once
// Owns everything long-lived in vok-app: the host (settings, cache, lookup service, socket),
// the tray icon and its menu; runs launch and shutdown and every menu action.

#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/callback_consent.h"
#include "app/consent_alert.h"
#include "app/desktop_notification.h"
#include "app/recent_results.h"
#include "app/result_card.h"
#include "app/notification_pacer.h"
#include "app/status_menu.h"
#include "app/tool_install.h"
#include "app/turn_notice.h"
#include "app/update_checker.h"
#include "core/lookup_response.h"
#include "host/host.h"
#include "hotkey/hotkey_manager.h"
#include "urlscheme/url_scheme_handler.h"

class QSystemTrayIcon;

namespace vok::hotkey {
class X11Capture;
}

namespace vok::app {

class SettingsWindowController;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  AppDelegate();  // settings, cache, lookup service; shows nothing yet
  ~AppDelegate() override;

  // Socket and discovery file, URL handling, tray icon and menu, hotkey, first-run steps.
  void launch();
  // Socket and discovery file removed. Safe to repeat.
  void shutdown();

  // What another start of vok-app handed over.
  void handle(const InstanceRequest& request);
  void runAction(const std::string& name);

  void promptLookup();
  void openSettings();
  void checkForUpdates();
  void copySocketPath();
  void installCLI();
  void relaunch();
  void openURLs(const std::vector<std::string>& urls);

  void updateLastItem(const LookupResponse& response);
  void runInteractiveLookup(const QString& text);
  void showResultAlert(const LookupResponse& response);
  // A DX call WSJT-X or JTDX announced: the menu line, and a notification when found.
  void showWsjtxResult(const LookupResponse& response);
  // Turns the antenna toward the response's bearing off the main thread; a failure is an
  // alert naming the rotator and the reason, success says nothing.
  void turnAntenna(const LookupResponse& response, TurnPath path);

  // The hotkey and the "lookup-selection" action: the selected callsign looked up, or the prompt.
  void hotkeyTriggered();
  // After settings were saved: the new combination replaces the old one at once.
  void applyHotkey(int keyCode, std::uint32_t modifiers);
  void showAccessibilityAlert();
  bool trustedAtLaunch() const { return axTrustedAtLaunch_; }

  QMenu& menu() { return menu_; }
  const StatusMenu& entries() const { return entries_; }
  const std::string& socketPath() const { return host_.socketPath(); }

 signals:
  // After the result alert of an interactive lookup was dismissed (tests wait on it).
  void resultShown();

 private:
  void showStatusItem();
  void connectMenu();
  void lookUpSelection();  // on a background thread
  void promptFromSelection();  // Wayland: the prompt first, then the selection
  bool raiseOpenPrompt();      // true when a lookup prompt is open
  UpdateChecker& updates();  // created on first use, at the latest at launch
  CardContext cardContext(const LookupResponse& response);  // the settings in force and the time now

  Host host_;
  ConsentAlert consentAlert_;
  std::unique_ptr<CallbackConsent> consent_;      // before the handler: its callbacks end here
  std::unique_ptr<URLSchemeHandler> urlHandler_;  // after the host: its lookups use the service
  std::vector<std::string> earlyURLs_;            // handed over before the handler existed
  QMenu menu_;
  StatusMenu entries_;
  RecentResults recent_;
  TurnNotice turnNotice_;
  DesktopNotification notification_;
  // A sender alternating calls must not become a bubble per datagram.
  NotificationPacer wsjtxNotifications_{[this](const QString& summary, const QString& body) {
    notified_ = pacedTurn_;
    notification_.show(summary, body, notified_.has_value());
  }};
  QSystemTrayIcon* statusItem_ = nullptr;
  QTimer trayWatch_;
  bool launched_ = false;
  QPointer<QDialog> prompt_;  // the lookup prompt while it is open
  std::optional<LookupResponse> turnTarget_;  // the last lookup with a bearing, for the menu
  std::optional<LookupResponse> notified_;    // the last notified one that can be turned to
  std::optional<LookupResponse> pacedTurn_;   // the same for the one the pacer shows next
  std::deque<LookupResponse> pendingAlerts_;
  bool alertShowing_ = false;
  std::unique_ptr<hotkey::HotkeyManager> hotkey_;
  std::unique_ptr<SettingsWindowController> settingsWC_;  // made at the first opening
  bool wayland_ = false;           // a native Wayland client
  bool portalShortcuts_ = false;   // the desktop portal binds the hotkey
  std::string boundTrigger_;       // the portal's description of the bound shortcut
  bool axTrustedAtLaunch_ = false;
  std::string trustMissing_;
  std::unique_ptr<UpdateChecker> updates_;
  bool installing_ = false;  // pkexec waits for the user; one install at a time
  ToolInstallCancel installCancel_;  // ended at shutdown
  std::mutex captureMutex_;  // one capture at a time: copies must not interleave on the clipboard
  std::unique_ptr<hotkey::X11Capture> capture_;  // guarded by captureMutex_; made at the first capture
  QThreadPool lookups_;  // last: waits for running lookups before the host goes
};

}  // namespace vok::app
