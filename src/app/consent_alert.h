#pragma once
// The question whether a callback target may receive lookups. Not a nested event loop: a quit
// closes it like any window, and the close counts as "Don't Allow".

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

namespace vok::app {

struct ConsentText {
  QString message;
  QString informative;
};

// The alert's texts for a target and the request's "call" as given.
ConsentText consentText(const std::string& target, const std::string& call);

class ConsentAlert : public QObject {
  Q_OBJECT
 public:
  ConsentAlert();
  ~ConsentAlert() override;

  // Shows the question in front; answer runs once, from the event loop, true for "Allow".
  // One question at a time: a new one replaces one still open, which then gets no answer.
  void ask(const std::string& target, const std::string& call, std::function<void(bool)> answer);

 private:
  std::unique_ptr<QMessageBox> box_;
};

}  // namespace vok::app
