#pragma once
// A rotctld of the tests' own on 127.0.0.1: answers each command line as its script says,
// for what hamlib's dummy rotator cannot show (other ranges, refusals, garbage, silence).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vok::test {

class StandInRotctld {
 public:
  struct Answer {
    std::string bytes;   // sent as they are; empty: silence
    bool close = false;  // then the connection ends
  };
  using Script = std::function<Answer(const std::string& command)>;

  explicit StandInRotctld(Script script);
  ~StandInRotctld();
  StandInRotctld(const StandInRotctld&) = delete;
  StandInRotctld& operator=(const StandInRotctld&) = delete;

  std::string address() const;  // "127.0.0.1:PORT"
  std::vector<std::string> commands() const;  // every line received, in order
  int connections() const { return connections_; }

 private:
  void serve();
  void serveConnection(int fd);

  Script script_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

// A rotator that takes every command: the range's limits in the reply to "\dump_state"
// (protocol 1, as hamlib 4 writes it), its position in the reply to "p", and it jumps to
// what "P" asks for.
struct StandInRotator {
  double minAzimuth = -180;
  double maxAzimuth = 180;
  double azimuth = 0;
  double elevation = 0;

  StandInRotctld::Answer answer(const std::string& command);
};

}  // namespace vok::test
