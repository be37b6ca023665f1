#pragma once
// A private X server for one test program: Xvfb started with -displayfd, killed with this.

#include <sys/types.h>

#include <string>

namespace vok::test {

class Xvfb {
 public:
  Xvfb();  // sets DISPLAY; display() is empty when the server did not start
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a shell command line on the test display; its exit status.
int runOnDisplay(const std::string& command);

}  // namespace vok::test
