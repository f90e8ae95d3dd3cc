// The text of the main window's command list: one line per command with its
// aliases and help text.
#ifndef TESSA_WATCHER_GUI_MAIN_COMMAND_LIST_H
#define TESSA_WATCHER_GUI_MAIN_COMMAND_LIST_H

#include <string>
#include <vector>

#include "watcher/model/primary_data.h"

namespace tessa::watch::gui {

/// Width the command names of a finished line are padded to, and that of
/// the last line.
inline constexpr std::size_t kCommandNameWidth = 25;
inline constexpr std::size_t kLastCommandNameWidth = 15;

/// The lines for the command group, in its order: an entry under its own
/// name starts the line "/name", an alias appends " /alias"; each line is
/// the names padded with spaces, " : " and the command's help text.
[[nodiscard]] std::vector<std::string> commandListLines(const TDataGroup& commands);

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_MAIN_COMMAND_LIST_H
