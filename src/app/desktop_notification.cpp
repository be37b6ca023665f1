#include "app/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace vok::app {

void DesktopNotification::show(const QString& summary, const QString& body) {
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
