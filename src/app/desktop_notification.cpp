#include "app/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace vok::app {

QString notificationBody(const QString& text, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return text;
  QString escaped = text;
  return escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

void DesktopNotification::show(const QString& summary, const QString& body) {
  if (markup_) {
    notify(summary, notificationBody(body, *markup_));
    return;
  }
  const QDBusMessage ask = QDBusMessage::createMethodCall(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
  QPointer<DesktopNotification> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [self, summary, body](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QStringList> reply = *w;
            w->deleteLater();
            if (!self) return;
            // Unanswered, escape: a server that reads markup shows escapes as the text.
            self->markup_ = !reply.isValid() || reply.value().contains("body-markup");
            self->notify(summary, notificationBody(body, *self->markup_));
          });
}

void DesktopNotification::notify(const QString& summary, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify");
  // No result to act on: the bubble is dismissed, or goes, when the server decides.
  call << QString("VOK") << shownId_ << QString() << summary << body << QStringList() << QVariantMap()
       << -1;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  QPointer<DesktopNotification> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [self](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    if (self && reply.isValid()) self->shownId_ = reply.value();
    w->deleteLater();
  });
  emit sent();
}

}  // namespace vok::app
