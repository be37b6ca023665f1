#pragma once
// Keeping a damaged database out of the way without deleting anything.

#include <optional>
#include <string>

namespace vok {

// Renames the regular file at path to "<path>.corrupt-N" (the first N not taken)
// together with its "-wal" and "-shm" companions, which must follow it: SQLite
// would replay a stale write-ahead log into a new database of the old name.
// Returns the new name; nothing when path is not a regular file or a rename failed.
std::optional<std::string> setAsideDamaged(const std::string& path);

}  // namespace vok
