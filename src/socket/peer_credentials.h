#pragma once
// Who is on the other end of an accepted Unix-domain connection.

namespace vok {

// True when the peer runs as this process's user or as root (who can reach the file anyway).
// A peer whose credentials cannot be read is refused.
bool peerIsTrusted(int connectionFd);

}  // namespace vok
