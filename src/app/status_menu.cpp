/*
 * Builds the tray menu and its icon. buildStatusMenu adds the entries in display order and returns
 * them. The two turn entries are owned by the menu but left out of it until showTurnEntries
 * inserts them below lastItem or takes them out again. statusIcon draws the badge at two scales.
 */
#include "app/status_menu.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace vok::app {

namespace {

QAction* addEntry(QMenu& menu, const QString& title, const QKeySequence& shortcut = {}) {
  QAction* action = menu.addAction(title);
  action->setShortcut(shortcut);
  return action;
}

QPixmap badge(int scale) {
  const QSize size(30, 16);
  // The pixmap is scale times larger in device pixels. The pixel ratio keeps the drawing below at
  // the 30×16 logical size, so scale 2 gives a 60×32 image of the same picture.
  QPixmap pixmap(size * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // A dark badge with a light rim: the rim shows on dark panels, the badge on light ones.
  painter.setPen(QPen(QColor(0xe8, 0xe8, 0xe8), 1));
  painter.setBrush(QColor(0x1c, 0x1c, 0x1c));
  // Inset by half a pixel so the 1-wide rim falls on whole pixels.
  painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
  QFont font;
  font.setBold(true);
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QFontMetrics metrics(font);
  const QRect text = metrics.boundingRect(QRect(QPoint(), size), Qt::AlignCenter, "VOK");
  painter.drawText(QRect((size.width() - text.width()) / 2, (size.height() - text.height()) / 2,
                         text.width(), text.height()),
                   Qt::AlignCenter, "VOK");
  return pixmap;
}

}  // namespace

StatusMenu buildStatusMenu(QMenu& menu) {
  StatusMenu entries;
  entries.title = addEntry(menu, "VOK Lookup Service");
  entries.title->setEnabled(false);
  entries.lastItem = addEntry(menu, "No lookups yet");
  entries.lastItem->setEnabled(false);
  entries.turnShort = new QAction("Turn Antenna", &menu);
  entries.turnLong = new QAction("Turn Antenna Long Path", &menu);
  menu.addSeparator();
  entries.lookup = addEntry(menu, "Look Up\u2026", QKeySequence(Qt::CTRL | Qt::Key_L));
  entries.settings = addEntry(menu, "Settings\u2026", QKeySequence(Qt::CTRL | Qt::Key_Comma));
  entries.checkForUpdates = addEntry(menu, "Check for Updates\u2026");
  entries.copySocketPath = addEntry(menu, "Copy Socket Path");
  entries.installCLI = addEntry(menu, "Install Command-Line Tool (vok)\u2026");
  entries.restart = addEntry(menu, "Restart VOK");
  menu.addSeparator();
  entries.quit = addEntry(menu, "Quit VOK", QKeySequence(Qt::CTRL | Qt::Key_Q));
  return entries;
}

// Doubling each & makes Qt show it as written: "A&B" becomes "A&&B" and displays as A&B.
QString menuTitle(const QString& text) { return QString(text).replace('&', "&&"); }

void showTurnEntries(QMenu& menu, const StatusMenu& entries, bool shown) {
  const QList<QAction*> actions = menu.actions();
  // turnShort stands for both entries, since this function moves them together; asking for the
  // state they are already in does nothing.
  if (actions.contains(entries.turnShort) == shown) return;
  if (!shown) {
    menu.removeAction(entries.turnShort);
    menu.removeAction(entries.turnLong);
    return;
  }
  // The action after lastItem is the insertion point. Inserting both before it keeps turnShort
  // above turnLong.
  QAction* before = actions.value(actions.indexOf(entries.lastItem) + 1);
  menu.insertAction(before, entries.turnShort);
  menu.insertAction(before, entries.turnLong);
}

QIcon statusIcon() {
  QIcon icon;
  icon.addPixmap(badge(1));
  icon.addPixmap(badge(2));
  return icon;
}

}  // namespace vok::app
