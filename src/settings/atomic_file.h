#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new content.

#include <string>
#include <string_view>

namespace vok {

// Writes `contents` to a temporary file beside `path` (created 0600), syncs it, renames it over
// `path` and syncs the directory. False on any failure; the temporary file never stays behind then.
// A false result after the rename (directory sync failed) means the new file is in place but its
// durability is not confirmed.
bool writeFileAtomically(const std::string& path, std::string_view contents);

}  // namespace vok
