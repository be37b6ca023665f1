/*
 * Sends desktop notifications over the session bus. The first show asks the server for its
 * capabilities without waiting and caches markup and action support; later shows go straight to
 * notify. notify passes the last reply's id as the id to replace, so each bubble replaces the one
 * before it, and stores the new id when the reply comes. A single subscription to ActionInvoked
 * turns a click on "Turn Antenna" on the latest bubble into turnChosen.
 */
#include "app/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace vok::app {

// Example: "a<b & c" becomes "a&lt;b &amp; c". The '&' goes first, so the entities added for '<'
// and '>' are not escaped a second time.
QString notificationBody(const QString& text, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return text;
  QString escaped = text;
  return escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

namespace {

// The desktop file's and the icon's name: servers show the app's picture and name by it.
const QString kAppName = "radio.vok.VOK";
const QString kTurnKey = "turn";

}  // namespace

void DesktopNotification::show(const QString& summary, const QString& body, bool offerTurn) {
  if (markup_) {
    notify(summary, notificationBody(body, *markup_), offerTurn);
    return;
  }
  const QDBusMessage ask = QDBusMessage::createMethodCall(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities");
  // Until the first reply arrives markup_ is still empty, so each show in that window sends its
  // own GetCapabilities; each reply sets the cached values and sends its own notification.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
  QPointer<DesktopNotification> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [self, summary, body, offerTurn](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QStringList> reply = *w;
            w->deleteLater();
            // A reply that arrives after the object is gone is dropped.
            if (!self) return;
            // Unanswered, escape: a server that reads markup shows escapes as the text.
            self->markup_ = !reply.isValid() || reply.value().contains("body-markup");
            // Actions count only with a valid reply that lists them, while markup is assumed when
            // there is no valid reply.
            self->actions_ = reply.isValid() && reply.value().contains("actions");
            self->notify(summary, notificationBody(body, *self->markup_), offerTurn);
          });
}

void DesktopNotification::actionInvoked(uint id, const QString& key) {
  // Id 0 means no bubble has been confirmed yet. Only the latest id matches, so a click on an
  // older, replaced bubble does nothing.
  if (id != 0 && id == shownId_ && key == kTurnKey) emit turnChosen();
}

void DesktopNotification::notify(const QString& summary, const QString& body, bool offerTurn) {
  QStringList actions;
  if (offerTurn && actions_) {
    actions << kTurnKey << "Turn Antenna";
    // The subscription is made once; when the connect fails, the next notify that offers the
    // action tries again.
    if (!listening_) {
      listening_ = QDBusConnection::sessionBus().connect(
          QString(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
          "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    }
  }
  QVariantMap hints;
  hints["desktop-entry"] = kAppName;
  hints["image-path"] = kAppName;
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify");
  // No result to act on: the bubble is dismissed, or goes, when the server decides.
  call << QString("VOK") << shownId_ << kAppName << summary << body << actions << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  QPointer<DesktopNotification> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [self](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    // Only a valid reply updates the id; a failed call keeps the previous id, so the next bubble
    // still replaces the last one shown.
    if (self && reply.isValid()) self->shownId_ = reply.value();
    w->deleteLater();
  });
  // Emitted as soon as the call is queued, not when the server answers.
  emit sent();
}

}  // namespace vok::app
