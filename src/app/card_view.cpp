/*
 * Builds the result card as a Qt widget: an optional sentence across both columns, then one label
 * and value pair per card row. Every text goes through the same helper, so all of it is plain and
 * selectable. The caller owns the widget that is returned, since it has no parent.
 */
#include "app/card_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include "terminal/visible_text.h"

namespace vok::app {

namespace {

QLabel* plainLabel(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  // Record values come from outside: markup in them must show as text.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setObjectName(name);
  return label;
}

}  // namespace

// Rows follow the sentence: with a sentence the first record row lands in grid row 1, without one
// in row 0. Null comes back only when both inputs are empty.
QWidget* makeCardView(const QString& sentence, const std::vector<card::Row>& rows) {
  if (sentence.isEmpty() && rows.empty()) return nullptr;
  auto* view = new QWidget;
  view->setObjectName("vok_card");
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(0, 8, 0, 0);
  grid->setHorizontalSpacing(12);
  int row = 0;
  if (!sentence.isEmpty()) {
    auto* said = plainLabel(sentence, "vok_card_sentence");
    said->setWordWrap(true);
    grid->addWidget(said, row++, 0, 1, 2);
  }
  for (const card::Row& entry : rows) {
    auto* label = plainLabel(QString::fromStdString(entry.label), "vok_card_label");
    // Values pass through visibleText before they are shown; labels are shown as they are given.
    auto* value = plainLabel(QString::fromStdString(visibleText(entry.value)), "vok_card_value");
    // The buddy ties each label to its value, so a mnemonic on the label moves focus to the value.
    label->setBuddy(value);
    grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(value, row++, 1, Qt::AlignLeft | Qt::AlignTop);
  }
  // Only the value column stretches, so values take the spare width and labels stay as narrow as
  // their text.
  grid->setColumnStretch(1, 1);
  return view;
}

}  // namespace vok::app
