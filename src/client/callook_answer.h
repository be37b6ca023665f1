#pragma once
// callook.info's JSON answers under VOK's record keys, and which calls it holds.

#include <string_view>

#include "client/failure.h"

namespace vok {

// It holds United States licences only: calls beginning with K, N, W or AA to AL.
bool isUsCall(std::string_view callsign);

// VALID: the record; INVALID: notFound; UPDATING, or anything unreadable: network.
Result<Pairs> readCallook(std::string_view body);

}  // namespace vok
