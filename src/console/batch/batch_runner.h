// The parent side of a batch: finds the replays, hands them one at a time
// to worker processes (the program itself, started with "--worker"), and
// gathers their results into progress lines, a JSON-lines file and a
// summary. The library runs only in the workers: one replay is current per
// library instance, so parallel work takes separate processes, and a
// replay that crashes or hangs the library costs only itself.
#ifndef TESSA_CONSOLE_BATCH_BATCH_RUNNER_H
#define TESSA_CONSOLE_BATCH_BATCH_RUNNER_H

#include <iosfwd>
#include <string>
#include <vector>

#include "console/batch/batch_protocol.h"
#include "console/console_driver.h"

namespace tessa::batch {

struct BatchSettings {
  std::vector<std::string> paths;  // replays and folders, as named
  int jobs = 1;                    // worker processes
  int timeoutSeconds = 120;        // per replay
  OutputChoice outputs;
  std::string jsonLinesFile;  // empty: none
};

/// Runs the batch. `out` gets the summary (CR LF lines); `progress` the
/// progress, rewritten in place when `progressIsTerminal`, else one line
/// per replay.
[[nodiscard]] ConsoleExit runBatch(const BatchSettings& settings, const std::string& programPath, std::ostream& out,
                                   std::ostream& progress, bool progressIsTerminal);

}  // namespace tessa::batch

#endif  // TESSA_CONSOLE_BATCH_BATCH_RUNNER_H
