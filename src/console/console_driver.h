// The console tool: analyses one replay named on its command line through
// the tessacore library it loads at run time.
//
// The whole run lives in runConsole so that it can be driven in-process; the
// program's main only forwards its arguments and streams.
#ifndef TESSA_CONSOLE_CONSOLE_DRIVER_H
#define TESSA_CONSOLE_CONSOLE_DRIVER_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tessa {

// The version texts the program carries (the library has its own copies).
inline constexpr std::string_view consoleVersion = "0.5";
inline constexpr std::string_view version = "0.16_7 Legacy version";
inline constexpr std::string_view svnRev = "";

/// Exit statuses of a run.
enum class ConsoleExit : int {
  ok = 0,
  /// The command line is not usable: it names no replay, or the count
  /// after "-n" is not a number.
  badParameter = 1,
  /// The library could not be loaded or lacks an export.
  libraryUnavailable = 2,
  /// The library could not load the replay.
  replayLoadFailed = 3,
  /// Any other error that ended the run.
  failed = 4,
  /// The replay named does not exist, or is a folder or another thing that
  /// is not a file.
  replayMissing = 5,
  /// The file named is not a replay: the library found no replay header in
  /// it. No report is written for it.
  notAReplay = 6,
  /// A batch (several replays or folders, or a batch option) ended with at
  /// least one replay that failed; the summary names each with its reason.
  someFailed = 7,
};

/// What the command line asks for.
struct ConsoleSettings {
  bool help = false;
  bool xml = false;
  bool timesync = false;
  bool timing = false;
  bool pause = false;
  std::int32_t count = 1;
  /// The last replay named: the one a single run analyses.
  std::string replayName;

  /// Every replay or folder named, in order.
  std::vector<std::string> replayPaths;
  /// "--json", "--html": the report as JSON and as a page, beside the XML.
  bool json = false;
  bool html = false;
  /// "--jsonl FILE": one JSON line per replay into FILE.
  std::string jsonLinesFile;
  /// "-j N": worker processes of a batch; 0 for one per processor.
  std::int32_t jobs = 0;
  /// "--timeout SECONDS": the longest a worker may take over one replay.
  std::int32_t timeoutSeconds = 120;
  /// "-j", "--timeout" or "--jsonl" was given.
  bool batchOption = false;
  /// "--worker FD" (not in the summary): the program runs as a batch worker
  /// on the channel FD.
  std::int32_t workerChannel = -1;
  /// "--help": the summary with the batch options.
  bool fullHelp = false;

  /// Several replays or folders, or a batch option: the run is a batch. One
  /// replay without one is the classic single run.
  [[nodiscard]] bool batch() const { return replayPaths.size() > 1 || batchOption; }
};

/// Reads the parameters (program name excluded) from first to last. Throws
/// std::invalid_argument with a message for the user when the value after
/// "-n" is not a decimal number, or when "-j", "--timeout", "--jsonl" or
/// "--worker" lacks its value or has one that does not fit.
[[nodiscard]] ConsoleSettings parseCommandLine(const std::vector<std::string>& args);

/// The report and time-synchronisation list names for a replay: the
/// replay's file name (its extension kept) + ".xml" or ".txt" inside
/// `programFolder` + "xml-report/".
[[nodiscard]] std::string xmlReportFileName(std::string_view programFolder, std::string_view replayName);
[[nodiscard]] std::string timeSyncFileName(std::string_view programFolder, std::string_view replayName);
/// The same for "--json" (".json") and "--html" (".html"), and the
/// stylesheet the page is made with: `programFolder` +
/// "xml-style/simple-replay-report.xsl", where the report's own reference
/// ("../xml-style/" from the report folder) leads.
[[nodiscard]] std::string jsonReportFileName(std::string_view programFolder, std::string_view replayName);
[[nodiscard]] std::string htmlReportFileName(std::string_view programFolder, std::string_view replayName);
[[nodiscard]] std::string reportStylesheetFileName(std::string_view programFolder);

/// One run of the console tool. `args` are the parameters without the
/// program name; `programPath` is the program's own file, whose folder holds
/// the library and the data folders. Lines written to `out` end with CR LF;
/// `in` is read only to wait for Enter ("-p").
int runConsole(const std::vector<std::string>& args, const std::string& programPath, std::ostream& out,
               std::istream& in);
/// The same, with the stream a batch's progress goes to (and whether it is
/// a terminal, to rewrite one line in place) and where "-h" adds the batch
/// options, which it keeps off `out` so that the classic summary stays as
/// scripts know it. The four-stream form uses std::cerr, not a terminal.
int runConsole(const std::vector<std::string>& args, const std::string& programPath, std::ostream& out,
               std::istream& in, std::ostream& err, bool errIsTerminal);

}  // namespace tessa

#endif  // TESSA_CONSOLE_CONSOLE_DRIVER_H
