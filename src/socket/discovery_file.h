#pragma once
// "vok-daemon.json" in the configuration directory: tells clients where the socket is.

#include <string>

namespace vok {

inline constexpr const char* kDiscoveryFileName = "vok-daemon.json";
inline constexpr int kProtocolVersion = 1;

// Writes protocol, version, pid, socket, startedAt and http (null), owner-only, replacing the
// file whole. Failures are ignored.
void writeDiscoveryFile(const std::string& socketPath);
// Removes the file only when it names this process, so any stop path may call it. Failures,
// a missing file among them, are ignored.
void removeDiscoveryFile();

}  // namespace vok
