#pragma once
// What can go wrong talking to the data service, as a value.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vok {

struct Failure {
  enum class Kind { loginFailed, rateLimited, network, missingCredentials, notFound, parse };
  Kind kind;
  std::string text;  // payload of loginFailed, rateLimited and network; empty otherwise

  bool operator==(const Failure&) const = default;
};

// Either a value or the failure that prevented it.
template <class T>
using Result = std::variant<T, Failure>;

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace vok
