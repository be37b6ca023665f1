#pragma once
// vok enrich: an ADI log's empty fields filled from lookups through the daemon.

#include "cli/options.h"

namespace vok::cli {

// The exit status of the run.
int runEnrich(const EnrichOptions& options);

}  // namespace vok::cli
