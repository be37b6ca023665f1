#include "host/host.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "rotator/rotator_client.h"
#include "socket/request.h"

namespace vok {

std::string_view pathName(TurnPath path) { return path == TurnPath::longPath ? "long" : "short"; }

// The client keeps its connection until the address or the threshold changes.
void Host::configureRotator(const VOKSettings& settings) {
  {
    std::lock_guard lock(rotatorLock_);
    rotatorAddress_ = settings.rotator;
    followWsjtx_ = settings.rotatorFollowWsjtx;
  }
  rotatorQueue_.async([this, address = settings.rotator, threshold = settings.rotatorThreshold] {
    if (address.empty()) {
      rotator_.reset();
    } else if (!rotator_ || rotator_->address() != address || rotator_->threshold() != threshold) {
      rotator_ = std::make_unique<RotatorClient>(address, threshold);
    }
  });
}

std::string Host::rotatorAddress() const {
  std::lock_guard lock(rotatorLock_);
  return rotatorAddress_;
}

TurnResult Host::turnFor(const LookupResponse& response, TurnPath path) {
  TurnResult result;
  result.path = path;
  if (!response.ok) {
    result.error = "the lookup failed";
    return result;
  }
  if (!response.bearing) {
    result.error = "no bearing: set your own position (latitude and longitude) in the settings";
    return result;
  }
  const double heading = path == TurnPath::longPath ? response.bearing->longpath : response.bearing->heading;
  rotatorQueue_.sync([&] { result = turnNow(heading, path); });
  return result;
}

TurnResult Host::turnNow(double heading, TurnPath path) {
  TurnResult result;
  result.path = path;
  if (!rotator_) {
    result.error = "no rotator is set (the \"rotator\" setting, host:port of a rotctld)";
    return result;
  }
  result.rotator = rotator_->address();
  const TurnOutcome outcome = rotator_->turn(heading);
  result.ok = outcome.ok;
  result.azimuth = outcome.azimuth;
  result.error = outcome.error;
  if (!result.ok) logLine("rotator", result.rotator + ": " + result.error);
  return result;
}

// The operator picked the station in WSJT-X: the antenna follows without anyone waiting.
void Host::followWithAntenna(const LookupResponse& response) {
  {
    std::lock_guard lock(rotatorLock_);
    if (!followWsjtx_ || rotatorAddress_.empty()) return;
  }
  if (!response.ok || !response.bearing) return;
  rotatorQueue_.async([this, heading = response.bearing->heading] { turnNow(heading, TurnPath::shortPath); });
}

// A request that names a path turns the antenna after its lookup; the URL scheme never does.
void Host::addTurn(const LookupRequest& request, const LookupResponse& response, nlohmann::json& reply) {
  if (request.turn.empty()) return;
  nlohmann::json turn = {{"path", request.turn}};
  if (request.turn != "short" && request.turn != "long") {
    turn["error"] = "the path to turn is \"short\" or \"long\"";
  } else {
    const TurnResult result =
        turnFor(response, request.turn == "long" ? TurnPath::longPath : TurnPath::shortPath);
    if (result.ok) {
      turn["azimuth"] = result.azimuth;
    } else {
      turn["error"] = result.error;
    }
  }
  reply["turn"] = std::move(turn);
}

}  // namespace vok
