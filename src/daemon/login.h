#pragma once
// vok-daemon --login: the data service account (or HamQTH's), asked for once and stored.

#include <string>

namespace vok::daemon {

// Asks for the user name and password (on the terminal without echo, or as two lines of a
// standard input that is not a terminal) and saves them, the password in the Secret Service.
// The process's exit status: 0 when saved, 1 when nothing was written.
// source "hamqth": HamQTH's account, and HamQTH added to the free sources asked.
int runLogin(const std::string& source = {});

}  // namespace vok::daemon
