#pragma once
// Notifications for a stream of events (WSJT-X/JTDX picks): at most one a second, and of
// those that came within the second the latest is the one shown, when the second is over.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <algorithm>
#include <utility>

namespace vok::app {

class NotificationPacer : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  using Show = std::function<void(const QString& summary, const QString& body)>;
  static constexpr std::chrono::milliseconds kGap{1000};

  explicit NotificationPacer(Show show, std::function<Clock::time_point()> now = Clock::now);

  // At once when the last was shown a second ago or longer; otherwise it replaces the one
  // waiting, shown by the timer when the second is over.
  void show(const QString& summary, const QString& body);
  // What the timer calls: shows the one waiting when its time has come.
  void flush();
  bool waiting() const { return waiting_.has_value(); }

 private:
  void arm(Clock::time_point now);

  Show show_;
  std::function<Clock::time_point()> now_;
  QTimer timer_;
  std::optional<Clock::time_point> shownAt_;
  std::optional<std::pair<QString, QString>> waiting_;
};

}  // namespace vok::app
