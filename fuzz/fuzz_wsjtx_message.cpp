// The WSJT-X/JTDX datagram decoder. Whatever the bytes, it returns; every text it hands on
// lies inside the datagram; a Logged ADIF text goes through the enrichment as the host
// sends it, with a found record, so the ADI reader and editor see it too.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "host/logged_qso.h"
#include "wsjtx/message.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

vok::LookupResponse found(const std::string& call) {
  vok::LookupResponse response;
  response.ok = true;
  response.call = call;
  response.fields = vok::Fields{{{"call", call}, {"fname", "Pat"}, {"name", "Ex\xc3\xa4mple"},
                                 {"country", "Nowhere"}, {"lat", "51.5"}, {"lon", "-0.1"}}};
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const vok::wsjtx::Decoded decoded = vok::wsjtx::decode(datagram);
  if (!decoded.message) return 0;
  const vok::wsjtx::Message& message = *decoded.message;
  VOK_CHECK(message.schema >= 1 && message.schema <= 3);
  for (std::string_view text : {message.id, message.status.mode, message.status.dxCall,
                                message.status.deCall, message.status.dxGrid, message.adif}) {
    VOK_CHECK(inside(text, datagram));
  }
  if (message.type == static_cast<std::uint32_t>(vok::wsjtx::Type::loggedAdif)) {
    const auto qso = vok::enrichLoggedAdif(message.adif, found);
    VOK_CHECK(!qso.record || (!qso.record->empty() && !qso.tooLong));
  }
  return 0;
}
