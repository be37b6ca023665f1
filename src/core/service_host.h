#pragma once
// The callsign data service: its host names live answers ("source") and builds the base URL.

#include <string_view>

namespace vok {

inline constexpr std::string_view kServiceHost = "xml.vok.radio";
inline constexpr std::string_view liveSourceName = kServiceHost;
inline constexpr std::string_view kServiceBaseUrl = "https://xml.vok.radio/xml/current/";
// Sent as the User-Agent header and as the login's "agent" value.
inline constexpr std::string_view kAgent = "vok-macos-1.0";

}  // namespace vok
