#pragma once
// The daemon's main thread: work posted from other threads runs here, in order.

#include <deque>
#include <functional>
#include <mutex>

namespace vok::daemon {

class MainQueue {
 public:
  MainQueue();  // aborts the start when no eventfd can be made
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread; does not wait.
  void post(std::function<void()> work);
  // Readable while work is pending; poll it on the main thread.
  int fd() const { return fd_; }
  // Main thread: runs everything posted so far.
  void drain();

 private:
  int fd_;
  std::mutex lock_;
  std::deque<std::function<void()>> work_;
};

}  // namespace vok::daemon
