// WSJT-X picks' notifications: one a second at most, the latest of a burst shown last.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "app/notification_pacer.h"

namespace vok::app {
namespace {

using namespace std::chrono_literals;
using Clock = NotificationPacer::Clock;

TEST(NotificationPacerTest, ABurstShowsItsFirstAtOnceAndItsLatestWhenTheSecondIsOver) {
  Clock::time_point now = Clock::now();
  std::vector<std::string> shown;
  NotificationPacer pacer([&](const QString& summary, const QString&) { shown.push_back(summary.toStdString()); },
                          [&] { return now; });
  // Two cached calls alternating, a datagram every 10 ms for 2.5 s.
  for (int i = 0; i < 250; ++i) {
    pacer.show(i % 2 ? "DL1ABC" : "JA1XYZ", "body " + QString::number(i));
    now += 10ms;
    pacer.flush();  // as the timer would, at any moment
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"JA1XYZ", "DL1ABC", "DL1ABC"}));
  EXPECT_TRUE(pacer.waiting());
  now += 1s;
  pacer.flush();
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.back(), "DL1ABC");  // the 250th
  EXPECT_FALSE(pacer.waiting());

  now += 5s;  // quiet for a while: the next one goes at once
  pacer.show("K1ABC", "");
  EXPECT_EQ(shown.back(), "K1ABC");
}

// The waiting one needs nothing but the event loop to be shown.
TEST(NotificationPacerTest, TheTimerShowsTheWaitingOne) {
  Clock::time_point now = Clock::now();
  std::vector<std::string> shown;
  NotificationPacer pacer([&](const QString& summary, const QString&) { shown.push_back(summary.toStdString()); },
                          [&] { return now; });
  pacer.show("first", "");
  now += 990ms;  // the timer is armed for the 10 ms left
  pacer.show("second", "");
  pacer.show("third", "");
  now += 10ms;
  QElapsedTimer waited;
  waited.start();
  while (shown.size() < 2 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "third"}));
}

}  // namespace
}  // namespace vok::app
