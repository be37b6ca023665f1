#pragma once
// The answer to an x-callback-url request: the result as query items on the caller's URL.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QUrl>

#include "core/lookup_response.h"

namespace vok {

// Name and value, UTF-8.
using CallbackParams = std::vector<std::pair<std::string, std::string>>;

// For a response with ok true; "bearing" only when the response has one.
CallbackParams successParameters(const LookupResponse& response);
// For a response with ok false.
CallbackParams failureParameters(const LookupResponse& response);
// For a callback request whose action is not "lookup" or whose "call" is missing or empty.
CallbackParams badActionParameters();

// The target with its own query items first, as written, then one item per parameter, name and
// value percent-encoded but for A-Z a-z 0-9 - . _ ~. Nothing when `callbackTarget` refuses the
// target (`refusal` then says why) or it cannot be rebuilt.
std::optional<QUrl> callbackURL(const QString& target, const CallbackParams& params,
                                std::string* refusal = nullptr);

}  // namespace vok
