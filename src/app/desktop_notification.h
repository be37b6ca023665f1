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
  // the server whether it reads markup and offers actions. offerTurn: a "Turn Antenna"
  // action, where the server offers actions.
  void show(const QString& summary, const QString& body, bool offerTurn = false);

 signals:
  // The Notify call went out (benchmarks and tests wait on it).
  void sent();
  // The user chose "Turn Antenna" on the bubble shown last.
  void turnChosen();

 private slots:
  void actionInvoked(uint id, const QString& key);

 private:
  void notify(const QString& summary, const QString& body, bool offerTurn);

  uint shownId_ = 0;  // the server's id of the last one, 0 before the first answer
  std::optional<bool> markup_;  // whether the server reads body markup, once it said
  bool actions_ = false;        // whether it offers actions, once it said
  bool listening_ = false;      // for ActionInvoked
};

}  // namespace vok::app
