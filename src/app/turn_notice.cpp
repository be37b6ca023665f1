#include "app/turn_notice.h"

namespace vok::app {

TurnNotice::TurnNotice(std::chrono::milliseconds shown) {
  timer_.setSingleShot(true);
  timer_.setInterval(shown);
  connect(&timer_, &QTimer::timeout, this, &TurnNotice::restore);
}

void TurnNotice::show(QAction& line, const QString& text) {
  // A second turn within the time keeps the line from before the first.
  if (!timer_.isActive() || line_ != &line) before_ = line.text();
  line_ = &line;
  line.setText(text);
  timer_.start();
}

void TurnNotice::cancel() {
  timer_.stop();
  line_ = nullptr;
}

void TurnNotice::restore() {
  timer_.stop();
  if (line_) line_->setText(before_);
  line_ = nullptr;
}

}  // namespace vok::app
