/*
 * Searches for the account's password, as written or percent-encoded, in every regular file below
 * a directory and in captured program outputs. runLogged runs a program and appends two entries to
 * the log, stdout then stderr, each labelled with the space-joined command line, so any sighting
 * names the run that printed it.
 */
#include "load/password_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "load/load_environment.h"

namespace vok::test {

namespace {

bool holdsPassword(const std::string& text) {
  return text.find(kPassword) != std::string::npos || text.find(kPasswordEncoded) != std::string::npos;
}

}  // namespace

std::vector<std::string> passwordSightings(const std::string& root, const std::vector<Output>& outputs) {
  std::vector<std::string> sightings;
  namespace fs = std::filesystem;
  std::error_code ec;
  // With the error_code overloads, an entry that cannot be read ends the walk instead of throwing,
  // and the sightings found so far are still returned.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (holdsPassword(bytes)) sightings.push_back("file " + it->path().string());
  }
  for (const auto& output : outputs) {
    if (holdsPassword(output.text)) sightings.push_back("output " + output.what);
  }
  return sightings;
}

ProcessResult runLogged(std::vector<Output>& log, const std::vector<std::string>& argv, std::string_view input) {
  std::string command;
  for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
  ProcessResult result = runProcess(argv, input);
  log.push_back({command + ": stdout", result.out});
  log.push_back({command + ": stderr", result.err});
  return result;
}

}  // namespace vok::test
