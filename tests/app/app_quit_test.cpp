// A quit with a modal alert of several buttons open, offscreen: the alert cannot hold it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "app/alerts.h"
#include "app/app_quit.h"

namespace vok::app {
namespace {

// Runs a three-button alert inside the main loop and does `act` to it once it shows; true
// when the loop ended by itself (not by the 10 s guard). `answer` is what runAlert returned.
bool endsWithTheAlertOpen(const std::function<void(QMessageBox&)>& act, int& answer) {
  answer = -2;
  QTimer::singleShot(0, [&answer] {
    answer = runAlert("An update is available", "", {"Update", "Skip This Version", "Later"}, false);
    QCoreApplication::exit(0);
  });
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box || !box->isVisible()) continue;
      watcher.stop();
      act(*box);
      return;
    }
  });
  watcher.start(10);
  bool stuck = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&stuck] {
    stuck = true;
    QCoreApplication::exit(1);
  });
  guard.start(10000);
  const int status = QApplication::exec();
  return !stuck && status == 0;
}

TEST(AppQuitTest, ClosingAnAlertOfSeveralButtonsChoosesTheLast) {
  int answer = 0;
  EXPECT_TRUE(endsWithTheAlertOpen([](QMessageBox& box) { box.close(); }, answer));
  EXPECT_EQ(answer, 2);
}

// What the session manager sends at logout reaches the app as the toolkit's own quit.
TEST(AppQuitTest, TheToolkitsQuitEndsTheAppWithTheAlertOpen) {
  routeQuitRequests(*qApp);
  int answer = 0;
  EXPECT_TRUE(endsWithTheAlertOpen([](QMessageBox&) { QCoreApplication::quit(); }, answer));
  EXPECT_NE(answer, 0);
  EXPECT_NE(answer, 1);
  EXPECT_TRUE(quitRequested());
}

}  // namespace
}  // namespace vok::app
