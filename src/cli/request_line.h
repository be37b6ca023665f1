#pragma once
// Turning one CALL into the request line sent to the daemon.

#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

// Strips the white space the daemon strips: Unicode space separators, line and paragraph
// separators, tab to carriage return and NEL.
std::string_view trimCall(std::string_view text);

bool isValidUtf8(std::string_view text);

// The line (with its line feed) for one trimmed, non-empty, valid UTF-8 CALL: the plain
// form when it carries the CALL unchanged, else the JSON form.
std::string requestLine(std::string_view call, bool refresh, std::optional<double> timeout);

}  // namespace vok::cli
