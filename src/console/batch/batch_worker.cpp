/*
 * Runs the worker half of a batch: it loads the library, greets the parent, then answers requests
 * until the channel ends. runWorker owns the channel and the library and passes each decoded
 * request to analyseReplay, which loads the replay, checks it and lets writeOutputs produce the
 * files. What happened to a replay travels back in a ReplayResult, so a bad replay becomes a
 * status and a message while the worker goes on to the next request. The library holds one current
 * replay, so each must be closed before the next is loaded; the guard types see to that and to the
 * final unload.
 */
#include "console/batch/batch_worker.h"

#include <exception>
#include <stdexcept>

#include "console/batch/worker_process.h"
#include "console/console_driver.h"
#include "console/library_binding.h"
#include "console/replay_steps.h"
#include "console/report_html.h"
#include "console/report_json.h"
#include "foundation/str_util.h"

namespace tessa::batch {
namespace {

namespace steps = console_steps;

std::int32_t statusOf(ConsoleExit exit) { return static_cast<std::int32_t>(exit); }

/// Unloads the library however the worker ends.
struct LoadedLibrary {
  // Not copyable, since a copy's destructor would unload the library a second time.
  LoadedLibrary() = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() { UnloadLibraryDll(); }
};

/// Closes the current replay however its analysis ends.
struct CurrentReplay {
  CurrentReplay() = default;
  CurrentReplay(const CurrentReplay&) = delete;
  CurrentReplay& operator=(const CurrentReplay&) = delete;
  ~CurrentReplay() {
    tessacore().W3gCloseReplay();
    (void)tessacore().W3gGetLog();  // the close's log is not kept
  }
};

/// The outputs of the loaded replay.
void writeOutputs(TDataReplayDef& replay, const ReplayRequest& request, const std::string& programFolder,
                  ReplayResult& result) {
  const OutputChoice& outputs = request.outputs;
  const std::string& replayName = request.replayName;
  std::string report;
  // The report text is built once and shared by the XML, JSON and HTML forms. The timesync list is
  // written from the replay itself, so a request for that alone skips this step.
  if (outputs.xml || outputs.json || outputs.jsonLine || outputs.html) {
    report = steps::reportText(replay);
  }
  if (outputs.xml) {
    const std::string file = xmlReportFileName(programFolder, request.outputStem);
    steps::writeOutputFile(file, report, "XML report");
    // Each name is added after its file is written. If a later output throws, the result still
    // lists the files finished before it.
    result.files.push_back(file);
  }
  if (outputs.timesync) {
    const std::string file = timeSyncFileName(programFolder, request.outputStem);
    steps::writeTimeSyncList(replay, file);
    result.files.push_back(file);
  }
  if (outputs.json || outputs.jsonLine) {
    // The replay's own name goes into the document, while outputStem names the file, so two
    // replays called game.w3g can have separate files such as game.w3g.2.json.
    std::string document = reportToJson(report, replayName);
    if (outputs.json) {
      const std::string file = jsonReportFileName(programFolder, request.outputStem);
      steps::writeOutputFile(file, document, "JSON report");
      result.files.push_back(file);
    }
    if (outputs.jsonLine) {
      // The move empties `document`, so it has to come after the JSON file is written.
      result.jsonLine = std::move(document);
    }
  }
  if (outputs.html) {
    const std::string page = reportToHtml(report, reportStylesheetFileName(programFolder));
    const std::string file = htmlReportFileName(programFolder, request.outputStem);
    steps::writeOutputFile(file, page, "HTML report");
    result.files.push_back(file);
  }
}

}  // namespace

ReplayResult analyseReplay(const ReplayRequest& request, const std::string& programFolder) {
  const TessacoreEntryPoints& core = tessacore();
  ReplayResult result;
  result.index = request.index;
  const std::string& name = request.replayName;
  // A problem with the file itself is answered before the library is asked to load anything.
  if (const std::string_view problem = steps::replayFileProblem(name); !problem.empty()) {
    result.status = statusOf(ConsoleExit::replayMissing);
    result.message = std::string(problem) + name;
    return result;
  }
  const W3gStatus status = core.W3gLoadReplay(name.c_str(), 0, 0);
  if (status < 0) {
    result.status = statusOf(ConsoleExit::replayLoadFailed);
    result.message = steps::libraryMessage("The replay could not be loaded (status " + std::to_string(status) + ")");
    return result;
  }
  (void)core.W3gGetLog();
  // Made only once the load has succeeded, so a failed load closes nothing. From here on the
  // replay is closed on each return and after a caught exception.
  const CurrentReplay current;
  try {
    TDataReplayDef* const replay = core.W3gGetDataReplay();
    if (replay == nullptr) {
      throw std::runtime_error("The library gave no replay after loading " + name);
    }
    if (!steps::currentReplayHasReplayHeader(core, name)) {
      result.status = statusOf(ConsoleExit::notAReplay);
      result.message = std::string(steps::kNotAReplay) + name;
      return result;
    }
    writeOutputs(*replay, request, programFolder, result);
    result.status = statusOf(ConsoleExit::ok);
  } catch (const std::exception& e) {
    result.status = statusOf(ConsoleExit::failed);
    result.message = e.what();
  }
  return result;
}

int runWorker(int channelDescriptor, const std::string& programPath) {
  // Declared before the library guard and so destroyed after it: the library is unloaded first,
  // then the channel closes.
  WorkerChannel channel(channelDescriptor);
  const std::string programFolder(folderPart(programPath));
  LoadLibraryDll(programFolder);
  const LoadedLibrary library;
  ReplayResult greeting;
  greeting.index = kGreetingIndex;
  // The greeting is sent in both cases, so the parent learns why a worker is unusable before it
  // hands over a replay.
  if (!isLibraryLoaded()) {
    greeting.status = statusOf(ConsoleExit::libraryUnavailable);
    greeting.message = libraryLoadErrorText();
    (void)channel.sendFrame(encodeResult(greeting));
    return static_cast<int>(ConsoleExit::libraryUnavailable);
  }
  steps::prepareLibrary(programFolder, false);
  (void)tessacore().W3gGetLog();
  if (!channel.sendFrame(encodeResult(greeting))) {
    return static_cast<int>(ConsoleExit::failed);
  }
  for (;;) {
    const std::optional<std::string> payload = channel.receiveFrame(kMaxRequestPayload);
    if (!payload) {
      return static_cast<int>(ConsoleExit::ok);  // the parent is done
    }
    const std::optional<ReplayRequest> request = decodeRequest(*payload);
    // Without a decoded request there is no index to answer under, so the worker ends instead of
    // sending a result.
    if (!request) {
      return static_cast<int>(ConsoleExit::failed);
    }
    if (!channel.sendFrame(encodeResult(analyseReplay(*request, programFolder)))) {
      return static_cast<int>(ConsoleExit::failed);
    }
  }
}

}  // namespace tessa::batch
