// The update alerts offscreen: their texts, and what each answer leaves behind.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "app/update_alerts.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

// Stands in for the browser: the desktop's opener hands https addresses to it.
class Browser : public QObject {
  Q_OBJECT
 public:
  // Registering a handler for "https" sends those URLs to this object's open slot instead of a
  // real browser; the destructor removes it so that later tests are unaffected.
  Browser() { QDesktopServices::setUrlHandler("https", this, "open"); }
  ~Browser() override { QDesktopServices::unsetUrlHandler("https"); }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// Answers the next alert with the button titled `answer` and keeps what it said.
class Answer {
 public:
  // The alert runs its own event loop, so this timer fires from inside promptUpdate and answers
  // from there.
  explicit Answer(QString answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // On each tick, any visible QMessageBox has its main and informative text and every button
      // title recorded, then the button titled answer_ is clicked; if none matches, the box stays
      // open and is tried again on the next tick.
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box || !box->isVisible()) continue;
        texts = {box->text(), box->informativeText()};
        buttons.clear();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == answer_) button->click();
        }
      }
    });
    // Polls every 10 ms for as long as the Answer lives, so each block scope below ends its
    // polling.
    timer_.start(10);
  }
  QStringList texts;
  QStringList buttons;

 private:
  QString answer_;
  QTimer timer_;
};

class UpdateAlerts : public testing::Test {
 protected:
  // An update with no name, version 2.5, a download link and a release page.
  update::App app() const {
    return {std::nullopt, "2.5", "https://vok.radio/dl/vok-2.5.tar.gz", "https://vok.radio/releases/2.5"};
  }

  test::TempConfig config;
  // The state file sits in the temporary config folder, so a fresh UpdateState on the same path
  // can show what was saved.
  update::UpdateState state{config.root() + "/state.json"};
  Browser browser;
};

TEST_F(UpdateAlerts, OfferNamesTheVersionAndEachAnswerDoesItsOwnThing) {
  {
    Answer later("Later");
    promptUpdate(app(), state);  // returns once answered
    EXPECT_EQ(later.texts, (QStringList{"VOK 2.5 is available", "You're running 1.0.0."}));
    EXPECT_EQ(later.buttons, (QStringList{"Update", "Skip This Version", "Later"}));
  }
  EXPECT_TRUE(browser.opened.isEmpty());
  EXPECT_EQ(state.dismissedVersion(), std::nullopt);

  {
    Answer update("Update");
    promptUpdate(app(), state);
  }
  // Update opens the release page, not the download link, and records no dismissal.
  EXPECT_EQ(browser.opened, QStringList{"https://vok.radio/releases/2.5"});
  EXPECT_EQ(state.dismissedVersion(), std::nullopt);

  {
    Answer skip("Skip This Version");
    update::App named = app();
    // With a name set, the title uses it in place of "VOK".
    named.name = "VOK Lookup";
    promptUpdate(named, state);
    EXPECT_EQ(skip.texts.value(0), "VOK Lookup 2.5 is available");
  }
  EXPECT_EQ(state.dismissedVersion(), "2.5");
  // A fresh UpdateState reads "2.5" back, so Skip saved it to the file, not just in memory.
  EXPECT_EQ(update::UpdateState(state.path()).dismissedVersion(), "2.5");
  // Skip opens nothing: the only URL is still the one from Update.
  EXPECT_EQ(browser.opened.size(), 1);
}

TEST_F(UpdateAlerts, MenuCheckSaysUpToDateOrThatItFailed) {
  using Kind = update::Outcome::Kind;
  {
    Answer ok("OK");
    presentCheckOutcome({Kind::upToDate, std::nullopt}, state);
    EXPECT_EQ(ok.texts, (QStringList{"You're up to date", "VOK 1.0.0 is the latest version."}));
    EXPECT_EQ(ok.buttons, QStringList{"OK"});
  }
  {
    Answer ok("OK");
    presentCheckOutcome({Kind::failed, std::nullopt}, state);
    EXPECT_EQ(ok.texts, (QStringList{"Couldn't check for updates",
                                     "Please check your connection and try again later."}));
    EXPECT_EQ(ok.buttons, QStringList{"OK"});
  }
  {
    Answer offer("Later");
    // An update outcome shows the same offer that promptUpdate gives.
    presentCheckOutcome({Kind::update, app()}, state);
    EXPECT_EQ(offer.texts.value(0), "VOK 2.5 is available");
  }
}

}  // namespace
}  // namespace vok::app

#include "update_alerts_test.moc"
