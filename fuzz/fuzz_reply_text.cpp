// The socket's reply writer against the JSON form it stands in for: the same bytes for
// any response, texts of any bytes included.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "core/lookup_response.h"
#include "response_from_bytes.h"
#include "socket/reply_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const vok::LookupResponse r = vok::fuzz::responseFrom(in);
  VOK_CHECK_TEXT_EQ(vok::replyText(r), r.jsonText());
  return 0;
}
