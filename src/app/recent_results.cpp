/*
 * Keeps the last kKept results with their menu lines in a deque, newest at the front, and rebuilds
 * the "Recent" submenu from it after every add. The submenu enters the status menu on the first
 * add.
 */
#include "app/recent_results.h"

#include "app/status_menu.h"

namespace vok::app {

RecentResults::RecentResults(QMenu& menu, OnChosen onChosen)
    : menu_(menu), onChosen_(std::move(onChosen)) {}

void RecentResults::add(const LookupResponse& response, const QString& line, QAction* before) {
  results_.emplace_front(response, line);
  // The eleventh result pushes out the oldest.
  if (results_.size() > kKept) results_.pop_back();
  // Checked on every add, so the submenu is inserted once and inserted again if it was taken out.
  if (!menu_.actions().contains(submenu_.menuAction())) menu_.insertMenu(before, &submenu_);
  rebuild();
}

const LookupResponse* RecentResults::last() const {
  return results_.empty() ? nullptr : &results_.front().first;
}

void RecentResults::rebuild() {
  // Rebuilding from scratch keeps the order of the entries the same as the deque.
  submenu_.clear();
  for (const auto& [response, line] : results_) {
    QAction* entry = submenu_.addAction(menuTitle(line));
    // A copy: the list moves on while the menu is open.
    QObject::connect(entry, &QAction::triggered, &submenu_,
                     [onChosen = onChosen_, response] { onChosen(response); }, Qt::QueuedConnection);
  }
}

}  // namespace vok::app
