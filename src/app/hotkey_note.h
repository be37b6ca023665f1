#pragma once
// What the settings window says under the hotkey: what the hotkey needs, and where the
// desktop, not the app, binds keys.

#include <QString>

#include <string>

namespace vok::app {

// The note as the window starts with it.
QString hotkeyNote();

// portal: the desktop portal binds the hotkey; bound: its description of the binding (may be
// empty until the desktop has answered).
QString waylandHotkeyNote(bool portal, const std::string& bound);

}  // namespace vok::app
