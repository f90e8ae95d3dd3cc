// Which replays a batch analyses, and under which names their outputs go.
#ifndef TESSA_CONSOLE_BATCH_BATCH_FILES_H
#define TESSA_CONSOLE_BATCH_BATCH_FILES_H

#include <string>
#include <string_view>
#include <vector>

namespace tessa::batch {

/// True for a name ending in ".w3g", in any case.
[[nodiscard]] bool hasReplayExtension(std::string_view name);

/// The replays the parameters name, sorted by name, each once. A folder
/// stands for every ".w3g" file below it (any case of the extension); the
/// walk follows no symbolic link, to a folder or a file, so a link cannot
/// lead it in circles or out of the tree. Anything else named - a file with
/// another extension, a name that does not exist - is kept as named: the
/// analysis then says what is wrong with it.
[[nodiscard]] std::vector<std::string> findReplays(const std::vector<std::string>& paths);

/// The output name of each replay (before ".xml", ".txt", ".json",
/// ".html"): its file name, as a single run names it, unless an earlier
/// replay of the list already took that name; later ones get ".2", ".3"...
/// so that reports of different folders never overwrite each other.
[[nodiscard]] std::vector<std::string> outputStems(const std::vector<std::string>& replays);

}  // namespace tessa::batch

#endif  // TESSA_CONSOLE_BATCH_BATCH_FILES_H
