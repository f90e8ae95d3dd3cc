#include "console/console_driver.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "console/library_binding.h"
#include "foundation/file_io.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa {
namespace {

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

constexpr std::string_view kMissingReplay = "The replay specified in command line parameter does not exists - ";
constexpr std::string_view kReplayIsFolder = "The replay specified in command line parameter is a folder, not a file - ";
constexpr std::string_view kReplayIsNotFile = "The replay specified in command line parameter is not a file - ";
constexpr std::string_view kNotAReplay =
    "The file specified in command line parameter is not a Warcraft III replay, no report written - ";
constexpr std::string_view kNoReplayNamed = "No replay specified in command line parameters.";
// Every replay file opens with this text; the library keeps a file without
// it as an empty replay and only logs the fact.
constexpr std::string_view kReplaySignature = "Warcraft III recorded game";
constexpr std::string_view kReportFolder = "xml-report/";

void writeLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

void writeOptionSummary(std::ostream& out) {
  for (const std::string_view line : kOptionSummary) {
    writeLine(out, line);
  }
}

std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

std::int32_t parseCount(const std::string& value) {
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (first != last && *first == '+') {
    ++first;  // from_chars takes a minus sign only
    if (first != last && *first == '-') {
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
    if (replayCurrent) {
      tessacore().W3gCloseReplay();
    }
    UnloadLibraryDll();
  }

  bool replayCurrent = false;
};

/// What the library logged about a failure, as one message; `fallback`
/// when it logged nothing.
std::string libraryMessage(std::string_view fallback) {
  std::string message = text(tessacore().W3gGetLog());
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? std::string(fallback) : message;
}

/// Writes the report `bytes` as the whole file `fileName`, replacing an
/// earlier one. The folder is not created: a missing one is an error.
void writeReportFile(const std::string& fileName, std::string_view bytes) {
  try {
    writeWholeFile(std::filesystem::path(fileName), bytes);
  } catch (const std::system_error& error) {
    throw std::runtime_error(std::string("The XML report could not be written: ") + error.what());
  }
}

/// Has the library build the report, writes it to `fileName` and says so.
/// The library hands out the report's text in its declared encoding (the
/// text of generateXMLReport's tree, written without building the tree,
/// which for a long game costs several times the load itself).
void writeXmlReport(TDataReplayDef& replay, const std::string& fileName, std::ostream& out) {
  calcTimings("before generating xml report");
  std::int32_t length = 0;
  if (replay._getXMLReportbasicInfo(1, 1, nullptr, &length) != W3G_OK || length < 0) {
    throw std::runtime_error(libraryMessage("The XML report could not be built"));
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::int32_t copied = 0;
  if (replay._getXMLReportbasicInfo(1, 1, text.data(), &copied) != W3G_OK || copied != length) {
    throw std::runtime_error(libraryMessage("The XML report could not be built"));
  }
  text.resize(static_cast<std::size_t>(length));
  writeReportFile(fileName, text);
  calcTimings("xml writing done");
  writeLine(out, fileName + " created");
}

/// Has the library write the time-synchronisation list to `fileName`.
void writeTimeSyncList(TDataReplayDef& replay, const std::string& fileName) {
  calcTimings("before writing timesyncfile");
  if (replay.writeTimeSyncFile(fileName.c_str()) != W3G_OK) {
    throw std::runtime_error(libraryMessage("The time-synchronisation list could not be written"));
  }
  calcTimings("timesync file writing done");
}

/// Why a replay name cannot be loaded; empty when it names a file. A folder
/// or a device would otherwise reach the library, which cannot tell them
/// from a missing file (or, for a pipe, would wait on it).
std::string_view replayFileProblem(const std::string& name) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(name), error);
  switch (status.type()) {
    case std::filesystem::file_type::regular:
      return {};
    case std::filesystem::file_type::directory:
      return kReplayIsFolder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:  // unresolvable: a loop of links, a folder that cannot be searched
      return kMissingReplay;
    default:
      // A device, a pipe or a socket.
      return kReplayIsNotFile;
  }
}

/// Whether the current replay came from a replay file: the library builds
/// an (empty) replay from any file, and tells a foreign one only through
/// the header's signature and a log line.
bool currentReplayHasReplayHeader(const TessacoreEntryPoints& core, const std::string& replayName) {
  TRGame game{};
  if (core.W3gGetReplayGameInfo(&game) != W3G_OK) {
    throw std::runtime_error("The library gave no game record after loading " + replayName);
  }
  return game.header.intro != nullptr && std::string_view(game.header.intro).starts_with(kReplaySignature);
}

/// Loads the library, then processes the replay as many times as asked.
ConsoleExit processReplay(const ConsoleSettings& settings, const std::string& programFolder, std::ostream& out,
                          std::istream& in) {
  LoadLibraryDll(programFolder);
  if (!isLibraryLoaded()) {
    // Without the library there is no replay engine: nothing can follow.
    writeLine(out, libraryLoadErrorText());
    return ConsoleExit::libraryUnavailable;
  }
  LibraryRun run;
  const TessacoreEntryPoints& core = tessacore();

  core.W3gSetCalcTiming(settings.timing ? 1 : 0);
  calcTimings("Before loading c3g-xml");
  [[maybe_unused]] TImagePoolHandlerDef* const imagePool = core.W3gGetImagePoolHandler();
  TItemDetectorListHandlerDef* const itemLists = core.W3gGetItemDetectorListHandler();
  TActionDetectorListDef* const actions = core.W3gGetActionDetectorList();
  if (itemLists != nullptr) {
    itemLists->SetC3gFolder((programFolder + "map/").c_str());
  }
  if (actions != nullptr) {
    actions->parseW3g_actionsTextFile((programFolder + "ini/w3g_actions.txt").c_str(), nullptr);
  }

  ConsoleExit exit = ConsoleExit::ok;
  if (const std::string_view problem = replayFileProblem(settings.replayName); !problem.empty()) {
    writeLine(out, std::string(problem) + settings.replayName);
    exit = ConsoleExit::replayMissing;
  } else {
    const std::string reportName = xmlReportFileName(programFolder, settings.replayName);
    const std::string listName = timeSyncFileName(programFolder, settings.replayName);
    for (std::int32_t round = 0; round < settings.count; ++round) {
      calcTimings("before loading replay");
      const W3gStatus status = core.W3gLoadReplay(settings.replayName.c_str(), 0, 0);
      const std::string loadLog = text(core.W3gGetLog());
      writeLine(out, loadLog);
      if (status < 0) {
        // The library's log carries the reason; say something if it did not.
        if (loadLog.empty()) {
          writeLine(out, "The replay could not be loaded (status " + std::to_string(status) + ")");
        }
        return ConsoleExit::replayLoadFailed;
      }
      run.replayCurrent = true;
      TDataReplayDef* const replay = core.W3gGetDataReplay();
      if (replay == nullptr) {
        throw std::runtime_error("The library gave no replay after loading " + settings.replayName);
      }
      if (!currentReplayHasReplayHeader(core, settings.replayName)) {
        // Nothing to report, and the file is the same in every round.
        core.W3gCloseReplay();
        run.replayCurrent = false;
        writeLine(out, text(core.W3gGetLog()));
        writeLine(out, std::string(kNotAReplay) + settings.replayName);
        exit = ConsoleExit::notAReplay;
        break;
      }
      if (settings.xml) {
        writeXmlReport(*replay, reportName, out);
      }
      if (settings.timesync) {
        writeTimeSyncList(*replay, listName);
      }
      core.W3gCloseReplay();
      run.replayCurrent = false;
      writeLine(out, text(core.W3gGetLog()));
    }
  }

  calcTimings("finished");
  writeLine(out, getLog());
  if (settings.pause) {
    writeLine(out, "paused press enter to continue");
    out.flush();
    std::string line;
    std::getline(in, line);
  }
  return exit;
}

}  // namespace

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
      if (i + 1 < args.size()) {
        ++i;
        settings.count = std::max(parseCount(args[i]), std::int32_t{1});
      }
    } else if (arg == "-p") {
      settings.pause = true;
    } else if (arg.starts_with("-tx")) {
      settings.xml = true;
      settings.timesync = true;
    } else {
      settings.replayName = arg;
    }
  }
  if (!settings.xml && !settings.timesync) {
    settings.xml = true;
  }
  return settings;
}

std::string xmlReportFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".xml";
}

std::string timeSyncFileName(std::string_view programFolder, std::string_view replayName) {
  return std::string(programFolder) + std::string(kReportFolder) + std::string(fileNamePart(replayName)) + ".txt";
}

int runConsole(const std::vector<std::string>& args, const std::string& programPath, std::ostream& out,
               std::istream& in) {
  checkSvn(kRevisionTag);
  const std::string revision = revisionText();
  // The program's own log stays off: what the user sees comes from the
  // library's log.
  disableLog();

  ConsoleSettings settings;
  try {
    settings = parseCommandLine(args);
  } catch (const std::invalid_argument& e) {
    writeLine(out, e.what());
    return static_cast<int>(ConsoleExit::badParameter);
  }
  enableTimings(settings.timing);
  if (settings.timing) {
    resetTimings();
  }

  writeLine(out, std::string(fileNamePart(programPath)) + " " + std::string(consoleVersion) + " (" +
                     std::string(version) + ") " + std::string(svnRev) + " svn revision: " + revision);
  if (settings.help) {
    writeOptionSummary(out);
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
    return static_cast<int>(processReplay(settings, std::string(folderPart(programPath)), out, in));
  } catch (const std::exception& e) {
    // The library is already unloaded here.
    writeLine(out, e.what());
    return static_cast<int>(ConsoleExit::failed);
  } catch (...) {
    writeLine(out, "The run ended with an unexpected error");
    return static_cast<int>(ConsoleExit::failed);
  }
}

}  // namespace tessa
