#pragma once
// SIGTERM, SIGINT and SIGHUP end the app through its event loop, so the normal shutdown
// runs: the handler only writes to a pipe that the loop watches.

#include <QObject>

class QSocketNotifier;

namespace vok::app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; call before any other thread starts.
  static bool install();
  // Watches the pipe from the event loop; emits received() for each signal.
  explicit QuitSignals(QObject* parent = nullptr);

 signals:
  void received(int signal);

 private:
  QSocketNotifier* notifier_;
};

}  // namespace vok::app
