/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a pipe. install creates a non-blocking
 * pipe and sets the handlers, and each handler writes the signal number as one byte. The notifier
 * on the read end then emits received for each byte from the event loop. install must run before a
 * QuitSignals is built, because the notifier watches the pipe's read end.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vok::app {

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int signal) {
  // write may change errno, and the interrupted code may be about to read it, so the handler puts
  // it back.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // The write end is non-blocking: with the pipe full the byte is lost rather than the handler
  // blocking.
  [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool QuitSignals::install() {
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent), notifier_(new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this)) {
  // Reads until the non-blocking pipe is empty, so several signals that arrived before the wakeup
  // each emit once.
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte;
    while (::read(pipeFds[0], &byte, 1) == 1) emit received(byte);
  });
}

}  // namespace vok::app
