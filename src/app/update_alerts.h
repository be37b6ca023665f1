#pragma once
// What the user sees of an update check.

#include "update/update_check.h"
#include "update/update_state.h"

namespace vok::app {

// "<name> <version> is available": "Update" opens the entry's info page, "Skip This Version"
// remembers the version, "Later" (or closing) does nothing.
void promptUpdate(const update::App& app, update::UpdateState& state);

// The menu's check: the offer, "You're up to date" or "Couldn't check for updates".
void presentCheckOutcome(const update::Outcome& outcome, update::UpdateState& state);

// Builds without the update check: where updates come from instead.
void showPackagedUpdatesAlert();

}  // namespace vok::app
