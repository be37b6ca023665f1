/*
 * Builds the fixed English texts shown under the hotkey setting; the Wayland text depends on
 * whether the portal exists and on the binding the desktop reported.
 */
#include "app/hotkey_note.h"

namespace vok::app {

QString hotkeyNote() {
  return "The global hotkey looks up the callsign you have selected in any app (needs an X11 "
         "session with the XTest extension, or on Wayland the desktop's global shortcuts portal).";
}

QString waylandHotkeyNote(bool portal, const std::string& bound) {
  if (!portal) {
    return "This desktop has no global shortcut service for apps: bind the command \u201Cvok-app "
           "--action lookup-selection\u201D to a key in its keyboard settings.";
  }
  // An empty binding adds nothing; "Ctrl+L" gives "The desktop binds the hotkey (now: Ctrl+L) and
  // may ask you to confirm it…".
  const QString now = bound.empty() ? QString() : " (now: " + QString::fromStdString(bound) + ")";
  return "The desktop binds the hotkey" + now +
         " and may ask you to confirm it; it can be changed in the desktop's shortcut settings.";
}

}  // namespace vok::app
