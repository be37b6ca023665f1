#include "host/host.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "socket/request.h"

namespace vok {

// The client keeps its connection until the address or the threshold changes.
void Host::configureRotator(const VOKSettings& settings) {
  {
    std::lock_guard lock(rotatorLock_);
    rotatorAddress_ = settings.rotator;
    followWsjtx_ = settings.rotatorFollowWsjtx;
  }
  turns_.configure(settings.rotator, settings.rotatorThreshold);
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
  return turns_.turn(heading, path);
}

// The operator picked the station in WSJT-X: the antenna follows without anyone waiting,
// once the pick has held (a sender flipping between calls must not swing it).
void Host::followWithAntenna(const LookupResponse& response) {
  {
    std::lock_guard lock(rotatorLock_);
    if (!followWsjtx_ || rotatorAddress_.empty()) return;
  }
  if (!response.ok || !response.bearing) return;
  turns_.follow(response.call.empty() ? response.input : response.call, response.bearing->heading);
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
