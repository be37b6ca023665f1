#include "app/consent_alert.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "terminal/visible_text.h"

namespace vok::app {

ConsentText consentText(const std::string& target, const std::string& call) {
  return {QString::fromStdString("Allow \"" + target + "\" to receive lookups from VOK?"),
          QString::fromStdString("It asked VOK to look up " + visibleText(call) +
                                 " and to send the result back. Allowed programs and sites receive "
                                 "the whole record, including the heading from your station.")};
}

ConsentAlert::ConsentAlert() = default;

ConsentAlert::~ConsentAlert() = default;

void ConsentAlert::ask(const std::string& target, const std::string& call, std::function<void(bool)> answer) {
  // The one before was answered (its answer is on its way) or is replaced.
  box_ = std::make_unique<QMessageBox>();
  QMessageBox& box = *box_;
  const ConsentText text = consentText(target, call);
  box.setWindowTitle("VOK");
  // The call comes from a web page: markup in it must show as text.
  box.setTextFormat(Qt::PlainText);
  box.setText(text.message);
  box.setInformativeText(text.informative);
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel")) label->setTextFormat(Qt::PlainText);
  QPushButton* allow = box.addButton("Allow", QMessageBox::AcceptRole);
  QPushButton* deny = box.addButton("Don't Allow", QMessageBox::RejectRole);
  // Enter, Escape and closing the window all mean "Don't Allow"; with an escape button the
  // box also accepts the close of a quit.
  box.setDefaultButton(deny);
  box.setEscapeButton(deny);
  box.setWindowModality(Qt::ApplicationModal);

  auto allowed = std::make_shared<bool>(false);
  connect(&box, &QMessageBox::buttonClicked, &box,
          [allowed, allow](QAbstractButton* button) { *allowed = button == allow; });
  connect(&box, &QDialog::finished, this, [this, allowed, answer = std::move(answer)] {
    // Later, from the event loop: the next question must not open inside this one's signal,
    // nor while a quit is closing the windows.
    QTimer::singleShot(0, this, [allowed, answer] { answer(*allowed); });
  });
  box.show();
  box.raise();
  box.activateWindow();
}

}  // namespace vok::app
