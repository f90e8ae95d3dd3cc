/*
 * Turns the command line into one of three runs: a batch's worker, a batch over several replays,
 * or a single replay handled in this process. runConsole parses the arguments, answers help and
 * mistakes itself, and maps the outcome to an exit status. A single run loads the library, then
 * loads, reports and closes the replay once per round, and unloads the library however it ends.
 * The output file names are built here too, and the batch worker uses the same functions.
 * User-facing lines go through writeLine, so they end in CR LF on each platform.
 */
#include "console/console_driver.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "console/batch/batch_runner.h"
#include "console/batch/batch_worker.h"
#include "console/batch/worker_process.h"
#include "console/library_binding.h"
#include "console/replay_steps.h"
#include "console/report_html.h"
#include "console/report_json.h"
#include "foundation/file_io.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa {
namespace {

namespace steps = console_steps;
using steps::text;

constexpr std::string_view kRevisionTag = "$Rev: 1285 $";

constexpr std::string_view kOptionSummary[] = {
    "options available:",
    " -h for this summary.",
    " -x (default) : Generate xml file in xml-report folder.",
    " -t           : Generate timesync stat file in xml-report folder.",
    " -tx          : Generate xml file and timesync stat file in xml-report folder.",
    " -p           : Pause the tool after the generation of the replay.",
    " -c           : Activate timing calculations.",
    " -n number    : Runs the console in loop for n times (for testing).",
    " The last parameter has to be a filename when trying to use -x -t or -tx.",
    "",
};

// What "--help" adds to the summary (and "-h" on the error stream, which
// keeps the classic summary above as it always was).
constexpr std::string_view kBatchOptionSummary[] = {
    "batch options (several replays or folders, walked for .w3g files, make a batch):",
    " -j number    : Analyse in number worker processes (default: one per processor).",
    " --timeout s  : A replay taking more than s seconds fails (default 120).",
    " --jsonl file : Write one JSON line per replay into file, in the replays' sorted order.",
    " --json       : Also write the report as JSON into xml-report (one replay or a batch).",
    " --html       : Also write the report as an HTML page into xml-report (one replay or a batch).",
    " --help       : This summary with the batch options.",
    " In a batch, replays sharing a file name get numbered outputs (game.w3g.2.xml).",
    " A batch exits with 0 when every replay was analysed, 7 when some failed.",
    "",
};

constexpr std::string_view kNoReplayNamed = "No replay specified in command line parameters.";
// Joined directly between the program folder and the file name, so it carries its own closing
// slash, and the program folder must end with a separator as well.
constexpr std::string_view kReportFolder = "xml-report/";

void writeLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

void writeOptionSummary(std::ostream& out) {
  for (const std::string_view line : kOptionSummary) {
    writeLine(out, line);
  }
}

void writeBatchOptionSummary(std::ostream& out) {
  for (const std::string_view line : kBatchOptionSummary) {
    writeLine(out, line);
  }
}

/// The whole number after `option`, which must lie in [low, high]; `what`
/// names it in the message for the user.
std::int32_t optionNumber(const std::vector<std::string>& args, std::size_t& i, std::string_view what, std::int32_t low,
                          std::int32_t high) {
  // On entry `i` stands on the option, on return on its value, so the caller's loop goes on behind
  // both. A refusal reads like "-j needs a number of worker processes from 1 to 1024, not '0'".
  const std::string& option = args[i];
  const std::string message =
      option + " needs " + std::string(what) + " from " + std::to_string(low) + " to " + std::to_string(high);
  if (i + 1 >= args.size()) {
    throw std::invalid_argument(message);
  }
  const std::string& value = args[++i];
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The number must fill the whole value: "12x" stops early and is refused, and a number too big
  // for 32 bits comes back as an error. A leading plus is refused too, unlike in parseCount.
  if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < low || number > high) {
    throw std::invalid_argument(message + ", not '" + value + "'");
  }
  return number;
}

// Reads a signed count: "+3" gives 3 and "-3" gives -3. Raising low values is left to the caller.
// An empty text or a lone "+" leaves nothing to parse and throws.
std::int32_t parseCount(const std::string& value) {
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (first != last && *first == '+') {
    ++first;  // from_chars takes a minus sign only
    if (first != last && *first == '-') {
      // Skipping the plus alone would let "-3" through as a number. Emptying the range makes the
      // check below throw instead.
      first = last;  // "+-3" is no number
    }
  }
  std::int32_t count = 0;
  const auto [end, error] = std::from_chars(first, last, count);
  if (first == last || error != std::errc{} || end != last) {
    throw std::invalid_argument("'" + value + "' is not a valid integer value");
  }
  return count;
}

/// Ends a run that loaded the library, however it ends: closes a replay an
/// error left current, then unloads the library.
struct LibraryRun {
  LibraryRun() = default;
  LibraryRun(const LibraryRun&) = delete;
  LibraryRun& operator=(const LibraryRun&) = delete;
  ~LibraryRun() {
    // The close needs the library's entry points, so it must come before the unload.
    if (replayCurrent) {
      tessacore().W3gCloseReplay();
    }
    UnloadLibraryDll();
  }

  // Kept by processReplay: true from a successful load until the matching close. Leaving it true
  // after a close would close the replay twice.
  bool replayCurrent = false;
};

/// Writes the report text (as the library hands it out, in its declared
/// encoding) to `fileName` and says so.
void writeXmlReport(const std::string& report, const std::string& fileName, std::ostream& out) {
  steps::writeOutputFile(fileName, report, "XML report");
  calcTimings("xml writing done");
  writeLine(out, fileName + " created");
}

/// The report as JSON and as a page, each written beside the XML report
/// and said so.
void writeOtherReports(const std::string& report, const ConsoleSettings& settings, const std::string& programFolder,
                       std::ostream& out) {
  // Both forms are converted from the finished report text, so the replay itself is not needed
  // here. In a single run the replay's name serves both as the file's stem and as the name inside
  // the JSON.
  if (settings.json) {
    const std::string fileName = jsonReportFileName(programFolder, settings.replayName);
    steps::writeOutputFile(fileName, reportToJson(report, settings.replayName), "JSON report");
    writeLine(out, fileName + " created");
  }
  if (settings.html) {
    const std::string fileName = htmlReportFileName(programFolder, settings.replayName);
    steps::writeOutputFile(fileName, reportToHtml(report, reportStylesheetFileName(programFolder)), "HTML report");
    writeLine(out, fileName + " created");
  }
}

/// "-p": waits for Enter once the run's output is out.
void pauseIfAsked(const ConsoleSettings& settings, std::ostream& out, std::istream& in) {
  if (settings.pause) {
    writeLine(out, "paused press enter to continue");
    // The prompt could otherwise stay in the buffer while the program already waits. The end of
    // the input also ends the wait.
    out.flush();
    std::string line;
    std::getline(in, line);
  }
}

/// Loads the library, then processes the replay as many times as asked.
ConsoleExit processReplay(const ConsoleSettings& settings, const std::string& programFolder, std::ostream& out,
                          std::istream& in) {
  // The library comes before the check of the replay file, so when both are missing the library is
  // what gets reported.
  LoadLibraryDll(programFolder);
  if (!isLibraryLoaded()) {
    // Without the library there is no replay engine: nothing can follow.
    writeLine(out, libraryLoadErrorText());
    return ConsoleExit::libraryUnavailable;
  }
  // Made only after the library is known to be loaded. From here each return and exception passes
  // through its destructor.
  LibraryRun run;
  const TessacoreEntryPoints& core = tessacore();
  steps::prepareLibrary(programFolder, settings.timing);

  ConsoleExit exit = ConsoleExit::ok;
  if (const std::string_view problem = steps::replayFileProblem(settings.replayName); !problem.empty()) {
    writeLine(out, std::string(problem) + settings.replayName);
    // A missing file is no early return: the timing step, the log and the pause below still
    // follow.
    exit = ConsoleExit::replayMissing;
  } else {
    const std::string reportName = xmlReportFileName(programFolder, settings.replayName);
    const std::string listName = timeSyncFileName(programFolder, settings.replayName);
    // Each round loads and closes the replay anew and writes to the same file names.
    for (std::int32_t round = 0; round < settings.count; ++round) {
      calcTimings("before loading replay");
      const W3gStatus status = core.W3gLoadReplay(settings.replayName.c_str(), 0, 0);
      // Fetched before the status is looked at, because the log is shown for good and failed loads
      // alike. It is kept in a string since the failure branch below tests it again.
      const std::string loadLog = text(core.W3gGetLog());
      writeLine(out, loadLog);
      if (status < 0) {
        // The library's log carries the reason; say something if it did not.
        if (loadLog.empty()) {
          writeLine(out, "The replay could not be loaded (status " + std::to_string(status) + ")");
        }
        // Leaves at once, without the closing log or the pause. replayCurrent is still false, so
        // the library is unloaded without closing a replay.
        return ConsoleExit::replayLoadFailed;
      }
      // Set right after the load succeeds, so that an exception from any step up to the close
      // still gets the replay closed.
      run.replayCurrent = true;
      TDataReplayDef* const replay = core.W3gGetDataReplay();
      if (replay == nullptr) {
        throw std::runtime_error("The library gave no replay after loading " + settings.replayName);
      }
      if (!steps::currentReplayHasReplayHeader(core, settings.replayName)) {
        // Nothing to report, and the file is the same in every round.
        core.W3gCloseReplay();
        run.replayCurrent = false;
        writeLine(out, text(core.W3gGetLog()));
        writeLine(out, std::string(steps::kNotAReplay) + settings.replayName);
        exit = ConsoleExit::notAReplay;
        break;
      }
      // The report is built once for every form it is written in.
      std::string report;
      // A run with only the timesync list skips this, and `report` stays empty.
      if (settings.xml || settings.json || settings.html) {
        calcTimings("before generating xml report");
        report = steps::reportText(*replay);
      }
      if (settings.xml) {
        writeXmlReport(report, reportName, out);
      }
      if (settings.timesync) {
        steps::writeTimeSyncList(*replay, listName);
      }
      if (settings.json || settings.html) {
        writeOtherReports(report, settings, programFolder, out);
      }
      core.W3gCloseReplay();
      // The replay is closed, so the destructor must not close it again if a later round fails.
      run.replayCurrent = false;
      writeLine(out, text(core.W3gGetLog()));
    }
  }

  calcTimings("finished");
  writeLine(out, getLog());
  pauseIfAsked(settings, out, in);
  return exit;
}

/// A batch over every replay named or found, then the pause if asked.
ConsoleExit runBatchRun(const ConsoleSettings& settings, const std::string& programPath, std::ostream& out,
                        std::istream& in, std::ostream& err, bool errIsTerminal) {
  batch::BatchSettings batchSettings;
  batchSettings.paths = settings.replayPaths;
  // "-j" accepts nothing below 1, so a value of 0 or less here means the option was not given.
  batchSettings.jobs = settings.jobs > 0 ? settings.jobs : batch::processorCount();
  batchSettings.timeoutSeconds = settings.timeoutSeconds;
  // jsonLine stays false at this point: the wish for JSON lines is carried by the file name below,
  // where an empty name means none.
  batchSettings.outputs = {.xml = settings.xml,
                           .timesync = settings.timesync,
                           .json = settings.json,
                           .html = settings.html,
                           .jsonLine = false};
  batchSettings.jsonLinesFile = settings.jsonLinesFile;
  const ConsoleExit exit = batch::runBatch(batchSettings, programPath, out, err, errIsTerminal);
  pauseIfAsked(settings, out, in);
  return exit;
}

}  // namespace

// Reads the arguments from left to right. Whatever matches no option is taken as a replay or
// folder, so a mistyped option such as "-z" ends up as a name. A bad number, or an option that
// lacks its required value, throws std::invalid_argument, which runConsole turns into a message.
ConsoleSettings parseCommandLine(const std::vector<std::string>& args) {
  ConsoleSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      settings.help = true;
    } else if (arg == "-x") {
      settings.xml = true;
    } else if (arg == "-t") {
      settings.timesync = true;
    } else if (arg == "-c") {
      settings.timing = true;
    } else if (arg == "-n") {
      // As the last argument, "-n" has no value and is passed over without an error, unlike the
      // batch options.
      if (i + 1 < args.size()) {
        ++i;
        // Raised to at least 1, so "-n 0" and "-n -5" both run a single round.
        settings.count = std::max(parseCount(args[i]), std::int32_t{1});
      }
    } else if (arg == "-p") {
      settings.pause = true;
    } else if (arg.starts_with("-tx")) {
      settings.xml = true;
      settings.timesync = true;
    } else if (arg == "-j") {
      settings.jobs = optionNumber(args, i, "a number of worker processes", 1, 1024);
      // Set by "-j", "--timeout" and "--jsonl". "--json" and "--html" leave it alone, since they
      // also serve a run over one replay.
      settings.batchOption = true;
    } else if (arg == "--timeout") {
      settings.timeoutSeconds = optionNumber(args, i, "a number of seconds", 1, 604800);
      settings.batchOption = true;
    } else if (arg == "--jsonl") {
      if (i + 1 >= args.size()) {
        throw std::invalid_argument("--jsonl needs a file name");
      }
      // The next argument is taken as it stands: "--jsonl --json" names a file "--json" and does
      // not switch on the JSON report.
      settings.jsonLinesFile = args[++i];
      settings.batchOption = true;
    } else if (arg == "--json") {
      settings.json = true;
    } else if (arg == "--html") {
      settings.html = true;
    } else if (arg == "--help") {
      settings.help = true;
      settings.fullHelp = true;
    } else if (arg == "--worker") {
      // 0 is a valid channel number, so runConsole treats any value from 0 up as a call for a
      // worker.
      settings.workerChannel = optionNumber(args, i, "a channel number", 0, 1 << 20);
    } else {
      // Each name overwrites the one before, so a single run uses the last, while a batch gets the
      // whole list in order.
      settings.replayName = arg;
      settings.replayPaths.push_back(arg);
    }
  }
  // XML is the default only against "-t": "-t game.w3g" writes just the list, but "--json
  // game.w3g" writes the XML report as well as the JSON.
  if (!settings.xml && !settings.timesync) {
    settings.xml = true;
  }
  return settings;
}

// The extension is added, not exchanged: for the program folder "/opt/tessa/" and the replay
// "replays/game.w3g" this gives "/opt/tessa/xml-report/game.w3g.xml". Replays of the same name
// from different folders would therefore meet in one file, which is why the worker passes a stem
// of its own.
std::string xmlReportFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".xml";
}

std::string timeSyncFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".txt";
}

std::string jsonReportFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".json";
}

std::string htmlReportFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".html";
}

// Names a file that is read, not written: the stylesheet given to reportToHtml, found beside the
// report folder.
std::string reportStylesheetFileName(std::string_view programFolder) {
  return std::string(programFolder) + "xml-style/simple-replay-report.xsl";
}

int runConsole(const std::vector<std::string>& args, const std::string& programPath, std::ostream& out,
               std::istream& in) {
  // Without word about the error stream it is taken as no terminal, so a batch reports progress
  // line by line.
  return runConsole(args, programPath, out, in, std::cerr, false);
}

int runConsole(const std::vector<std::string>& args, const std::string& programPath, std::ostream& out,
               std::istream& in, std::ostream& err, bool errIsTerminal) {
  checkSvn(kRevisionTag);
  const std::string revision = revisionText();
  // The program's own log stays off: what the user sees comes from the
  // library's log.
  disableLog();

  ConsoleSettings settings;
  try {
    // Parsed before anything is printed, because a worker call has to be recognised ahead of the
    // version line.
    settings = parseCommandLine(args);
  } catch (const std::invalid_argument& e) {
    writeLine(out, e.what());
    return static_cast<int>(ConsoleExit::badParameter);
  }
  // Must stay ahead of the timing setup, the version line and the replay check: a worker is
  // started without a replay name and would be turned away there as a faulty call.
  if (settings.workerChannel >= 0) {
    // A batch's worker: it prints nothing, its results go to the parent.
    return batch::runWorker(settings.workerChannel, programPath);
  }
  enableTimings(settings.timing);
  if (settings.timing) {
    resetTimings();
  }

  writeLine(out, std::string(fileNamePart(programPath)) + " " + std::string(consoleVersion) + " (" +
                     std::string(version) + ") " + std::string(svnRev) + " svn revision: " + revision);
  // Help wins over the rest: "-h game.w3g" prints the summary, analyses nothing and exits as ok.
  if (settings.help) {
    writeOptionSummary(out);
    if (settings.fullHelp) {
      writeBatchOptionSummary(out);
    } else {
      writeBatchOptionSummary(err);
    }
    return static_cast<int>(ConsoleExit::ok);
  }
  if (settings.replayName.empty()) {
    // A call without a replay is a mistake of the caller, not a run that
    // did nothing.
    writeLine(out, kNoReplayNamed);
    writeOptionSummary(out);
    return static_cast<int>(ConsoleExit::badParameter);
  }

  try {
    if (settings.batch()) {
      return static_cast<int>(runBatchRun(settings, programPath, out, in, err, errIsTerminal));
    }
    // Only the folder of the program goes on from here, as the base for the library, the reports
    // and the stylesheet. A batch gets the full path, because it has to start the program again.
    return static_cast<int>(processReplay(settings, std::string(folderPart(programPath)), out, in));
  } catch (const std::exception& e) {
    // The library is already unloaded here.
    writeLine(out, e.what());
    return static_cast<int>(ConsoleExit::failed);
  } catch (...) {
    // Reached by exceptions not derived from std::exception, which carry no text to show.
    writeLine(out, "The run ended with an unexpected error");
    return static_cast<int>(ConsoleExit::failed);
  }
}

}  // namespace tessa
