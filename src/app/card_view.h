#pragma once
// The result card as a widget: a sentence, when there is one, over a two-column grid of
// labels and values, every text plain and selectable.

#include <QString>

#include <vector>

#include "card/card.h"

class QWidget;

namespace vok::app {

// A new widget without parent; nothing when there is neither a sentence nor a row.
QWidget* makeCardView(const QString& sentence, const std::vector<card::Row>& rows);

}  // namespace vok::app
