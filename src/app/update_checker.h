#pragma once
// The app's update check: the manifest request on a worker thread, the outcome on the main one.

#include <QThreadPool>

#include <atomic>
#include <functional>

#include "update/update_check.h"
#include "update/update_state.h"

namespace vok::app {

class UpdateChecker {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Completion = std::function<void(const update::Outcome&)>;

  // Reads "state.json" from the configuration directory now.
  explicit UpdateChecker(Post toMain);
  ~UpdateChecker();  // ends a running request (within about a second) and waits for it
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Returns at once; completion runs once, later, through toMain.
  void check(bool manual, Completion completion);
  // The launch check: only when a day has passed since the last successful one; only an
  // offer reaches onUpdate.
  void checkIfDue(std::function<void(const update::App&)> onUpdate);

  update::UpdateState& state() { return state_; }

 private:
  Post toMain_;
  update::UpdateState state_;
  std::atomic<bool> quitting_{false};
  QThreadPool requests_;  // last: gone before the state it writes
};

}  // namespace vok::app
