#pragma once
// Where the daemon's socket is: named by "vok-daemon.json", else "vok.sock", both in the
// configuration directory.

#include <string>
#include <vector>

namespace vok::cli {

// Paths to try in order, without repeats; never empty.
std::vector<std::string> socketCandidates();

}  // namespace vok::cli
