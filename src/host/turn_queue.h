#pragma once
// The antenna's turns, one at a time on a thread of their own. At most one turn waits behind
// the one under way: a newer one takes its place. A stop ends both at once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/follow_gate.h"
#include "rotator/rotator_client.h"
#include "rotator/stop_signal.h"

namespace vok {

enum class TurnPath { shortPath, longPath };

// What one turn of the antenna came to.
struct TurnResult {
  TurnPath path = TurnPath::shortPath;
  bool ok = false;
  double azimuth = 0;   // sent to the rotator (in its own range), or within the threshold of it
  std::string rotator;  // the "rotator" setting the turn went to; empty when none is set
  std::string error;    // when not ok: why, in words for the user
};

std::string_view pathName(TurnPath path);  // "short", "long"

class TurnQueue {
 public:
  explicit TurnQueue(RotatorTimeouts timeouts = {});
  ~TurnQueue();  // stops
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;

  // The rotctld ("host:port", empty for none) and the threshold of the turns that start from
  // now on. The connection is kept while neither changes.
  void configure(std::string address, double threshold);

  // Turns to heading and waits for it: the turn under way first, if any. A turn that still
  // waits when a newer one comes, or when VOK stops, is answered with that reason.
  TurnResult turn(double heading, TurnPath path);
  // A station picked in WSJT-X: the short path, when the follow gate lets it and no other
  // turn waits. Returns at once.
  void follow(const std::string& call, double heading);

  // Answers the waiting turn, cuts the one under way short and ends the thread. Later turns
  // are refused. Safe to repeat.
  void stop();

 private:
  struct Waiting {
    double heading = 0;
    TurnPath path = TurnPath::shortPath;
    std::optional<TurnResult>* answer = nullptr;  // the caller's, who waits for it; none when following
  };
  void run();
  TurnResult execute(const Waiting& job);  // on the thread, without the lock

  const RotatorTimeouts timeouts_;
  StopSignal stopSignal_;
  std::mutex lock_;
  std::condition_variable work_;      // for the thread
  std::condition_variable answered_;  // for callers of turn
  std::string address_;               // guarded by lock_, as are the four below
  double threshold_ = kDefaultRotatorThreshold;
  std::optional<Waiting> waiting_;
  FollowGate gate_;
  bool stopping_ = false;
  std::unique_ptr<RotatorClient> client_;  // the thread's only
  std::thread thread_;
};

}  // namespace vok
