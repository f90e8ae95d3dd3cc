/*
 * Collects the program's diagnostics: log lines, named status lines, timing lines and the highest
 * revision tag seen. One Diagnostics object, created on first use, holds them. Log lines gather in
 * memory until enableLog(window) switches to a window and hands over what it has not been given
 * yet; status lines go to an attached window in either mode. The mutex is not recursive and the
 * sink's methods run while it is held, so a sink must not call back into the functions that lock
 * it.
 */
#include "foundation/log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/str_util.h"

#if defined(_WIN32)
#include <psapi.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessa {
namespace {

struct LogState {
  std::string memoryLog;
  bool disabled = false;
  bool memoryMode = true;
  TLogSink* window = nullptr;  // not owned; detached before it goes
  // How much of memoryLog a window has been given, so that entering window
  // mode twice does not show the same lines twice.
  std::size_t handedOver = 0;
};

struct StatusEntry {
  std::string name;
  std::string value;
};

// The origin is the moment this object is made, so elapsed time counts from there until
// resetTimings moves it. With the previous memory at 0, the first timing line shows the whole
// usage as its difference.
struct TimingState {
  bool on = true;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  std::int64_t prevMemoryKiB = 0;
};

struct Diagnostics {
  std::mutex lock;  // guards log and status
  LogState log;
  std::vector<StatusEntry> status;
  TimingState timing;
  std::int32_t highRev = 0;
};

Diagnostics& state() {
  static Diagnostics diagnostics;
  return diagnostics;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because tolower is undefined for negative char values other than
           // EOF, which bytes beyond ASCII can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

// The revision unit's own tag, registered before any other.
const bool kOwnTagRegistered = [] {
  checkSvn("$Rev: 1063 $");
  return true;
}();

}  // namespace

void linked_log(std::string_view text) {
  const std::string_view line = trimBlanks(text);
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  LogState& log = d.log;
  // Tested after trimming, so a text of nothing but blanks adds no line.
  if (line.empty() || log.disabled) {
    return;
  }
  // Both conditions matter: once a window has been detached the mode may still be window mode, and
  // lines then go to memory again.
  if (!log.memoryMode && log.window != nullptr) {
    log.window->appendLine(line);
    return;
  }
  log.memoryLog.append(line);
  log.memoryLog.append("\r\n");
}

std::string getLog() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  // The same test as in linked_log, so the text is read from where new lines are going.
  if (!d.log.memoryMode && d.log.window != nullptr) {
    return d.log.window->text();
  }
  return d.log.memoryLog;
}

void clearlog() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  if (d.log.window != nullptr) {
    d.log.window->clearText();
  }
  d.log.memoryLog.clear();
  // Counts bytes of memoryLog, so it has to go back to 0 together with it.
  d.log.handedOver = 0;
}

bool disableLog() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  // Returns the earlier state, which lets nested callers restore it: the first call gives false,
  // one made while the log is disabled gives true, and only the first caller should then undo it.
  return std::exchange(d.log.disabled, true);
}

void undisablelog() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  d.log.disabled = false;
}

// Goes back to memory but keeps the window attached, so status lines still reach it.
void enableLog() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  d.log.memoryMode = true;
  d.log.disabled = false;
}

bool enableLog(TLogSink& window) {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  LogState& log = d.log;
  // Status lines are replayed only for a window not attached already; the same one has been kept
  // up to date by setStatus.
  if (log.window != &window) {
    log.window = &window;
    // A window that comes late still shows every status known so far.
    for (std::size_t i = 0; i < d.status.size(); ++i) {
      window.setStatusLine(i, d.status[i].name + " : " + d.status[i].value);
    }
  }
  log.memoryMode = false;
  if (log.handedOver > log.memoryLog.size()) {
    log.handedOver = 0;  // emptied since
  }
  if (log.handedOver < log.memoryLog.size()) {
    // Hands over just the part added since last time: with 100 bytes given and 140 in memory, the
    // last 40 are appended.
    window.appendText(std::string_view(log.memoryLog).substr(log.handedOver));
    log.handedOver = log.memoryLog.size();
  }
  log.disabled = false;
  return !window.text().empty();
}

void detachLogSink(const TLogSink& window) {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  // Detaching a window that has since been replaced does nothing, so the newer one stays attached.
  if (d.log.window == &window) {
    d.log.window = nullptr;
  }
}

bool logInMemoryMode() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  return d.log.memoryMode;
}

bool CheckError(bool nolog) {
  // Copied at once, because later library calls may change errno. It is not cleared here, so a
  // second call reports the same error again.
  const int code = errno;
  if (code == 0) {
    return true;
  }
  if (!nolog) {
    bool disabled = false;
    {
      // The lock ends with this block: linked_log takes the same mutex, and calling it with the
      // lock held would deadlock.
      Diagnostics& d = state();
      const std::lock_guard guard(d.lock);
      disabled = d.log.disabled;
    }
    if (!disabled) {
      linked_log(std::strerror(code));
    }
  }
  return false;
}

void setStatus(std::string_view name, std::string_view content) {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  auto& entries = d.status;
  // Names match without regard to case and keep their first spelling. The position found is also
  // the window's line number, so entries must keep their order.
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const StatusEntry& e) { return equalsIgnoreCase(e.name, name); });
  std::size_t index = 0;
  if (found == entries.end()) {
    index = entries.size();
    entries.push_back(StatusEntry{std::string(name), std::string(content)});
  } else {
    index = static_cast<std::size_t>(found - entries.begin());
    found->value.assign(content);
  }
  if (d.log.window != nullptr) {
    const StatusEntry& entry = entries[index];
    d.log.window->setStatusLine(index, entry.name + " : " + entry.value);
  }
}

std::string StatusToText() {
  Diagnostics& d = state();
  const std::lock_guard guard(d.lock);
  std::string text;
  for (const StatusEntry& entry : d.status) {
    text.append(entry.name).append(":").append(entry.value).append("\r\n");
  }
  return text;
}

void enableTimings(bool on) { state().timing.on = on; }

bool timingsEnabled() { return state().timing.on; }

void resetTimings() {
  // With timings off the origin stays as it is; the remembered memory value is not touched in
  // either case.
  if (state().timing.on) {
    state().timing.origin = std::chrono::steady_clock::now();
  }
}

std::uint64_t CurrentMemoryUsage() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) != 0) {
    return counters.WorkingSetSize;
  }
  return 0;
#else
  // Second field of statm: resident pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t sizePages = 0;
  std::uint64_t residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) {
    return 0;
  }
  const long pageSize = sysconf(_SC_PAGESIZE);
  // Pages become bytes here: 500 resident pages of 4096 bytes give 2048000.
  return pageSize > 0 ? residentPages * static_cast<std::uint64_t>(pageSize) : 0;
#endif
}

std::string formatTimingLine(std::uint64_t elapsedMs, std::int64_t memoryKiB, std::int64_t diffKiB,
                             std::string_view comment) {
  // Only seconds and milliseconds are shown: whole minutes fall away.
  char elapsed[16];
  // 125042 ms is 125 seconds, 5 after whole minutes are dropped, so it shows as "05:042".
  std::snprintf(elapsed, sizeof elapsed, "%02u:%03u", static_cast<unsigned>((elapsedMs / 1000) % 60),
                static_cast<unsigned>(elapsedMs % 1000));
  std::string line = "Time: ";
  line += padLeft(elapsed, 5);
  line += " Memory : ";
  line += padLeft(std::to_string(memoryKiB), 7);
  line += " diff: ";
  line += padLeft(std::to_string(diffKiB), 7);
  line += " ";
  line += comment;
  return line;
}

void calcTimings(std::string_view comment) {
  TimingState& timing = state().timing;
  if (!timing.on) {
    return;
  }
  const auto memoryKiB = static_cast<std::int64_t>(CurrentMemoryUsage() / 1024);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - timing.origin).count();
  linked_log(formatTimingLine(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)), memoryKiB,
                              memoryKiB - timing.prevMemoryKiB, comment));
  // Stored after the line is built, so each difference is measured against the previous timing
  // line.
  timing.prevMemoryKiB = memoryKiB;
}

std::int32_t revisionOfTag(std::string_view tag) {
  const auto colon = tag.find(':');
  if (colon == std::string_view::npos) {
    return 0;
  }
  std::string_view number = tag.substr(colon + 1);
  // Without a closing '$' find gives npos and the rest of the tag is kept. For "$Rev: 1063 $" this
  // leaves " 1063 ", which is trimmed to "1063".
  number = number.substr(0, number.find('$'));
  number = trimBlanks(number);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole remainder has to be a number, so "12M" counts as 0.
  if (ec != std::errc{} || end != number.data() + number.size()) {
    return 0;
  }
  return value;
}

void checkSvn(std::string_view tag) {
  const std::int32_t revision = revisionOfTag(tag);
  // Keeps the maximum, so the order in which units register does not matter.
  if (revision > state().highRev) {
    state().highRev = revision;
  }
}

std::string getHighRevSvn() { return std::to_string(state().highRev); }

std::string revisionText(std::string_view workingCopy, std::string_view highest) {
  auto toInt = [](std::string_view text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text that is not entirely a number counts as 0: "12M" against "20" gives "12M-20 (mixed)",
    // while "20" against "20" gives just "20".
    return (ec == std::errc{} && end == text.data() + text.size()) ? value : 0;
  };
  if (toInt(workingCopy) < toInt(highest)) {
    return std::string(workingCopy) + "-" + std::string(highest) + " (mixed)";
  }
  return std::string(highest);
}

std::string revisionText() { return revisionText(kWorkingCopyRevision, getHighRevSvn()); }

void resetDiagnosticsForTesting() {
  Diagnostics& d = state();
  {
    const std::lock_guard guard(d.lock);
    // Also drops the window pointer, so a sink has to be attached again after a reset.
    d.log = LogState{};
    d.status.clear();
  }
  d.timing = TimingState{};
  d.highRev = 0;
  (void)kOwnTagRegistered;
  // The tag was registered once at start-up and its value has just been zeroed, so it is
  // registered again; tags from other units are not.
  checkSvn("$Rev: 1063 $");
}

}  // namespace tessa
