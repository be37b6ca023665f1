#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. Each one
// replaces the one shown before it, so a run of lookups leaves one bubble.

#include <QObject>
#include <QString>

#include <optional>

namespace vok::app {

// The body as a server shows it: with body markup, record text from outside must not become
// links or images, so "&", "<" and ">" are escaped; without, it goes as it is.
QString notificationBody(const QString& text, bool serverReadsMarkup);

class DesktopNotification : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Returns at once; without a notification server nothing is shown. The first call asks
  // the server whether it reads markup.
  void show(const QString& summary, const QString& body);

 signals:
  // The Notify call went out (benchmarks and tests wait on it).
  void sent();

 private:
  void notify(const QString& summary, const QString& body);

  uint shownId_ = 0;  // the server's id of the last one, 0 before the first answer
  std::optional<bool> markup_;  // whether the server reads body markup, once it said
};

}  // namespace vok::app
