/*
 * Runs rotator turns on one worker thread that sleeps on work_ until a turn waits or the follow
 * gate releases a heading. A caller of turn blocks on answered_ until its stack-held optional,
 * reached through Waiting::answer, is filled by the worker, by a newer turn or by stop. Settings
 * are copied under the lock, and the RotatorClient is rebuilt only when the address or threshold
 * changes.
 */
#include "host/turn_queue.h"

#include <utility>

#include "core/log.h"
#include "terminal/visible_text.h"

namespace vok {

namespace {

constexpr const char* kStopping = "VOK is stopping";
constexpr const char* kReplaced = "a newer turn took its place before it started";

TurnResult failed(TurnPath path, std::string error) {
  TurnResult result;
  result.path = path;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string_view pathName(TurnPath path) { return path == TurnPath::longPath ? "long" : "short"; }

// thread_ is the last member, so run starts only after the mutex, the condition variables and the
// gate exist.
TurnQueue::TurnQueue(RotatorTimeouts timeouts) : timeouts_(timeouts), thread_([this] { run(); }) {}

TurnQueue::~TurnQueue() { stop(); }

void TurnQueue::configure(std::string address, double threshold) {
  std::lock_guard guard(lock_);
  address_ = std::move(address);
  threshold_ = threshold;
}

TurnResult TurnQueue::turn(double heading, TurnPath path) {
  std::optional<TurnResult> answer;
  std::unique_lock lock(lock_);
  if (stopping_) return failed(path, kStopping);
  // The replaced caller's optional is filled before its pointer is overwritten, so its wait ends
  // with kReplaced rather than never.
  if (waiting_ && waiting_->answer) {
    waiting_->answer->emplace(failed(waiting_->path, kReplaced));
    answered_.notify_all();
  }
  waiting_ = Waiting{heading, path, &answer};
  work_.notify_one();
  // answered_ is shared by all callers; the predicate keeps this one waiting until its own answer
  // is set, whatever wakes it.
  answered_.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

void TurnQueue::follow(const std::string& call, double heading) {
  std::lock_guard guard(lock_);
  if (stopping_) return;
  gate_.pick(call, heading, FollowGate::Clock::now());
  work_.notify_one();
}

void TurnQueue::stop() {
  {
    std::lock_guard guard(lock_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    if (waiting_ && waiting_->answer) waiting_->answer->emplace(failed(waiting_->path, kStopping));
    waiting_.reset();
    answered_.notify_all();
    work_.notify_one();
  }
  stopSignal_.fire();
  if (thread_.joinable()) thread_.join();
}

void TurnQueue::run() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    std::optional<Waiting> job;
    if (waiting_) {
      // A requested turn goes first; the gate is not asked while one waits.
      job = std::exchange(waiting_, std::nullopt);
    } else if (const auto heading = gate_.due(FollowGate::Clock::now())) {
      job = Waiting{*heading, TurnPath::shortPath, nullptr};
    }
    if (!job) {
      if (const auto next = gate_.nextCheck()) {
        work_.wait_until(lock, *next);
      } else {
        work_.wait(lock);
      }
      continue;
    }
    // Copied under the lock, which is then released for the slow rotator exchange, so configure,
    // turn and follow can proceed meanwhile.
    const std::string address = address_;
    const double threshold = threshold_;
    lock.unlock();
    if (address.empty()) {
      client_.reset();
    } else if (!client_ || client_->address() != address || client_->threshold() != threshold) {
      client_ = std::make_unique<RotatorClient>(address, threshold, timeouts_, &stopSignal_);
    }
    TurnResult result = execute(*job);
    lock.lock();
    if (job->answer) {
      job->answer->emplace(std::move(result));
      answered_.notify_all();
    }
  }
  client_.reset();
}

TurnResult TurnQueue::execute(const Waiting& job) {
  if (!client_) return failed(job.path, "no rotator is set (the \"rotator\" setting, host:port of a rotctld)");
  TurnResult result;
  result.path = job.path;
  result.rotator = client_->address();
  const TurnOutcome outcome = client_->turn(job.heading);
  result.ok = outcome.ok;
  result.azimuth = outcome.azimuth;
  result.error = outcome.error;
  if (!result.ok && !stopSignal_.fired()) logLine("rotator", visibleText(result.rotator) + ": " + result.error);
  return result;
}

}  // namespace vok
