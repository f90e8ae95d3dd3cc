// The worker side of a batch: the program started with "--worker FD" loads
// the library once and analyses the replays its parent sends over the
// channel FD, one at a time, until the parent closes it.
#ifndef TESSA_CONSOLE_BATCH_BATCH_WORKER_H
#define TESSA_CONSOLE_BATCH_BATCH_WORKER_H

#include <string>

#include "console/batch/batch_protocol.h"

namespace tessa::batch {

/// Analyses one replay with the loaded library, writing the outputs asked
/// for into `programFolder` + "xml-report/", exactly as a single run
/// names and fills them (under the request's output stem).
[[nodiscard]] ReplayResult analyseReplay(const ReplayRequest& request, const std::string& programFolder);

/// The worker's whole life; returns its exit status.
int runWorker(int channel, const std::string& programPath);

}  // namespace tessa::batch

#endif  // TESSA_CONSOLE_BATCH_BATCH_WORKER_H
