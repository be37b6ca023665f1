#pragma once
// A response with every field drawn from the fuzzer's bytes, texts of any bytes included.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <utility>

#include "core/lookup_response.h"

namespace vok::fuzz {

inline LookupResponse responseFrom(FuzzedDataProvider& in) {
  LookupResponse r;
  r.ok = in.ConsumeBool();
  r.input = in.ConsumeRandomLengthString(64);
  r.call = in.ConsumeRandomLengthString(32);
  if (in.ConsumeBool()) r.source = in.ConsumeRandomLengthString(32);
  if (in.ConsumeBool()) r.cached = in.ConsumeBool();
  if (in.ConsumeBool()) r.fetchedAt = in.ConsumeIntegral<std::int64_t>();
  if (in.ConsumeBool()) {
    Fields fields;
    // Pushed directly, so a repeated key (the later one wins) is exercised too.
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
      std::string key = in.ConsumeRandomLengthString(16);
      fields.items.emplace_back(std::move(key), in.ConsumeRandomLengthString(64));
    }
    r.fields = std::move(fields);
  }
  if (in.ConsumeBool()) {
    Bearing b;
    b.heading = in.ConsumeFloatingPoint<double>();
    b.longpath = in.ConsumeFloatingPoint<double>();
    b.label = in.ConsumeRandomLengthString(8);
    r.bearing = std::move(b);
  }
  if (in.ConsumeBool()) r.error = static_cast<VOKErrorCode>(in.ConsumeIntegralInRange(0, 5));
  if (in.ConsumeBool()) r.message = in.ConsumeRandomLengthString(64);
  return r;
}

}  // namespace vok::fuzz
