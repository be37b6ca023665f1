/*
 * Turns a lookup response into card rows and maps a failure to an alert button and a sentence.
 * resultCard gathers the response, the prefix answer and the context into a card::CardInput and
 * leaves the choice of rows to card::cardRows; alertRows then trims those rows for the alert.
 */
#include "app/result_card.h"

#include <algorithm>

namespace vok::app {

namespace {

// No bearing gives no heading; otherwise its heading, long-path flag and label are copied.
std::optional<card::Heading> heading(const std::optional<Bearing>& bearing) {
  if (!bearing) return std::nullopt;
  return card::Heading{bearing->heading, bearing->longpath, bearing->label};
}

}  // namespace

std::vector<card::Row> resultCard(const LookupResponse& response,
                                  const std::optional<PrefixAnswer>& prefix,
                                  const CardContext& context) {
  card::CardInput input;
  input.ok = response.ok;
  // Without fields the input keeps its default, empty fields.
  if (response.fields) input.fields = response.fields->items;
  input.heading = heading(response.bearing);
  input.cached = response.cached;
  // A missing record source becomes an empty string.
  input.recordSource = response.recordSource.value_or("");
  input.fetchedAt = response.fetchedAt;
  input.ownPosition = context.own;
  input.station = context.station;
  input.operatingFrom = context.operatingFrom;
  // The prefix supplies the place and its own heading, apart from the record's heading.
  if (prefix) {
    input.place = prefix->place;
    input.placeHeading = heading(prefix->bearing);
  }
  input.now = context.now;
  // Unit text that the parser does not accept falls back to kilometres.
  input.unit = card::distanceUnitFromText(context.distanceUnit).value_or(card::DistanceUnit::km);
  return card::cardRows(input);
}

std::vector<card::Row> alertRows(const LookupResponse& response, std::vector<card::Row> rows) {
  // Failures other than notFound give no rows; a not-found response keeps the country-file rows it
  // was given.
  if (!response.ok && response.error != VOKErrorCode::notFound) return {};
  // The Grid row is removed because the alert's text already holds the grid.
  std::erase_if(rows, [](const card::Row& row) { return row.label == card::kGrid; });
  return rows;
}

FailureAction failureAction(const LookupResponse& response) {
  // A result, or a failure without an error code, offers no button.
  if (response.ok || !response.error) return FailureAction::none;
  switch (*response.error) {
    case VOKErrorCode::authFailed:
      return FailureAction::openSettings;
    case VOKErrorCode::networkError:
    case VOKErrorCode::rateLimited:
      return FailureAction::retry;
    default:
      return FailureAction::none;
  }
}

std::string failureSentence(const LookupResponse& response) {
  if (response.ok) return {};
  // A failure without an error code counts as internalErr; internalErr leaves the switch and gets
  // the general sentence at the end.
  switch (response.error.value_or(VOKErrorCode::internalErr)) {
    case VOKErrorCode::notFound:
      return "The data service has no record of this call. What the country file knows of its "
             "prefix is below.";
    case VOKErrorCode::authFailed:
      return "The data service did not accept your user name or password. Check them in "
             "Settings.";
    case VOKErrorCode::networkError:
      return "VOK could not reach the data service in time. Check the network connection, then "
             "try again.";
    case VOKErrorCode::rateLimited:
      return "The data service is limiting lookups for the moment. Wait a little, then try "
             "again.";
    case VOKErrorCode::badRequest:
      return "This is not a callsign VOK can look up. Check what was typed or selected.";
    case VOKErrorCode::internalErr:
      break;
  }
  return "Something went wrong inside VOK. The log has the details.";
}

}  // namespace vok::app
