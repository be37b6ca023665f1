#pragma once
// Turning one CALL into the request line sent to the daemon.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

// Strips the white space the daemon strips: Unicode space separators, line and paragraph
// separators, tab to carriage return and NEL.
std::string_view trimCall(std::string_view text);

bool isValidUtf8(std::string_view text);

// The line (with its line feed) for one trimmed, non-empty, valid UTF-8 CALL: the plain
// form when it carries the CALL unchanged and asks nothing more, else the JSON form. prefix
// asks for the country file's answer; a non-empty turn ("short", "long") asks the daemon to
// turn the antenna after the lookup.
std::string requestLine(std::string_view call, bool refresh, std::optional<double> timeout,
                        bool prefix = false, std::string_view turn = {});

// The daemon closes the connection on a longer line (line feed not counted).
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{1} << 20;

// The daemon's reply to a request it cannot take, for a CALL whose line is too long.
std::string tooLongReply(std::string_view call);

}  // namespace vok::cli
