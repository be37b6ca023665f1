/*
 * Paces notifications to one per kGap. show either passes one through at once or keeps it as the
 * single waiting pair and arms a single-shot timer. flush, run by the timer, shows the waiting
 * pair once the gap has passed and re-arms when it fires early. now_ can be replaced, so time can
 * be driven from outside.
 */
#include "app/notification_pacer.h"

namespace vok::app {

NotificationPacer::NotificationPacer(Show show, std::function<Clock::time_point()> now)
    : show_(std::move(show)), now_(std::move(now)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &NotificationPacer::flush);
}

void NotificationPacer::show(const QString& summary, const QString& body) {
  const Clock::time_point now = now_();
  // While one is waiting, a new one never goes out ahead of it; it replaces the waiting one
  // instead.
  if (!waiting_ && (!shownAt_ || now - *shownAt_ >= kGap)) {
    shownAt_ = now;
    show_(summary, body);
    return;
  }
  waiting_.emplace(summary, body);
  // A running timer already aims at the end of the gap, so it is not restarted.
  if (!timer_.isActive()) arm(now);
}

void NotificationPacer::flush() {
  if (!waiting_) return;
  const Clock::time_point now = now_();
  if (shownAt_ && now - *shownAt_ < kGap) {
    arm(now);  // early: a timer may fire before its time
    return;
  }
  // The exchange clears waiting_ before show_ runs, so a show_ that calls show again finds nothing
  // waiting.
  auto [summary, body] = *std::exchange(waiting_, std::nullopt);
  shownAt_ = now;
  show_(summary, body);
}

void NotificationPacer::arm(Clock::time_point now) {
  // Example: shown 300 ms ago gives a 700 ms timer. When the gap has already passed, left is zero
  // or negative and the 1 ms floor keeps the timer positive.
  const auto left = shownAt_ ? kGap - std::chrono::duration_cast<std::chrono::milliseconds>(now - *shownAt_)
                             : std::chrono::milliseconds(0);
  timer_.start(std::max(left, std::chrono::milliseconds(1)));
}

}  // namespace vok::app
