/*
 * Runs update checks on a private pool and hands each outcome to the main thread through toMain.
 * The shared quitting_ flag lets the destructor cut a running check short before waiting for it.
 */
#include "app/update_checker.h"

#include <utility>

#include "settings/config_dir.h"

namespace vok::app {

UpdateChecker::UpdateChecker(Post toMain)
    : toMain_(std::move(toMain)), state_(configPath("state.json")) {
  // Only one thread, so checks queue behind each other and never write state_ at once.
  requests_.setMaxThreadCount(1);
}

UpdateChecker::~UpdateChecker() {
  quitting_ = true;
  // Drops queued checks that have not started yet.
  requests_.clear();
  requests_.waitForDone();
}

void UpdateChecker::check(bool manual, Completion completion) {
  requests_.start([this, manual, completion = std::move(completion)] {
    // Without the folder the state is not kept, but the check still answers.
    static_cast<void>(ensureConfigDirectory());
    update::CheckOptions options;
    options.cancel = &quitting_;
    update::Outcome outcome = update::runCheck(manual, state_, options);
    toMain_([completion, outcome = std::move(outcome)] { completion(outcome); });
  });
}

void UpdateChecker::checkIfDue(std::function<void(const update::App&)> onUpdate) {
  if (!update::isDue(state_.lastCheck(), update::secondsNow())) return;
  check(false, [onUpdate = std::move(onUpdate)](const update::Outcome& outcome) {
    if (outcome.kind == update::Outcome::Kind::update && outcome.app) onUpdate(*outcome.app);
  });
}

}  // namespace vok::app
