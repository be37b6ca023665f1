#pragma once
// Where libraries send their diagnostic lines. Each program installs its own sink at start,
// before any thread that logs exists; without one, lines go to stderr.

#include <functional>
#include <string_view>

namespace vok {

// subsystem is "cache", "lookup" and the like; empty for lines the program speaks in its
// own name (the socket and the host). text has no line feed.
using LogSink = std::function<void(std::string_view subsystem, std::string_view text)>;

void setLogSink(LogSink sink);
void logLine(std::string_view subsystem, std::string_view text);

// "subsystem: text\n", or "program: text\n" for a line without subsystem; one write(2),
// so lines of concurrent writers never interleave.
void writeLogLine(std::string_view program, std::string_view subsystem, std::string_view text);

}  // namespace vok
