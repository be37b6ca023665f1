#pragma once
// The address of a Unix-domain socket file.

#include <sys/un.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vok {

// The path field holds 104 bytes with the terminating NUL on every platform we answer for.
inline constexpr std::size_t kMaxSocketPathBytes = 103;

// Nothing when the path is longer than kMaxSocketPathBytes or holds a NUL.
std::optional<sockaddr_un> unixAddress(std::string_view path);

}  // namespace vok
