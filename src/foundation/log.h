// Diagnostics shared by every deliverable: the text log, the named status
// table, optional step timings with memory use, and revision tags.
//
// All of it is process-wide state. The log and the status table are guarded
// by one lock, because the watcher writes to them from its capture and
// event-chain threads as well as from the window's; timings and revision
// tags are used from one thread. Nothing here raises errors.
#ifndef TESSA_FOUNDATION_LOG_H
#define TESSA_FOUNDATION_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessa {

// ---- log -------------------------------------------------------------------

/// Adds one line (trimmed of blanks and control bytes) to the log; an empty
/// line, or any line while the log is disabled, adds nothing.
void linked_log(std::string_view text);
/// The whole log, each line ended by CR LF: the memory log in memory mode,
/// the window's text in window mode.
[[nodiscard]] std::string getLog();
/// Empties the log.
void clearlog();
/// Stops all logging; returns whether it was already stopped.
bool disableLog();
void undisablelog();
/// Puts the log in memory mode and re-enables it.
void enableLog();

/// A log window as the log sees it. Every call is made with the log's lock
/// held, from whichever thread wrote: an implementation must only record the
/// change and hand it on to its own thread, and must never call back into the
/// log from these functions.
class TLogSink {
 public:
  virtual ~TLogSink() = default;
  /// One trimmed line for the window's log text.
  virtual void appendLine(std::string_view line) = 0;
  /// A whole block of earlier lines (the memory log, CR LF ended).
  virtual void appendText(std::string_view text) = 0;
  /// Empties the window's log text.
  virtual void clearText() = 0;
  /// The window's log text, each line ended by CR LF.
  [[nodiscard]] virtual std::string text() const = 0;
  /// Status line `index` becomes `line` (an index one past the end appends).
  virtual void setStatusLine(std::size_t index, std::string_view line) = 0;
};

/// Window mode: lines go to `window` from now on. The memory log so far is
/// handed to it (and kept; lines already handed over are not handed again),
/// and so is every status entry, one line each. The
/// log is re-enabled. Returns true when the window then holds text, so that
/// the caller can bring it up.
bool enableLog(TLogSink& window);
/// The window goes away: from this call's return it receives nothing more,
/// and later lines are kept in memory until a window comes back. A sink that
/// is not the current one changes nothing.
void detachLogSink(const TLogSink& window);
/// True while the log is in memory mode.
[[nodiscard]] bool logInMemoryMode();
/// Logs the text of the last system error (errno here) unless told not to or
/// the log is disabled; true when there was no error.
bool CheckError(bool nolog = false);

// ---- status table ------------------------------------------------------------

/// Sets a named status value; names compare without regard to case and keep
/// their first spelling and insertion order.
void setStatus(std::string_view name, std::string_view content);
/// Every entry as name + ":" + value + CR LF, in insertion order.
[[nodiscard]] std::string StatusToText();

// ---- step timings ------------------------------------------------------------

void enableTimings(bool on);
[[nodiscard]] bool timingsEnabled();
void resetTimings();
/// Writes "Time: ..." with elapsed time and memory when timings are on.
void calcTimings(std::string_view comment);
/// Resident set size of the process in bytes; 0 when unknown.
[[nodiscard]] std::uint64_t CurrentMemoryUsage();
/// The timing line for the given figures (exposed for tests).
[[nodiscard]] std::string formatTimingLine(std::uint64_t elapsedMs, std::int64_t memoryKiB, std::int64_t diffKiB,
                                           std::string_view comment);

// ---- revision tags -------------------------------------------------------------

/// The working-copy revision this build was made from.
inline constexpr std::string_view kWorkingCopyRevision = "1285";

/// Registers a tag of the form "$Rev: 1063 $".
void checkSvn(std::string_view tag);
/// The number a tag carries (0 when it is malformed).
[[nodiscard]] std::int32_t revisionOfTag(std::string_view tag);
/// The highest registered revision as decimal text.
[[nodiscard]] std::string getHighRevSvn();
/// The program's revision text: the highest revision, or
/// "1285-<highest> (mixed)" when a unit is newer than the working copy.
[[nodiscard]] std::string revisionText();
/// Same rule for explicit figures (exposed for tests).
[[nodiscard]] std::string revisionText(std::string_view workingCopy, std::string_view highest);

/// Forgets all log, status, timing and revision state (tests only).
void resetDiagnosticsForTesting();

}  // namespace tessa

#endif  // TESSA_FOUNDATION_LOG_H
