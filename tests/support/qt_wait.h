#pragma once
// Waiting on the Qt event loop for something to happen, with a deadline instead of a sleep.

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace vok::test {

// Runs the event loop until done() holds or ms pass; done()'s last answer.
template <typename Done>
bool waitFor(Done done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

}  // namespace vok::test
