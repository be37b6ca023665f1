#pragma once
// One private X server and one Qt application for a whole X11 test program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "hotkey/xvfb.h"
#include "support/qt_wait.h"

namespace vok::test {

template <typename App>
class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!xvfb_) xvfb_ = new Xvfb;
    if (!app_ && !xvfb_->display().empty()) {
      static int argc = 1;
      static char name[] = "vok-hotkey-test";
      static char* argv[] = {name, nullptr};
      app_ = new App(argc, argv);
    }
    static bool cleanupSet = false;
    if (!cleanupSet) {
      cleanupSet = true;
      std::atexit([] {
        delete app_;
        delete xvfb_;
      });
    }
  }
  void SetUp() override {
    if (!app_) GTEST_FAIL() << "Xvfb did not start";
  }

 public:
  // Runs the event loop until done() holds or the deadline passes; done()'s last answer.
  static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return test::waitFor(done, ms);
  }
  // Runs the event loop for a while: for keys that must stay down that long.
  static void runFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

 protected:
  static inline Xvfb* xvfb_ = nullptr;  // both live for the whole program
  static inline App* app_ = nullptr;
};

}  // namespace vok::test
