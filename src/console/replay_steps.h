// The steps of analysing one replay through the loaded library, shared by
// the single run and the batch worker so that both write the same files.
#ifndef TESSA_CONSOLE_REPLAY_STEPS_H
#define TESSA_CONSOLE_REPLAY_STEPS_H

#include <string>
#include <string_view>

#include "console/library_binding.h"

namespace tessa::console_steps {

inline constexpr std::string_view kMissingReplay = "The replay specified in command line parameter does not exists - ";
inline constexpr std::string_view kReplayIsFolder =
    "The replay specified in command line parameter is a folder, not a file - ";
inline constexpr std::string_view kReplayIsNotFile = "The replay specified in command line parameter is not a file - ";
inline constexpr std::string_view kNotAReplay =
    "The file specified in command line parameter is not a Warcraft III replay, no report written - ";

/// A C text as a string, empty for none.
[[nodiscard]] std::string text(const char* value);

/// What the library logged about a failure, as one message; `fallback`
/// when it logged nothing.
[[nodiscard]] std::string libraryMessage(std::string_view fallback);

/// Points the loaded library at the program's data: the item lists in
/// "map/" and the action definitions in "ini/w3g_actions.txt".
void prepareLibrary(const std::string& programFolder, bool timing);

/// The report's text as the library hands it out (its declared encoding).
/// Throws std::runtime_error with the library's message when it cannot be
/// built.
[[nodiscard]] std::string reportText(TDataReplayDef& replay);

/// Writes `bytes` as the whole file `fileName`, replacing an earlier one;
/// the folder is not created. Throws std::runtime_error starting with
/// "The " + `what` + " could not be written: ".
void writeOutputFile(const std::string& fileName, std::string_view bytes, std::string_view what);

/// Has the library write the time-synchronisation list to `fileName`.
void writeTimeSyncList(TDataReplayDef& replay, const std::string& fileName);

/// Why a replay name cannot be loaded; empty when it names a file. A folder
/// or a device would otherwise reach the library, which cannot tell them
/// from a missing file (or, for a pipe, would wait on it).
[[nodiscard]] std::string_view replayFileProblem(const std::string& name);

/// Whether the current replay came from a replay file: the library builds
/// an (empty) replay from any file, and tells a foreign one only through
/// the header's signature and a log line.
[[nodiscard]] bool currentReplayHasReplayHeader(const TessacoreEntryPoints& core, const std::string& replayName);

}  // namespace tessa::console_steps

#endif  // TESSA_CONSOLE_REPLAY_STEPS_H
