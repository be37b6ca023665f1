#pragma once
// The tray's picture and its menu, built the same way for the tray and for tests.

#include <QIcon>
#include <QMenu>

namespace vok::app {

// The menu's entries, in order; separators are not listed.
struct StatusMenu {
  QAction* title = nullptr;
  QAction* lastItem = nullptr;
  // In the menu below lastItem only after a lookup with a bearing, while a rotator is set
  // (out of it otherwise, so that no screen reader lists them).
  QAction* turnShort = nullptr;
  QAction* turnLong = nullptr;
  QAction* lookup = nullptr;
  QAction* settings = nullptr;
  QAction* checkForUpdates = nullptr;
  QAction* copySocketPath = nullptr;
  QAction* installCLI = nullptr;
  QAction* restart = nullptr;
  QAction* quit = nullptr;
};

// Fills an empty menu; the caller connects the actions.
StatusMenu buildStatusMenu(QMenu& menu);

// Outside text as a menu entry or a button shows it: Qt reads a lone "&" as a shortcut mark.
QString menuTitle(const QString& text);

// Puts the turn entries below lastItem, or takes them out of the menu.
void showTurnEntries(QMenu& menu, const StatusMenu& entries, bool shown);

// "VOK" on a 30×16 badge, in greys only, readable on dark and light panels.
QIcon statusIcon();

}  // namespace vok::app
