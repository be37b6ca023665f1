/*
 * Turns update-check results into alerts through runAlert, which returns the index of the chosen
 * button. presentCheckOutcome picks the alert from the outcome's kind and leaves the offer itself
 * to promptUpdate, the only function here that changes the update state.
 */
#include "app/update_alerts.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "app/alerts.h"

namespace vok::app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void promptUpdate(const update::App& app, update::UpdateState& state) {
  // With no name in the entry, the title reads e.g. "VOK 1.2 is available".
  const QString message = qs(app.name.value_or("VOK") + " " + app.version + " is available");
  const QString informative = qs("You're running " + update::currentVersion() + ".");
  // The result indexes the button list: 0 opens app.info, 1 stores the version as dismissed, and
  // any other value (Later, or a close) leaves the state untouched.
  switch (runAlert(message, informative, {"Update", "Skip This Version", "Later"})) {
    case 0:
      QDesktopServices::openUrl(QUrl(qs(app.info)));
      break;
    case 1:
      state.setDismissedVersion(app.version);
      break;
    default:
      break;
  }
}

void presentCheckOutcome(const update::Outcome& outcome, update::UpdateState& state) {
  switch (outcome.kind) {
    case update::Outcome::Kind::update:
      // An update outcome that carries no entry shows nothing.
      if (outcome.app) promptUpdate(*outcome.app, state);
      break;
    case update::Outcome::Kind::upToDate:
      runAlert("You're up to date", qs("VOK " + update::currentVersion() + " is the latest version."), {"OK"});
      break;
    case update::Outcome::Kind::failed:
      runAlert("Couldn't check for updates", "Please check your connection and try again later.", {"OK"});
      break;
  }
}

void showPackagedUpdatesAlert() {
  runAlert("Updates come from your package manager",
           qs("This build of VOK " + update::currentVersion() +
              " does not check for updates itself; newer versions arrive through your "
              "distribution's package manager."),
           {"OK"});
}

}  // namespace vok::app
