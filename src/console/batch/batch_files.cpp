/*
 * Turns the paths given to a batch into a flat list of replay files, then gives each replay a free
 * output name. Folders are walked recursively and filtered by extension, while other paths pass
 * through unchecked. The stems match the replay list by index, so that list must keep its order
 * afterwards.
 */
#include "console/batch/batch_files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "foundation/str_util.h"

namespace tessa::batch {
namespace {

namespace fs = std::filesystem;

void walkFolder(const fs::path& folder, std::vector<std::string>& found) {
  std::error_code error;
  // Without follow_directory_symlink the walk does not enter linked folders;
  // linked files are skipped below.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // An error, at the start or midway, ends the walk quietly; files found before it stay in the
  // list.
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_symlink(typeError) || !it->is_regular_file(typeError)) {
      continue;
    }
    if (hasReplayExtension(it->path().filename().string())) {
      found.push_back(it->path().string());
    }
  }
}

}  // namespace

bool hasReplayExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".w3g";
  // A bare ".w3g" has no name before its extension and is refused.
  if (name.size() <= kExtension.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return std::equal(tail.begin(), tail.end(), kExtension.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

std::vector<std::string> findReplays(const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  for (const std::string& path : paths) {
    std::error_code error;
    if (fs::is_directory(fs::path(path), error)) {
      walkFolder(fs::path(path), found);
    } else {
      found.push_back(path);
    }
  }
  // std::unique drops only equal neighbours, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> outputStems(const std::vector<std::string>& replays) {
  std::vector<std::string> stems;
  stems.reserve(replays.size());
  std::set<std::string> taken;
  for (const std::string& replay : replays) {
    const std::string name(fileNamePart(replay));
    std::string stem = name;
    // Two replays named "a.w3g" give "a.w3g" and "a.w3g.2"; a later file really named "a.w3g.2"
    // then becomes "a.w3g.2.2".
    for (int number = 2; taken.contains(stem); ++number) {
      stem = name + "." + std::to_string(number);
    }
    taken.insert(stem);
    stems.push_back(stem);
  }
  return stems;
}

}  // namespace tessa::batch
