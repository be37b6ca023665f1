#pragma once
// HamQTH's XML answers: the session id, the error text and the searched station's
// elements, and what they mean under VOK's record keys.

#include <optional>
#include <string>
#include <string_view>

#include "client/failure.h"

namespace vok {

struct HamqthAnswer {
  std::optional<std::string> sessionId;  // trimmed text of session_id in session
  std::optional<std::string> error;      // trimmed text of error in session
  Pairs search;                          // every element ending directly in search
};

// Elements are matched by local name: the namespace has changed over the years. A body that
// is not XML leaves what was read before the parser stopped.
HamqthAnswer readHamqth(std::string_view body);

// A lookup's answer: the record, notFound, loginFailed for an expired session (log in
// again), or network with the service's text for any other error.
Result<Pairs> hamqthLookupResult(const HamqthAnswer& answer);

// The search elements under VOK's keys (Y/N flags as 1/0); empty values dropped.
Pairs hamqthRecord(const Pairs& search);

}  // namespace vok
