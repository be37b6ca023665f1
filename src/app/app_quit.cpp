#include "app/app_quit.h"

#include <QCoreApplication>
#include <QEvent>

namespace vok::app {

namespace {

bool requested = false;

class QuitFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
    quitApp();
    return true;
  }
};

}  // namespace

void quitApp() {
  requested = true;
  // Not quit(): that first asks every window to close, and one that refuses cancels it. Before
  // the main loop runs, exit() still ends the modal loop that is open.
  QCoreApplication::exit(0);
}

bool quitRequested() { return requested; }

void routeQuitRequests(QCoreApplication& app) { app.installEventFilter(new QuitFilter(&app)); }

}  // namespace vok::app
