#pragma once
// The app's modal boxes: plain-text alerts and the lookup prompt.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QLineEdit;
class QWidget;

namespace vok::app {

// Shows a modal alert with plain (never rich) text and the buttons in order, the first the
// default, the one at escapeIndex (when given, else the last) what Escape and closing the box
// choose; returns the index of the button pressed, -1 when the app quit meanwhile. `activate`
// brings it to the front. accessory, when given, shows below the texts; the alert owns it.
int runAlert(const QString& message, const QString& informative, const QStringList& buttons,
             bool activate = true, int escapeIndex = -1, QWidget* accessory = nullptr);

// The "Look Up…" prompt: the trimmed text on "Look Up", nothing on "Cancel" or blank input.
// whileOpen, when set, is given the shown dialog and its field before it waits for the user.
std::optional<QString> runLookupPrompt(const std::function<void(QDialog&, QLineEdit&)>& whileOpen = {});

}  // namespace vok::app
