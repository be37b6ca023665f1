#pragma once
// Collects the lines libraries log while it lives, one "subsystem: text\n" (or "text\n")
// per line, instead of letting them reach stderr.

#include <mutex>
#include <string>

#include "core/log.h"

namespace vok::test {

class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](std::string_view subsystem, std::string_view text) {
      std::lock_guard lock(mutex_);
      if (!subsystem.empty()) (text_ += subsystem) += ": ";
      (text_ += text) += '\n';
    });
  }
  ~LogCapture() { setLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace vok::test
