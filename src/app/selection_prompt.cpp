/*
 * Lets a callsign in the primary selection answer the lookup prompt without typing. One shared
 * flag, open, ends the hook for good: after a read that fills the field, after the user edits the
 * field, or when the time window runs out. A read is tried at once, on each selection change, and
 * each time the dialog's window takes focus.
 */
#include "app/selection_prompt.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "core/callsign.h"

namespace vok::app {

namespace {

// The compositor hands the selection over as focus arrives; later selections are the user's
// next move, not what the trigger was for.
constexpr int kSelectionWindowMs = 1500;

}  // namespace

void answerFromPrimarySelection(QDialog& dialog, QLineEdit& field) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) return;
  // Shared rather than local, because the lambdas outlive this call and must all see and close the
  // same flag.
  auto open = std::make_shared<bool>(true);
  auto tryRead = [&dialog, &field, clipboard, open] {
    if (!*open || !field.text().isEmpty()) return;
    const auto callsign = extractCallsign(clipboard->text(QClipboard::Selection).toStdString());
    if (!callsign) return;
    *open = false;
    field.setText(QString::fromStdString(*callsign));
    dialog.accept();
  };
  QObject::connect(clipboard, &QClipboard::selectionChanged, &dialog, tryRead);
  // Focus can arrive after the first read; the selection the compositor hands over with focus is
  // read again here.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &dialog, [&dialog, tryRead](QWindow* window) {
    if (window && window == dialog.windowHandle()) tryRead();
  });
  QObject::connect(&field, &QLineEdit::textEdited, &dialog, [open] { *open = false; });
  QTimer::singleShot(kSelectionWindowMs, &dialog, [open] { *open = false; });
  QTimer::singleShot(0, &dialog, tryRead);
}

}  // namespace vok::app
