/*
 * Decides whether a connected Unix-domain peer may be served, by comparing the kernel-reported
 * peer user id with this process's effective user id or root.
 */
#include "socket/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vok {

bool peerIsTrusted(int connectionFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A short length means the structure was not filled, so it is refused like a failed call.
  if (getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return false;
  }
  return credentials.uid == geteuid() || credentials.uid == 0;
}

}  // namespace vok
