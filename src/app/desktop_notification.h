#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. Each one
// replaces the one shown before it, so a run of lookups leaves one bubble.

#include <QObject>
#include <QString>

namespace vok::app {

class DesktopNotification : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Returns at once; without a notification server nothing is shown.
  void show(const QString& summary, const QString& body);

 signals:
  // The Notify call went out (benchmarks and tests wait on it).
  void sent();

 private:
  uint shownId_ = 0;  // the server's id of the last one, 0 before the first answer
};

}  // namespace vok::app
