/*
 * Sends each line to the installed sink or, when none is installed, to stderr under the name
 * "vok"; the sink sits in a function-local static built on first use.
 */
#include "core/log.h"

#include <unistd.h>

#include <string>

namespace vok {

namespace {

LogSink& sink() {
  static LogSink installed;
  return installed;
}

}  // namespace

void setLogSink(LogSink newSink) { sink() = std::move(newSink); }

void logLine(std::string_view subsystem, std::string_view text) {
  if (const auto& installed = sink()) {
    installed(subsystem, text);
  } else {
    writeLogLine("vok", subsystem, text);
  }
}

void writeLogLine(std::string_view program, std::string_view subsystem, std::string_view text) {
  std::string line(subsystem.empty() ? program : subsystem);
  line += ": ";
  line += text;
  line += '\n';
  // A short or failed write is ignored.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vok
