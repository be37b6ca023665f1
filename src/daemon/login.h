#pragma once
// vok-daemon --login: the data service account, asked for once and stored.

namespace vok::daemon {

// Asks for the user name and password (on the terminal without echo, or as two lines of a
// standard input that is not a terminal) and saves them, the password in the Secret Service.
// The process's exit status: 0 when saved, 1 when nothing was written.
int runLogin();

}  // namespace vok::daemon
