// Without an X11 display the hotkey's lookup explains what is missing instead of capturing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

#include "app/app_delegate.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

TEST(TrustAlertTest, WithoutADisplayAPressExplainsWhatIsMissingAndLaterChangesNothing) {
  test::TempConfig config;
  AppDelegate delegate;
  ASSERT_FALSE(delegate.trustedAtLaunch());
  QString message;
  QString informative;
  QStringList buttons;
  int shown = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box || !box->isVisible()) continue;
      ++shown;
      message = box->text();
      informative = box->informativeText();
      buttons.clear();
      QAbstractButton* later = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        buttons << button->text();
        if (button->text() == "Later") later = button;
      }
      if (later) later->click();
    }
  });
  watcher.start(10);
  for (int press = 1; press <= 2; ++press) {
    delegate.runAction("lookup-selection");  // returns once the alert is answered
    EXPECT_EQ(shown, press);
    EXPECT_EQ(message, "Enable VOK in Accessibility");
    EXPECT_TRUE(informative.contains("no X11 display")) << informative.toStdString();
    // Nothing can supply it during the run, so the app promises no watch for it.
    EXPECT_TRUE(informative.contains("only checks this at start")) << informative.toStdString();
    EXPECT_FALSE(informative.contains("relaunch itself")) << informative.toStdString();
    ASSERT_GE(buttons.size(), 2);
    EXPECT_EQ(buttons.mid(buttons.size() - 2), (QStringList{"Relaunch Now", "Later"}));
  }
}

}  // namespace
}  // namespace vok::app
