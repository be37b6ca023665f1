/*
 * Builds a zeroed sockaddr_un from a path; the zeroing supplies the NUL after the copied bytes, so
 * the path itself need not end with one.
 */
#include "socket/unix_address.h"

#include <sys/socket.h>

#include <cstring>

namespace vok {

std::optional<sockaddr_un> unixAddress(std::string_view path) {
  if (path.size() > kMaxSocketPathBytes || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace vok
