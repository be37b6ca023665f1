// The card as widgets: the accessory of the result alert and the menu's line and Recent list.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <memory>

#include "app/card_view.h"
#include "app/recent_results.h"
#include "app/status_menu.h"
#include "app/turn_notice.h"

namespace vok::app {
namespace {

TEST(CardViewTest, LabelsAndValuesInTwoColumnsAsPlainSelectableText) {
  // An empty note with no rows yields no widget at all.
  EXPECT_EQ(makeCardView("", {}), nullptr);
  const std::unique_ptr<QWidget> view(makeCardView(
      "Check the network.", {{"QTH", "<b>Spring</b>\nfield"}, {"E-mail", "a&b@example.org"}}));
  ASSERT_TRUE(view);
  QStringList texts;
  for (const QLabel* label : view->findChildren<QLabel*>()) {
    texts << label->text();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
  // Texts come note first, then label and value in order. The markup stays literal and the newline
  // shows as a backslash followed by n.
  EXPECT_EQ(texts, (QStringList{"Check the network.", "QTH", "<b>Spring</b>\\nfield", "E-mail",
                                "a&b@example.org"}));
}

// A successful response with only the call set, which is enough for RecentResults to list it.
LookupResponse result(const std::string& call) {
  LookupResponse response;
  response.ok = true;
  response.call = call;
  return response;
}

TEST(RecentResultsTest, NewestFirstKeepsTenAndReopensTheOneChosen) {
  QMenu menu;
  buildStatusMenu(menu);
  std::vector<std::string> reopened;
  RecentResults recent(menu, [&](const LookupResponse& r) { reopened.push_back(r.call); });
  // The Recent submenu joins the menu only with its first result.
  EXPECT_FALSE(menu.actions().contains(recent.submenu().menuAction()));
  EXPECT_EQ(recent.last(), nullptr);

  // The third action of the built menu is the line that Recent is placed against.
  QAction* separator = menu.actions()[2];
  for (int i = 0; i < 12; ++i) {
    // The calls run from Q0A&B to Q11A&B. Of twelve, the newest ten stay, Q11 first and Q2 last,
    // and each & is shown doubled so Qt does not take it as a shortcut marker.
    const std::string call = "Q" + std::to_string(i) + "A&B";
    recent.add(result(call), QString::fromStdString(call), separator);
  }
  const auto actions = menu.actions();
  ASSERT_EQ(actions.indexOf(recent.submenu().menuAction()), 2);  // below the line
  EXPECT_EQ(recent.submenu().title(), "Recent");
  const auto items = recent.submenu().actions();
  ASSERT_EQ(items.size(), 10);
  EXPECT_EQ(items.front()->text(), "Q11A&&B");
  EXPECT_EQ(items.back()->text(), "Q2A&&B");
  EXPECT_EQ(recent.last()->call, "Q11A&B");

  // items[3] is the fourth newest, Q8A&B, and the reopen callback runs only once queued events are
  // processed.
  items[3]->trigger();
  QCoreApplication::processEvents();  // queued, as from an open menu
  EXPECT_EQ(reopened, std::vector<std::string>{"Q8A&B"});
}

TEST(TurnNoticeTest, ShowsForTenSecondsThenPutsTheLineBack) {
  QAction line("N0CALL \u2014 Pat");
  TurnNotice notice;
  notice.show(line, "Turning to 299.6\u00B0 (N0CALL)");
  EXPECT_EQ(line.text(), "Turning to 299.6\u00B0 (N0CALL)");
  EXPECT_TRUE(notice.timer().isActive());
  EXPECT_EQ(notice.timer().interval(), 10000);
  notice.show(line, "Turning to 119.6\u00B0 (N0CALL)");  // a second turn meanwhile
  notice.restore();                                      // what the timer does
  // After two shows, restore brings back the text from before the first show, not the first
  // notice.
  EXPECT_EQ(line.text(), "N0CALL \u2014 Pat");

  // A new result writes the line itself: the notice must not put the old one back over it.
  notice.show(line, "Turning to 299.6\u00B0 (N0CALL)");
  notice.cancel();
  line.setText("Q0TEST");
  notice.restore();
  EXPECT_EQ(line.text(), "Q0TEST");
  // The timer is no longer running after cancel and restore.
  EXPECT_FALSE(notice.timer().isActive());
}

}  // namespace
}  // namespace vok::app
