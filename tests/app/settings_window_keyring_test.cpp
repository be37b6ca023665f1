// The settings window's save against a real Secret Service: run inside a private session bus
// with an unlocked keyring.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings_window.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

using test::waitFor;

// Closed from its title bar while the save runs, and perhaps opened again: the save that ends
// afterwards still counts, and leaves the window as the user left it.
TEST(SettingsWindowKeyringTest, ASaveEndingAfterTheWindowClosedLeavesItAsTheUserLeftIt) {
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "closed");
    test::TempConfig config;
    std::filesystem::create_directories(config.dir());
    std::ofstream(config.path("config.json"))
        << R"({"username":"stored","password":"","hotkeyKeyCode":0,"hotkeyModifiers":0})";
    SettingsWindowController window;
    int saves = 0;
    window.onSave = [&saves](const VOKSettings&) { ++saves; };
    window.showCurrentSettings();
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    window.username->setText("closed-during-save");
    window.password->setText("pw");
    window.saveTapped();
    window.close();
    if (reopened) window.showCurrentSettings();

    ASSERT_TRUE(waitFor([&] { return saves == 1 && !window.busy(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.isVisible(), reopened);
    // The reopened window reads what was saved.
    if (reopened) {
      EXPECT_EQ(window.username->text(), "closed-during-save");
    }
    std::ifstream saved(config.path("config.json"));
    const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("closed-during-save"), std::string::npos) << text;
  }
}

// Positions as people write them save as numbers; a locator fills both from its square's
// centre; emptying both fields is the one way to remove the position.
TEST(SettingsWindowKeyringTest, ThePositionSavesAsTyped) {
  test::TempConfig config;
  std::filesystem::create_directories(config.dir());
  std::ofstream(config.path("config.json"))
      << R"({"username":"u","password":"","qthLat":1.5,"qthLon":2.5})";
  SettingsWindowController window;
  std::optional<VOKSettings> saved;
  window.onSave = [&saved](const VOKSettings& settings) { saved = settings; };
  const struct {
    const char* lat;
    const char* lon;
    const char* locator;
    std::optional<double> wantLat;
    std::optional<double> wantLon;
    const char* shown;  // the latitude field when the window opens again
  } cases[] = {
      {"51,05", "4,40", "", 51.05, 4.4, "51.05"},
      {"N 51.05", "0.12 W", "", 51.05, -0.12, "51.05"},
      {"", "", "JO31", 51.5, 7.0, "51.5"},
      {"", "", "", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + " | " + c.lon + " | " + c.locator);
    saved.reset();
    window.showCurrentSettings();
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    window.latitude->setText(c.lat);
    window.longitude->setText(c.lon);
    window.locator->setText(c.locator);
    window.saveTapped();
    ASSERT_TRUE(waitFor([&] { return saved.has_value() && !window.busy(); }));
    EXPECT_EQ(saved->qthLat, c.wantLat);
    EXPECT_EQ(saved->qthLon, c.wantLon);
    EXPECT_EQ(loadSettings().qthLat, c.wantLat);
    window.showCurrentSettings();
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    EXPECT_EQ(window.latitude->text(), c.shown);
  }
}

}  // namespace
}  // namespace vok::app

// The widget tests' main() without its removal of the session bus: the keyring is on it.
int main(int argc, char** argv) {
  unsetenv("DISPLAY");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
