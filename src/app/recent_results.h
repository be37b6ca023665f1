#pragma once
// The "Recent" submenu: the last results of every door, newest first, each reopening its
// card. Kept in memory only.

#include <QMenu>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "core/lookup_response.h"

namespace vok::app {

class RecentResults {
 public:
  static constexpr std::size_t kKept = 10;
  using OnChosen = std::function<void(const LookupResponse&)>;

  // menu: the status menu, which gets the submenu at the first result, just above `before`.
  RecentResults(QMenu& menu, OnChosen onChosen);

  // line: the result as the menu's line shows it.
  void add(const LookupResponse& response, const QString& line, QAction* before);
  // The newest result; nothing before the first.
  const LookupResponse* last() const;
  QMenu& submenu() { return submenu_; }

 private:
  void rebuild();

  QMenu& menu_;
  QMenu submenu_{"Recent"};
  OnChosen onChosen_;
  std::deque<std::pair<LookupResponse, QString>> results_;
};

}  // namespace vok::app
