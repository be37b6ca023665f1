/*
 * Plays the daemon on a Unix socket for CLI tests. The constructor makes a stop pipe, binds and
 * listens, then starts one thread in run(), which accepts connections one at a time and hands each
 * to serve(). serve() splits received bytes into lines, records each under lock_, wakes
 * waitForRequests() and sends the next scripted reply. The reply count restarts with every
 * connection. The destructor writes to the pipe, so every poll in waitReadable() returns false and
 * the thread ends.
 */
#include "cli/scripted_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vok::test {

ScriptedDaemon::ScriptedDaemon(const std::string& path, std::vector<std::string> replies)
    : replies_(std::move(replies)) {
  int ends[2];
  // Any early return leaves listener_ empty, so listening() is false and no thread is started for
  // the destructor to join.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  stopRead_.reset(ends[0]);
  stopWrite_.reset(ends[1]);
  sockaddr_un address{};
  // The path plus its NUL must fit sun_path; the memcpy copies size() + 1 bytes to include it.
  if (path.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return;
  }
  listener_ = std::move(fd);
  thread_ = std::thread([this] { run(); });
}

ScriptedDaemon::~ScriptedDaemon() {
  if (thread_.joinable()) {
    const char stop = 's';
    // The pipe is never read, so this one byte keeps the stop end readable for every later poll,
    // in run() as well as serve().
    while (::write(stopWrite_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
}

std::vector<std::string> ScriptedDaemon::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

bool ScriptedDaemon::waitForRequests(std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock guard(lock_);
  return requested_.wait_for(guard, within, [&] { return requests_.size() >= count; });
}

bool ScriptedDaemon::waitReadable(int fd) const {
  for (;;) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, -1);  // the destructor always ends the wait
    if (ready < 0 && errno == EINTR) continue;
    // Stop wins even when fd is also readable, and a poll error other than EINTR also ends the
    // wait.
    return ready > 0 && watched[1].revents == 0;
  }
}

void ScriptedDaemon::run() {
  try {
    while (waitReadable(listener_.get())) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // A failed accept just loops. serve() runs on this thread, so a second client waits until
      // the first disconnects.
      if (connection) serve(connection.get());
    }
  } catch (...) {
    // Out of memory: the stand-in stops answering, which the test then sees.
  }
}

void ScriptedDaemon::serve(int fd) {
  std::string pending;
  std::size_t answered = 0;
  while (waitReadable(fd)) {
    char buffer[65536];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(received));
    // Only complete lines are taken; a partial one stays in pending for the next recv.
    for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
      {
        std::lock_guard guard(lock_);
        requests_.push_back(pending.substr(0, feed));
      }
      requested_.notify_all();
      pending.erase(0, feed + 1);
      // Once the script runs out, lines are still recorded but get no answer.
      if (answered == replies_.size()) continue;
      const std::string reply = replies_[answered++] + "\n";
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short or failed send
      // ends the connection.
      const ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (sent != static_cast<ssize_t>(reply.size())) return;
    }
  }
}

}  // namespace vok::test
