#pragma once
// The "Prefix:" line vok shows under a failed lookup, and what vok --offline prints.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "prefix/place.h"

namespace vok::cli {

// The reply's "prefix" member read back; nothing when it is absent, null or malformed.
std::optional<prefix::Place> placeFromJson(const nlohmann::json& member);
// Its "bearing"'s heading, when it has one.
std::optional<double> headingFromJson(const nlohmann::json& member);

// "  Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28[, heading ...]\n", with
// the texts shown escaped; empty when the reply has no usable "prefix".
std::string prefixLine(const nlohmann::json& reply);

}  // namespace vok::cli
