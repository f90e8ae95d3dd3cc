/*
 * Runs a batch of replays through a pool of worker processes and reports the outcome. runBatch
 * lists the replays and hands them to Batch, whose single-threaded loop starts workers, deals out
 * one replay to each idle one, reads their answers and enforces deadlines. A replay ends in
 * finishReplay, which stores its outcome and then informs Progress and JsonLines. A worker that
 * dies, stalls or breaks the protocol costs at most the replay it holds, and its slot is filled
 * again while work remains. Repeated start failures, or a library that does not load, abort the
 * whole batch.
 */
#include "console/batch/batch_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "console/batch/batch_files.h"
#include "console/batch/worker_process.h"
#include "foundation/str_util.h"

namespace tessa::batch {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A worker loads the library before it greets; that takes far less than
// this even on a loaded machine.
constexpr auto kGreetingLimit = std::chrono::seconds(60);
// How long a worker that closed its channel may take to end by itself
// before it is killed.
constexpr milliseconds kEndGrace{2000};
// The longest wait for a request to fit into an idle worker's channel.
constexpr milliseconds kSendLimit{5000};
// Workers that end before greeting, in a row, before the batch gives up:
// the program itself cannot run as a worker.
constexpr int kStartFailuresAllowed = 3;
// Also caps each wait in waitAndRead, so the progress line keeps moving while no worker answers.
constexpr milliseconds kTerminalRefresh{100};

void writeLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

/// A reason as one line: workers pass on the library's log, which may have
/// several.
std::string oneLine(std::string text) {
  // Trailing line ends go first, so they do not turn into trailing blanks: "a\nb\n" becomes "a b".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return text;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string minutesAndSeconds(double seconds) {
  // Rounds to the nearest second before splitting: 89.6 becomes 90 and prints as "1:30".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// done separates a replay that failed from one still waiting; JsonLines relies on it to know how
// far it may write.
struct Outcome {
  bool done = false;
  bool ok = false;
  std::string reason;
};

/// Progress on the standard error stream: one line rewritten in place on a
/// terminal, else one plain line per replay, which reads well in a log.
class Progress {
 public:
  Progress(std::ostream& stream, bool terminal, std::size_t total)
      : stream_(stream), terminal_(terminal), total_(total), start_(Clock::now()) {}

  void replayDone(const std::string& name, const Outcome& outcome) {
    ++done_;
    if (terminal_) {
      if (!outcome.ok) {
        // A failure stays on screen above the progress line.
        stream_ << "\r\033[K" << name << ": failed - " << outcome.reason << "\n";
        // Forgetting the last draw time makes the refresh below draw at once, since the failure
        // has just overwritten the progress line.
        drawn_ = {};
      }
      refresh(false);
    } else {
      stream_ << "[" << done_ << "/" << total_ << "] " << name << ": "
              << (outcome.ok ? std::string("ok") : "failed - " + outcome.reason) << "\n";
      stream_.flush();
    }
  }

  void refresh(bool force) {
    if (!terminal_) {
      return;
    }
    const Clock::time_point now = Clock::now();
    if (!force && drawn_ != Clock::time_point{} && now - drawn_ < kTerminalRefresh) {
      return;
    }
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The average since the start, from which the remaining time follows: 10 of 40 replays done in
    // 5 s give 2.0 replays/s, and 30 / 2.0 = 15 s prints as "0:15 left".
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    std::string line =
        "\r[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + fixed(rate, 1) + " replays/s";
    if (rate > 0 && done_ < total_) {
      line += ", " + minutesAndSeconds(static_cast<double>(total_ - done_) / rate) + " left";
    }
    // The escape sequence clears the rest of the row, where a longer earlier line may have left
    // characters.
    stream_ << line << "\033[K";
    stream_.flush();
  }

  void finish() {
    if (terminal_) {
      refresh(true);
      stream_ << "\n";
      stream_.flush();
    }
  }

 private:
  std::ostream& stream_;
  bool terminal_;
  std::size_t total_;
  std::size_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point drawn_{};
};

/// Writes the JSON lines in the order of the sorted list, whatever order
/// the workers finish in: a line waits until every replay before it is done.
class JsonLines {
 public:
  JsonLines(const std::string& fileName, std::size_t total) : total_(total), lines_(total) {
    if (!fileName.empty()) {
      file_.emplace(fileName, std::ios::binary | std::ios::trunc);
      // Thrown while runBatch is still setting up, so an unwritable file is noticed before any
      // worker starts.
      if (!*file_) {
        throw std::runtime_error("The JSON lines file could not be written: " + fileName);
      }
    }
  }

  [[nodiscard]] bool wanted() const { return file_.has_value(); }

  void replayDone(std::size_t index, std::optional<std::string> line, const std::vector<Outcome>& outcomes) {
    if (!file_) {
      return;
    }
    lines_[index] = std::move(line);
    while (next_ < total_ && outcomes[next_].done) {
      if (lines_[next_]) {
        *file_ << *lines_[next_] << '\n';
        lines_[next_].reset();
      }
      ++next_;
    }
    file_->flush();
  }

  [[nodiscard]] bool good() const { return !file_ || file_->good(); }

 private:
  std::size_t total_;
  std::vector<std::optional<std::string>> lines_;
  std::size_t next_ = 0;
  std::optional<std::ofstream> file_;
};

// One place in the pool, reused by successive workers. While the loop runs, process is set in
// every state but none.
struct WorkerSlot {
  // A slot goes from none to starting when its process is created, to idle on a good greeting, and
  // then between busy and idle with each replay. Dropping the worker returns it to none.
  enum class State { none, starting, idle, busy };

  std::optional<WorkerProcess> process;
  FrameReader reader{kMaxResultPayload};
  State state = State::none;
  // Meaningful only while busy; the deadline below counts while starting or busy.
  std::size_t job = 0;
  Clock::time_point deadline{};
};

class Batch {
 public:
  // There are never more slots than replays: 8 jobs for 3 replays give 3 slots, and a job count
  // below 1 gives one. The replay list must not be empty, or the clamp would get an upper bound
  // below its lower one; runBatch returns early in that case.
  Batch(const BatchSettings& settings, const std::string& programPath, Progress& progress, JsonLines& lines,
        std::vector<std::string> replays, std::vector<std::string> stems)
      : settings_(settings),
        programPath_(programPath),
        progress_(progress),
        lines_(lines),
        replays_(std::move(replays)),
        stems_(std::move(stems)),
        outcomes_(replays_.size()),
        slots_(static_cast<std::size_t>(
            std::clamp<long long>(settings.jobs, 1, static_cast<long long>(replays_.size())))) {}

  void run() {
    while (finished_ < replays_.size() && !aborted_) {
      startWorkers();
      handOutReplays();
      waitAndRead();
      checkDeadlines();
      progress_.refresh(false);
    }
    for (WorkerSlot& slot : slots_) {
      slot.process.reset();  // closes the channel and reaps the worker
    }
    // Replays without an outcome all fail with the abort reason, so each one appears in the
    // progress output and the report.
    if (aborted_) {
      for (std::size_t i = 0; i < replays_.size(); ++i) {
        if (!outcomes_[i].done) {
          finishReplay(i, Outcome{true, false, abortReason_}, std::nullopt);
        }
      }
    }
  }

  [[nodiscard]] const std::vector<Outcome>& outcomes() const { return outcomes_; }
  [[nodiscard]] const std::string& libraryError() const { return libraryError_; }

 private:
  void startWorkers() {
    // Workers that are starting or idle will each take a replay, so they are subtracted first.
    // With 5 replays not yet dealt, 1 worker idle and 1 starting, at most 3 more are started.
    std::size_t waiting = replays_.size() - next_;
    for (WorkerSlot& slot : slots_) {
      if (slot.state == WorkerSlot::State::starting || slot.state == WorkerSlot::State::idle) {
        waiting = waiting > 0 ? waiting - 1 : 0;
      }
    }
    for (WorkerSlot& slot : slots_) {
      if (waiting == 0 || aborted_) {
        return;
      }
      if (slot.state != WorkerSlot::State::none) {
        continue;
      }
      try {
        slot.process.emplace(programPath_, std::vector<std::string>{"--worker"});
      } catch (const std::exception& e) {
        // If a process cannot even be created, the batch stops at once instead of counting towards
        // the start failures.
        abort(e.what());
        return;
      }
      // A new worker needs a new reader: the old one may be broken or hold half a frame from the
      // previous process.
      slot.reader = FrameReader(kMaxResultPayload);
      slot.state = WorkerSlot::State::starting;
      slot.deadline = Clock::now() + kGreetingLimit;
      --waiting;
    }
  }

  void handOutReplays() {
    for (WorkerSlot& slot : slots_) {
      if (slot.state != WorkerSlot::State::idle || next_ >= replays_.size()) {
        continue;
      }
      ReplayRequest request;
      request.index = static_cast<std::uint32_t>(next_);
      request.outputs = settings_.outputs;
      // Overrides the caller's setting: the document is requested exactly when a JSON lines file
      // is open.
      request.outputs.jsonLine = lines_.wanted();
      request.replayName = replays_[next_];
      request.outputStem = stems_[next_];
      // Job and state are set before sending because a failed send ends in dropWorker, which fails
      // the replay named by slot.job only if the slot is busy. Such a replay is not handed out
      // again.
      slot.job = next_++;
      slot.state = WorkerSlot::State::busy;
      slot.deadline = Clock::now() + std::chrono::seconds(settings_.timeoutSeconds);
      if (!slot.process->send(frame(encodeRequest(request)), kSendLimit)) {
        workerEnded(slot);
      }
    }
  }

  void waitAndRead() {
    std::vector<int> channels;
    std::vector<WorkerSlot*> owners;
    // The wait ends at the nearest deadline or after 100 ms, whichever comes first. Idle workers
    // are not watched, so one that ends while idle is noticed when the next request is sent to it
    // or read back.
    Clock::time_point soonest = Clock::now() + kTerminalRefresh;
    for (WorkerSlot& slot : slots_) {
      if (slot.state == WorkerSlot::State::starting || slot.state == WorkerSlot::State::busy) {
        channels.push_back(slot.process->channel());
        owners.push_back(&slot);
        soonest = std::min(soonest, slot.deadline);
      }
    }
    if (channels.empty()) {
      return;
    }
    // Rounding up avoids a run of zero-length waits in the last fraction of a millisecond before a
    // deadline; a deadline already past gives zero.
    const auto limit = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(soonest - Clock::now()));
    const std::vector<bool> ready = waitForChannels(channels, limit);
    for (std::size_t i = 0; i < owners.size(); ++i) {
      if (ready[i]) {
        readFrom(*owners[i]);
      }
    }
  }

  void readFrom(WorkerSlot& slot) {
    std::string bytes;
    const WorkerProcess::Read read = slot.process->receive(bytes);
    // Bytes are used before the end of file is looked at, so a result sent just before the worker
    // ended still counts.
    slot.reader.append(bytes);
    // Becoming idle stops the loop, so no more than one result is accepted per request; bytes left
    // after it are caught below.
    while (slot.state == WorkerSlot::State::starting || slot.state == WorkerSlot::State::busy) {
      std::optional<std::string> payload = slot.reader.next();
      if (slot.reader.broken()) {
        malformed(slot);
        return;
      }
      if (!payload) {
        break;
      }
      const std::optional<ReplayResult> result = decodeResult(*payload);
      if (!result) {
        malformed(slot);
        return;
      }
      handleResult(slot, *result);
    }
    if (slot.state == WorkerSlot::State::idle && slot.reader.partial()) {
      malformed(slot);  // nothing may follow a result unasked
      return;
    }
    // handleResult may have dropped the worker already, hence the test of process. If the result
    // was complete the slot is idle by now, and the ended worker is cleared away without failing a
    // replay.
    if (read == WorkerProcess::Read::endOfFile && slot.process) {
      workerEnded(slot);
    }
  }

  void handleResult(WorkerSlot& slot, const ReplayResult& result) {
    // The first message has to be the greeting, whose status tells whether the library loaded. A
    // failure there aborts the batch, as it is not tied to a single replay.
    if (slot.state == WorkerSlot::State::starting) {
      if (result.index != kGreetingIndex) {
        malformed(slot);
        return;
      }
      if (result.status != static_cast<std::int32_t>(ConsoleExit::ok)) {
        libraryError_ = oneLine(result.message);
        abort(libraryError_);
        return;
      }
      // A good greeting from any worker restarts the count, so only failures in a row add up.
      startFailures_ = 0;
      slot.state = WorkerSlot::State::idle;
      return;
    }
    // An answer for any other replay would be booked under the wrong name, so the worker is
    // dropped instead.
    if (result.index != slot.job) {
      malformed(slot);
      return;
    }
    Outcome outcome{true, result.status == static_cast<std::int32_t>(ConsoleExit::ok), oneLine(result.message)};
    std::optional<std::string> line;
    if (outcome.ok && lines_.wanted()) {
      // The output file holds one document per line, so an embedded line break would split a
      // record. The replay is counted as failed even though its status was ok.
      if (result.jsonLine.find_first_of("\r\n") != std::string::npos) {
        outcome = {true, false, "the JSON document spans several lines"};
      } else {
        line = result.jsonLine;
      }
    }
    if (!outcome.ok && outcome.reason.empty()) {
      outcome.reason = "failed with status " + std::to_string(result.status);
    }
    slot.state = WorkerSlot::State::idle;
    finishReplay(slot.job, std::move(outcome), std::move(line));
  }

  /// The worker broke the protocol: it is killed, and its replay fails.
  void malformed(WorkerSlot& slot) { dropWorker(slot, "the worker sent a malformed result"); }

  void workerEnded(WorkerSlot& slot) {
    // Must come before dropWorker, which destroys the process; the text describing the end becomes
    // the replay's failure reason.
    const std::string how = slot.process->reapAfterEnd(kEndGrace);
    if (slot.state == WorkerSlot::State::starting) {
      // A worker that ends before greeting holds no replay, so nothing fails here; the slot is
      // freed for another try until the third failure in a row aborts.
      if (++startFailures_ >= kStartFailuresAllowed) {
        abort("the worker process could not start: it " + how);
      }
    }
    dropWorker(slot, how);
  }

  // Runs after waitAndRead in each pass, so a result read in that pass is kept even if its
  // deadline has just gone by.
  void checkDeadlines() {
    const Clock::time_point now = Clock::now();
    for (WorkerSlot& slot : slots_) {
      if (slot.state == WorkerSlot::State::busy && now >= slot.deadline) {
        dropWorker(slot, "timed out after " + std::to_string(settings_.timeoutSeconds) + " s");
      } else if (slot.state == WorkerSlot::State::starting && now >= slot.deadline) {
        if (++startFailures_ >= kStartFailuresAllowed) {
          abort("the worker process could not start: it did not answer");
        }
        dropWorker(slot, "did not answer");
      }
    }
  }

  /// Kills and reaps the slot's worker; a replay it held fails with `reason`.
  void dropWorker(WorkerSlot& slot, const std::string& reason) {
    // Remembered before the state is reset. Only a busy worker holds a replay, and its slot
    // returns to none so that startWorkers can fill it again.
    const bool busy = slot.state == WorkerSlot::State::busy;
    slot.process.reset();
    slot.state = WorkerSlot::State::none;
    if (busy) {
      finishReplay(slot.job, Outcome{true, false, reason}, std::nullopt);
    }
  }

  // Must be called once per replay, because run() stops when finished_ reaches the number of
  // replays. The outcome is stored before lines_ is told, since that reads the done flags to
  // decide what may be written.
  void finishReplay(std::size_t index, Outcome outcome, std::optional<std::string> line) {
    outcomes_[index] = std::move(outcome);
    ++finished_;
    progress_.replayDone(replays_[index], outcomes_[index]);
    lines_.replayDone(index, std::move(line), outcomes_);
  }

  void abort(const std::string& reason) {
    // The first reason wins; later failures are often only its consequences.
    if (!aborted_) {
      aborted_ = true;
      abortReason_ = reason;
    }
  }

  const BatchSettings& settings_;
  const std::string& programPath_;
  Progress& progress_;
  JsonLines& lines_;
  // Declared before outcomes_ and slots_, whose initialisers take their size from this member;
  // members are initialised in declaration order.
  std::vector<std::string> replays_;
  std::vector<std::string> stems_;
  std::vector<Outcome> outcomes_;
  std::vector<WorkerSlot> slots_;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  int startFailures_ = 0;
  bool aborted_ = false;
  std::string abortReason_;
  std::string libraryError_;
};

}  // namespace

ConsoleExit runBatch(const BatchSettings& settings, const std::string& programPath, std::ostream& out,
                     std::ostream& progressStream, bool progressIsTerminal) {
  const Clock::time_point start = Clock::now();
  std::vector<std::string> replays = findReplays(settings.paths);
  if (replays.empty()) {
    writeLine(out, "No replay found in the folders named.");
    return ConsoleExit::replayMissing;
  }
  std::vector<std::string> stems = outputStems(replays);
  // Copies for the report below, as the originals are moved into the batch.
  const std::vector<std::string> names = replays;
  const std::vector<std::string> stemsShown = stems;

  JsonLines lines(settings.jsonLinesFile, replays.size());
  Progress progress(progressStream, progressIsTerminal, replays.size());
  Batch batch(settings, programPath, progress, lines, std::move(replays), std::move(stems));
  batch.run();
  progress.finish();

  const std::vector<Outcome>& outcomes = batch.outcomes();
  const auto loaded =
      static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.ok; }));
  if (!batch.libraryError().empty()) {
    writeLine(out, batch.libraryError());
  }
  writeLine(out, "Replays found: " + std::to_string(names.size()));
  writeLine(out, "Replays loaded: " + std::to_string(loaded));
  writeLine(out, "Replays failed: " + std::to_string(names.size() - loaded));
  // A library error is printed once above instead of being repeated for each replay.
  if (batch.libraryError().empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!outcomes[i].ok) {
        writeLine(out, "  " + names[i] + ": " + outcomes[i].reason);
      }
    }
  }
  bool headed = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A stem differs from the file name only when outputStems had to number it, as with "b/a.w3g
    // -> a.w3g.2".
    if (stemsShown[i] != fileNamePart(names[i])) {
      if (!headed) {
        writeLine(out, "Replays sharing a file name, their outputs numbered:");
        headed = true;
      }
      writeLine(out, "  " + names[i] + " -> " + stemsShown[i]);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writeLine(out, "Time taken: " + fixed(seconds, 2) + " s, " +
                     fixed(seconds > 0 ? static_cast<double>(names.size()) / seconds : 0.0, 1) + " replays/s");
  // The order sets which exit code wins: an unwritable JSON lines file, then a library that did
  // not load, then failed replays.
  if (!lines.good()) {
    writeLine(out, "The JSON lines file could not be written: " + settings.jsonLinesFile);
    return ConsoleExit::failed;
  }
  if (!batch.libraryError().empty()) {
    return ConsoleExit::libraryUnavailable;
  }
  return loaded == names.size() ? ConsoleExit::ok : ConsoleExit::someFailed;
}

}  // namespace tessa::batch
