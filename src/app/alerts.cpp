/*
 * Builds the app's modal Qt dialogs. runAlert fills a QMessageBox with plain text and the given
 * buttons in order, the first as accept and default and the rest as reject. It can place an
 * accessory widget in the box's grid, then runs the box and maps the clicked button back to its
 * index. runLookupPrompt builds a QDialog with a line edit and Look Up and Cancel buttons. It
 * shows the dialog, lets the caller reach it before the event loop starts, and returns the trimmed
 * text when accepted.
 */
#include "app/alerts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/status_menu.h"

namespace vok::app {

namespace {

// Under the informative text, above the buttons: the box has no place of its own for it.
void addAccessory(QMessageBox& box, QWidget* accessory) {
  // Relies on the message box's grid layout and on the object name of its informative label. If
  // any of these is not found, the accessory is simply added to the layout.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* buttons = box.findChild<QDialogButtonBox*>();
  auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
  if (!grid || !buttons || !informative) {
    box.layout()->addWidget(accessory);
    return;
  }
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(informative), &row, &column, &rowSpan, &columnSpan);
  int buttonRow = 0, buttonColumn = 0, buttonRowSpan = 0, buttonColumnSpan = 0;
  grid->getItemPosition(grid->indexOf(buttons), &buttonRow, &buttonColumn, &buttonRowSpan,
                        &buttonColumnSpan);
  // The buttons are taken out and added again one row lower, so the accessory sits in the new
  // bottom row between the texts and the buttons. It spans from the informative label's column to
  // the last column.
  grid->removeWidget(buttons);
  const int below = grid->rowCount();
  grid->addWidget(accessory, below, column, 1, grid->columnCount() - column);
  grid->addWidget(buttons, below + 1, buttonColumn, buttonRowSpan, buttonColumnSpan);
}

// Shows the window, then raises it, then asks for focus, in that order.
void bringToFront(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int runAlert(const QString& message, const QString& informative, const QStringList& buttons,
             bool activate, int escapeIndex, QWidget* accessory) {
  QMessageBox box;
  box.setWindowTitle("VOK");
  // Record values come from outside: markup in them must show as text.
  box.setTextFormat(Qt::PlainText);
  box.setText(message);
  box.setInformativeText(informative);
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
    label->setTextFormat(Qt::PlainText);
  }
  if (accessory) addAccessory(box, accessory);
  QList<QAbstractButton*> added;
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    auto* button = box.addButton(menuTitle(buttons[i]),
                                 i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (i == 0) box.setDefaultButton(button);
    added.append(button);
  }
  // Without one, a box of several buttons refuses to close, and with it the app's quit.
  if (!added.isEmpty()) {
    // An escapeIndex out of range falls back to the last button. Example: with buttons {"OK",
    // "Later"} and the default -1, Escape chooses "Later".
    box.setEscapeButton(escapeIndex >= 0 && escapeIndex < added.size() ? added[escapeIndex] : added.back());
  }
  if (activate) bringToFront(box);
  box.exec();
  // indexOf gives -1 when no button was clicked or the clicked one is not among those added here.
  return static_cast<int>(added.indexOf(box.clickedButton()));
}

std::optional<QString> runLookupPrompt(const std::function<void(QDialog&, QLineEdit&)>& whileOpen) {
  QDialog dialog;
  dialog.setWindowTitle("VOK");
  // The layout reparents the widgets created below to the dialog. The dialog lives on the stack,
  // so they go away when the function returns.
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel("VOK Lookup");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* hint = new QLabel("Enter a callsign:");
  auto* field = new QLineEdit;
  field->setFixedSize(220, 24);
  field->setPlaceholderText("e.g. N0CALL");
  hint->setBuddy(field);
  auto* buttons = new QDialogButtonBox;
  auto* lookUp = buttons->addButton("Look Up", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  lookUp->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(title);
  layout->addWidget(hint);
  layout->addWidget(field);
  layout->addWidget(buttons);
  // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  bringToFront(dialog);
  field->setFocus();
  // whileOpen runs after the dialog is shown but before exec starts its loop. This lets the caller
  // keep a pointer to the dialog or fill the field.
  if (whileOpen) whileOpen(dialog, *field);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString text = field->text().trimmed();
  // Input that is only white space trims to empty and counts as no answer, the same as Cancel.
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace vok::app
