#pragma once
// Where the account's password shows, as written or percent-encoded as in a login query.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/child_process.h"

namespace vok::test {

struct Output {
  std::string what;  // e.g. "vok --json N0CALL: stderr"
  std::string text;
};

// Every regular file below root ("file <path>") and every output ("output <what>") that
// holds the password.
std::vector<std::string> passwordSightings(const std::string& root, const std::vector<Output>& outputs);

// Runs a program to its end like runProcess and keeps its standard output and error in log.
ProcessResult runLogged(std::vector<Output>& log, const std::vector<std::string>& argv, std::string_view input = {});

}  // namespace vok::test
