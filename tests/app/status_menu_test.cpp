// The tray menu's entries and the icon, built offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "app/status_menu.h"

namespace vok::app {
namespace {

// Checks the whole menu against a table in which each row gives title, enabled state and shortcut
// text, and an empty title stands for a separator.
TEST(StatusMenuTest, EntriesInOrderWithStatesAndShortcuts) {
  QMenu menu;
  const StatusMenu entries = buildStatusMenu(menu);
  struct Expected {
    const char* title;
    bool enabled;
    const char* shortcut;
  };
  const Expected expected[] = {
      {"VOK Lookup Service", false, ""},
      {"No lookups yet", false, ""},
      {"", true, ""},
      {"Look Up\u2026", true, "Ctrl+L"},
      {"Settings\u2026", true, "Ctrl+,"},
      {"Check for Updates\u2026", true, ""},
      {"Copy Socket Path", true, ""},
      {"Install Command-Line Tool (vok)\u2026", true, ""},
      {"Restart VOK", true, ""},
      {"", true, ""},
      {"Quit VOK", true, "Ctrl+Q"},
  };
  const auto actions = menu.actions();
  // ASSERT rather than EXPECT, because the loop and the checks after it index actions by the
  // table's positions.
  ASSERT_EQ(actions.size(), std::size(expected));
  for (qsizetype i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actions[i]->isSeparator(), std::string(expected[i].title).empty());
    EXPECT_EQ(actions[i]->text().toStdString(), expected[i].title);
    EXPECT_EQ(actions[i]->isEnabled(), expected[i].enabled);
    EXPECT_EQ(actions[i]->shortcut().toString().toStdString(), expected[i].shortcut);
  }
  // The handles that buildStatusMenu returns are the very QAction objects in the menu, compared as
  // pointers.
  EXPECT_EQ(entries.lastItem, actions[1]);
  EXPECT_EQ(entries.quit, actions[10]);

  // The turn entries come and go below the last lookup, once each.
  for (int round = 0; round < 2; ++round) {
    showTurnEntries(menu, entries, true);
    showTurnEntries(menu, entries, true);
    // Showing twice in a row adds the pair only once: eleven plus two.
    ASSERT_EQ(menu.actions().size(), std::size(expected) + 2);
    // The pair lands at 2 and 3, right after the last-lookup entry at 1, which pushes the
    // separator down to 4.
    EXPECT_EQ(menu.actions()[2], entries.turnShort);
    EXPECT_EQ(menu.actions()[3], entries.turnLong);
    // Hiding gives back exactly the first list, same objects in the same order, and the second
    // round shows that the entries can be shown again.
    showTurnEntries(menu, entries, false);
    EXPECT_EQ(menu.actions(), actions);
  }
}

TEST(StatusMenuTest, TheIconIs30By16WithTextOnIt) {
  const QImage image = statusIcon().pixmap(QSize(30, 16)).toImage();
  ASSERT_EQ(image.size(), QSize(30, 16));
  int light = 0;
  int dark = 0;
  // Counts only the inner 26 by 12 pixels (312 in all), leaving a two-pixel margin outside the
  // count.
  for (int y = 2; y < 14; ++y) {
    for (int x = 2; x < 28; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Red equal to blue is the grey check; green is not compared.
      EXPECT_EQ(pixel.red(), pixel.blue());  // greys only
      (pixel.lightness() > 128 ? light : dark)++;
    }
  }
  EXPECT_GT(light, 20);  // the letters
  EXPECT_GT(dark, 100);  // the badge around them
}

}  // namespace
}  // namespace vok::app
