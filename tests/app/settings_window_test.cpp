// The settings window offscreen: its layout as a screen reader meets it, and the fields
// filled from the settings file by the read that runs off the main thread.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/hotkey_note.h"
#include "app/settings_window.h"
#include "hotkey/hotkey_recorder_view.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

using test::waitFor;

// Finds the label whose buddy is the given field, which is how a screen reader names that field;
// returns nullptr if there is none.
QLabel* buddyOf(const QWidget& window, const QWidget* field) {
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->buddy() == field) return label;
  }
  return nullptr;
}

// Finds a push button by its exact visible text, or returns nullptr when no button has that text.
QPushButton* button(const QWidget& window, const QString& title) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == title) return b;
  }
  return nullptr;
}

// Each test gets its own temporary config directory, created up front so that writeSettings can
// open config.json inside it.
class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() {
    std::filesystem::create_directories(config_.dir());
    // No keyring in this process: the file's password member is what loads.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  }
  // Overwrites config.json with exactly this text; the window reads it again on each
  // showCurrentSettings.
  void writeSettings(const std::string& json) { std::ofstream(config_.path("config.json")) << json; }

  test::TempConfig config_;
};

TEST_F(SettingsWindowTest, LayoutFieldsLabelsAndButtons) {
  SettingsWindowController window;
  window.show();
  EXPECT_EQ(window.windowTitle(), "VOK Settings");
  // A fixed 460 by 715: equal minimum and maximum sizes keep the user from resizing it.
  EXPECT_EQ(window.size(), QSize(460, 715));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(window.windowModality(), Qt::NonModal);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);

  // Top to bottom, as a screen reader lists them.
  auto fields = window.findChildren<QLineEdit*>();
  // findChildren does not return widgets in layout order, so the fields are sorted by their y
  // position to get the top-to-bottom order.
  std::sort(fields.begin(), fields.end(), [](QLineEdit* a, QLineEdit* b) { return a->y() < b->y(); });
  const QList<QLineEdit*> expectedOrder{window.username, window.password, window.latitude,
                                        window.longitude, window.locator, window.wsjtxListen, window.wsjtxLogFile,
                                        window.rotator, window.hamqthUsername, window.hamqthPassword};
  EXPECT_EQ(fields, expectedOrder);
  // Each row gives the field, its buddy label's text and the field's placeholder. Every label must
  // be 120 wide and every field at least 280.
  const struct {
    QLineEdit* field;
    const char* label;
    const char* placeholder;
  } rows[] = {
      {window.username, "VOK Username", "VOK username (e.g. N0CALL)"},
      {window.password, "VOK Password", "VOK password"},
      {window.latitude, "Latitude", "e.g. 51.05 or 51,05 N (north +, south \u2212)"},
      {window.longitude, "Longitude", "e.g. 4.40 or 0.12 W (east +, west \u2212)"},
      {window.locator, "Locator", "or a locator, e.g. JO21EB (fills both)"},
      {window.wsjtxListen, "UDP Address", "e.g. 239.255.0.1:2237"},
      {window.wsjtxLogFile, "Log File", "e.g. ~/wsjtx-vok.adi"},
      {window.rotator, "Rotator", "rotctld host:port, e.g. 127.0.0.1:4533"},
      {window.hamqthUsername, "HamQTH User", "free account at hamqth.com"},
      {window.hamqthPassword, "HamQTH Password", "HamQTH password"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    QLabel* label = buddyOf(window, row.field);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), row.label);
    EXPECT_EQ(label->width(), 120);
    EXPECT_LE(label->sizeHint().width(), label->width()) << "the label is cut off";
    EXPECT_GE(row.field->width(), 280);
    EXPECT_EQ(row.field->placeholderText(), row.placeholder);
  }
  EXPECT_EQ(window.password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(window.hamqthPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(window.callook->text(), "callook.info for US calls (no account)");
  // The callook box sits below the HamQTH password, and its bottom edge, mapped into window
  // coordinates, must not reach past the top of the Save button.
  EXPECT_GT(window.callook->y(), window.hamqthPassword->y());
  EXPECT_LE(window.callook->mapTo(&window, QPoint(0, window.callook->height())).y(),
            button(window, "Save")->mapTo(&window, QPoint(0, 0)).y());
  // The hotkey recorder has a fixed 150 by 26 size and is named by its own buddy label, like the
  // text fields.
  EXPECT_EQ(window.recorder->size(), QSize(150, 26));
  ASSERT_NE(buddyOf(window, window.recorder), nullptr);
  EXPECT_EQ(buddyOf(window, window.recorder)->text(), "Hotkey");

  QStringList texts;
  // Section headings are plain labels, so they are looked up by exact text among all labels; on
  // failure the joined list shows what was actually found.
  for (QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("YOUR QTH (OPTIONAL \u2014 ENABLES BEARING)")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("LOOKUP HOTKEY"));
  EXPECT_TRUE(texts.contains("WSJT-X / JTDX (OPTIONAL)"));
  EXPECT_TRUE(texts.contains("ANTENNA ROTATOR (OPTIONAL)"));
  EXPECT_TRUE(texts.contains("FREE SOURCES"));

  for (const char* title : {"Record", "Clear", "Cancel", "Save"}) {
    EXPECT_NE(button(window, title), nullptr) << title;
  }
  // Cancel must lie to the left of Save.
  EXPECT_TRUE(button(window, "Save")->isDefault());
  EXPECT_LT(button(window, "Cancel")->x(), button(window, "Save")->x());
}

TEST_F(SettingsWindowTest, TheHotkeyNotesFitAboveTheButtons) {
  // The default note and three Wayland variants, the last carrying a full key combination, must
  // each wrap completely inside their label and end above Save.
  const QString notes[] = {hotkeyNote(), waylandHotkeyNote(false, ""), waylandHotkeyNote(true, ""),
                           waylandHotkeyNote(true, "Press Ctrl+Alt+Shift+Super+Page_Down")};
  for (const QString& note : notes) {
    SCOPED_TRACE(note.toStdString());
    SettingsWindowController window;
    // A new window already shows hotkeyNote(), so only the other notes are set.
    if (note != hotkeyNote()) window.setHotkeyNote(note);
    window.show();
    QLabel* shown = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      // If several labels match, the last one wins; with a unique note it is that note's own
      // label.
      if (label->text() == note) shown = label;
    }
    ASSERT_NE(shown, nullptr);
    // A height of at least heightForWidth means the wrapped text is not clipped.
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
    const int bottom = shown->mapTo(&window, QPoint(0, shown->height())).y();
    EXPECT_LE(bottom, button(window, "Save")->mapTo(&window, QPoint(0, 0)).y());
  }
}

TEST_F(SettingsWindowTest, OpeningFillsTheFieldsFromTheFileAndDropsUnsavedEdits) {
  // The modifier bits 786432 must reach the recorder unchanged, and a qthLat of 51 checks that
  // whole numbers are shown with .0.
  writeSettings(R"({"username":"dl1abc","password":" secret ","hotkeyKeyCode":40,)"
                R"("hotkeyModifiers":786432,"qthLat":51,"qthLon":4.4,"rotator":"shack:4533",)"
                R"("wsjtxListen":"239.255.0.1:2237","wsjtxLogFile":"~/w.adi"})");
  SettingsWindowController window;
  window.showCurrentSettings();
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
  EXPECT_EQ(window.username->text(), "dl1abc");
  // With no keyring, the password comes from the file with its blanks intact.
  EXPECT_EQ(window.password->text(), " secret ");
  EXPECT_EQ(window.latitude->text(), "51.0");
  EXPECT_EQ(window.longitude->text(), "4.4");
  EXPECT_EQ(window.recorder->keyCode, 40);
  EXPECT_EQ(window.recorder->modifiers, 786432u);
  EXPECT_EQ(window.wsjtxListen->text(), "239.255.0.1:2237");
  EXPECT_EQ(window.wsjtxLogFile->text(), "~/w.adi");
  EXPECT_EQ(window.rotator->text(), "shack:4533");
  EXPECT_TRUE(button(window, "Save")->isEnabled());

  window.username->setText("edited");
  // A changed user name and a cleared hotkey are both unsaved. Cancel drops them and reopening
  // reads the file again, so dl1abc and key 40 come back.
  window.clearTapped();
  button(window, "Cancel")->click();
  EXPECT_FALSE(window.isVisible());

  window.showCurrentSettings();
  ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
  EXPECT_EQ(window.username->text(), "dl1abc");
  EXPECT_EQ(window.recorder->keyCode, 40);
}

// Said on X11, where the window starts with it: what the hotkey needs on this system.
TEST_F(SettingsWindowTest, OpeningShowsTheFreeSourcesAsSaved) {
  // Under both saved orders, the callook box follows whether callook is in fallbackSources, and it
  // stays enabled.
  for (const bool withCallook : {true, false}) {
    writeSettings(std::string(R"({"username":"","hotkeyKeyCode":0,"hotkeyModifiers":0,"hamqthUsername":"ok2cqr",)") +
                  (withCallook ? R"("fallbackSources":["callook","hamqth"]})" : R"("fallbackSources":["hamqth"]})"));
    SettingsWindowController window;
    window.showCurrentSettings();
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    EXPECT_EQ(window.hamqthUsername->text(), "ok2cqr");
    EXPECT_EQ(window.hamqthPassword->text(), "");  // no keyring here
    EXPECT_EQ(window.callook->isChecked(), withCallook);
    EXPECT_TRUE(window.callook->isEnabled());
  }
}

TEST_F(SettingsWindowTest, TheHotkeyNoteSaysWhatTheHotkeyNeedsHere) {
  // The note must name the X11 XTest route and the global shortcuts portal, and must not mention
  // Accessibility.
  EXPECT_TRUE(hotkeyNote().contains("X11 session with the XTest extension")) << hotkeyNote().toStdString();
  EXPECT_TRUE(hotkeyNote().contains("global shortcuts portal")) << hotkeyNote().toStdString();
  EXPECT_FALSE(hotkeyNote().contains("Accessibility")) << hotkeyNote().toStdString();
}

TEST_F(SettingsWindowTest, SaveIsDisabledUntilTheReadIsBack) {
  writeSettings(R"({"username":"u","password":"p","hotkeyKeyCode":0,"hotkeyModifiers":0})");
  SettingsWindowController window;
  window.showCurrentSettings();
  // The answer arrives through the event loop: until then the fields are empty, and saving
  // them would wipe the file.
  EXPECT_TRUE(window.busy());
  EXPECT_FALSE(button(window, "Save")->isEnabled());
  // The fields are disabled as well, so nothing can be typed into them before the read fills them.
  EXPECT_FALSE(window.username->isEnabled());
  ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
  EXPECT_TRUE(button(window, "Save")->isEnabled());
}

// Closed from its title bar while the save runs, and perhaps opened again: a save that then
// fails (no keyring here) shows the window again under its alert, with what the user typed.
TEST_F(SettingsWindowTest, AFailedSaveAfterTheWindowClosedShowsItAgainWithTheInput) {
  // Both rounds share one file, and with no keyring reachable the save fails in each.
  writeSettings(R"({"username":"stored","password":"p","hotkeyKeyCode":0,"hotkeyModifiers":0})");
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "closed");
    SettingsWindowController window;
    window.showCurrentSettings();
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    window.username->setText("typed");
    window.latitude->setText("51,05");
    window.longitude->setText("4,40");
    window.saveTapped();
    window.close();
    if (reopened) window.showCurrentSettings();

    // The alert appears from the event loop at an unknown moment, so a timer polls every 10 ms. It
    // counts each visible message box, keeps its text, records the window's state at that moment
    // and closes the box with its first button so the loop can go on.
    int alerts = 0;
    QString message;
    bool ready = false;  // the window in front, its fields filled with the input and usable
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible()) continue;
        ++alerts;
        message = box->text();
        ready = window.isVisible() && !window.busy() && window.username->text() == "typed" &&
                window.latitude->text() == "51,05";
        box->buttons().front()->click();
      }
    });
    watcher.start(10);
    ASSERT_TRUE(waitFor([&] { return alerts > 0; }));
    // Exactly one alert: the failure is reported once, even when the window was reopened in the
    // meantime.
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(message, "Could not save settings");
    EXPECT_TRUE(ready);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.username->text(), "typed");
  }
}

// A position that does not read is not saved, and the saved one is not lost: the window stays
// open with the field marked and the reason under the rows.
TEST_F(SettingsWindowTest, APositionThatDoesNotReadKeepsTheWindowOpenAndTheFile) {
  // Kept as an exact string so that the file can be compared byte for byte after the refused
  // saves.
  const std::string stored =
      R"({"username":"u","password":"p","hotkeyKeyCode":0,"hotkeyModifiers":0,"qthLat":51.05,"qthLon":4.4})";
  writeSettings(stored);
  SettingsWindowController window;
  int saves = 0;
  window.onSave = [&saves](const VOKSettings&) { ++saves; };
  window.showCurrentSettings();
  ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
  // Each case expects one marked field and a reason; only the start of the reason is compared.
  const struct {
    const char* lat;
    const char* lon;
    const char* locator;
    QLineEdit* marked;
    const char* why;
  } cases[] = {
      {"garbage", "4.4", "", window.latitude, "Latitude: not a number of degrees"},
      {"51.05", "", "", window.longitude, "Longitude: missing; a position needs both."},
      {"51.05", "4.4", "JO3", window.locator, "The locator is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    window.latitude->setText(c.lat);
    window.longitude->setText(c.lon);
    window.locator->setText(c.locator);
    window.saveTapped();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.busy());  // nothing was written
    EXPECT_TRUE(window.positionProblem->isVisibleTo(&window));
    EXPECT_TRUE(window.positionProblem->text().startsWith(c.why)) << window.positionProblem->text().toStdString();
    for (QLineEdit* field : {window.latitude, window.longitude, window.locator}) {
      // Only the marked field has a non-empty style sheet, so the mark from the previous case must
      // be cleared when another field is marked.
      EXPECT_EQ(field->styleSheet().isEmpty(), field != c.marked);
    }
  }
  // Lets any queued save result arrive before checking that onSave never ran.
  QCoreApplication::processEvents();
  EXPECT_EQ(saves, 0);
  std::ifstream file(config_.path("config.json"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), stored);

  // The next opening starts clean.
  window.showCurrentSettings();
  ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
  EXPECT_FALSE(window.positionProblem->isVisibleTo(&window));
  // The refused input is gone: the stored 51.05 is shown again and the locator is empty.
  EXPECT_EQ(window.latitude->text(), "51.05");
  EXPECT_TRUE(window.locator->text().isEmpty());
}

TEST_F(SettingsWindowTest, AWindowGoneBeforeItsReadFinishesIsLeftAlone) {
  writeSettings(R"({"username":"u","password":"p","hotkeyKeyCode":0,"hotkeyModifiers":0})");
  // Twenty rounds, each starting two overlapping reads and destroying the window at once, so the
  // results arrive for windows that no longer exist.
  for (int i = 0; i < 20; ++i) {
    auto window = std::make_unique<SettingsWindowController>();
    window->showCurrentSettings();
    window->showCurrentSettings();
    window.reset();
  }
  // The answers already posted find no window and do nothing.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::sendPostedEvents();
}

}  // namespace
}  // namespace vok::app
