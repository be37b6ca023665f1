#pragma once
// Query texts for the data service: "name=value" joined with ";", values percent-encoded.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vok {

// Keeps the 66 unreserved characters (A-Z a-z 0-9 - _ . ~); every other byte becomes %XX
// with upper-case hex digits, so UTF-8 text goes out byte by byte.
std::string percentEncode(std::string_view value);

// %XX (either case) back to its byte; anything else stays as it is.
std::string percentDecode(std::string_view text);

// Parameters in the order given; names are written as they are. The data service takes ";"
// between them, the web's usual form "&".
std::string buildQuery(std::initializer_list<std::pair<std::string_view, std::string_view>> params,
                       char separator = ';');

}  // namespace vok
