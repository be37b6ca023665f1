#pragma once
// "Turning to 299.6° (N0CALL)" in the menu line's place for a while after a turn was sent,
// then the line as it was.

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

namespace vok::app {

class TurnNotice : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kShown{10000};

  explicit TurnNotice(std::chrono::milliseconds shown = kShown);

  void show(QAction& line, const QString& text);
  // The line gets a new text of its own: nothing to put back any more.
  void cancel();
  // What the timer does when it runs out.
  void restore();
  const QTimer& timer() const { return timer_; }

 private:
  QTimer timer_;
  QPointer<QAction> line_;
  QString before_;
};

}  // namespace vok::app
