/* The floor for a lookup from the shell: connect to the socket, send one line, print the
   reply line. Used by scripts/bench-cli beside vok. Usage: min_client SOCKET CALL */

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 3;

  char line[256];
  int length = snprintf(line, sizeof line, "%s\n", argv[2]);
  if (length <= 0 || (size_t)length >= sizeof line) return 2;
  if (send(fd, line, (size_t)length, MSG_NOSIGNAL) != length) return 3;

  char reply[65536];
  size_t used = 0;
  while (used < sizeof reply) {
    ssize_t n = recv(fd, reply + used, sizeof reply - used, 0);
    if (n <= 0) return 3;
    used += (size_t)n;
    if (memchr(reply, '\n', used)) break;
  }
  fwrite(reply, 1, used, stdout);
  close(fd);
  return 0;
}
