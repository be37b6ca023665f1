#pragma once
// One TCP connection that speaks in lines, every step bounded by a deadline.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"
#include "rotator/rotator_address.h"
#include "rotator/stop_signal.h"

namespace vok {

class LineConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Longest line taken from the peer: a rotator's lines are a few dozen bytes.
  static constexpr std::size_t kMaxLineBytes = 4096;

  // Connected, or nothing with the reason in error. Every wait of the connection also ends
  // when stop fires (when given; it must outlive the connection). The name's lookup does not.
  static std::optional<LineConnection> open(const RotatorAddress& address,
                                            Clock::time_point deadline, const StopSignal* stop,
                                            std::string& error);

  // False, with the reason, when the bytes could not all go out.
  bool send(std::string_view bytes, Clock::time_point deadline, std::string& error);
  // One line without its line feed (and carriage return); nothing, with the reason, when
  // the peer closed, went silent past the deadline or sent an overlong line.
  std::optional<std::string> readLine(Clock::time_point deadline, std::string& error);

  // True when the last failure was the peer going away, not silence or garbage.
  bool closedByPeer() const { return closedByPeer_; }

 private:
  LineConnection(UniqueFd fd, const StopSignal* stop) : fd_(std::move(fd)), stop_(stop) {}

  UniqueFd fd_;
  const StopSignal* stop_ = nullptr;
  std::string pending_;
  bool closedByPeer_ = false;
};

}  // namespace vok
