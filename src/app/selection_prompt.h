#pragma once
// Wayland gives the selection only to the focused client: the lookup prompt takes focus first,
// then the primary selection is read, and a callsign in it answers the prompt at once.

class QDialog;
class QLineEdit;

namespace vok::app {

// Hooks an open prompt: for a moment after it gains focus (and until the user types), a
// primary selection holding a callsign fills the field and accepts the dialog.
void answerFromPrimarySelection(QDialog& dialog, QLineEdit& field);

}  // namespace vok::app
