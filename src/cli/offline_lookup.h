#pragma once
// vok --offline: each CALL answered from the country file alone, with no daemon and no
// account.

#include "cli/options.h"

namespace vok::cli {

// The exit status: 0 every CALL's prefix was recognised, 1 one was not.
int runOffline(const Options& options);

}  // namespace vok::cli
