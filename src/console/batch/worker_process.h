// A worker process of a batch and the channel to it, and the few other
// things of the operating system a batch needs. The POSIX implementation
// stands in worker_process_posix.cpp.
#ifndef TESSA_CONSOLE_BATCH_WORKER_PROCESS_H
#define TESSA_CONSOLE_BATCH_WORKER_PROCESS_H

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::batch {

/// A started worker and the parent's end of its channel (a stream socket
/// pair: a two-way pipe). The worker's standard input and output are
/// /dev/null; its standard error is the parent's. Whoever holds it owns the
/// process: the destructor kills a worker that still runs and reaps it, and
/// closes the channel, so neither a zombie nor a descriptor outlives it.
class WorkerProcess {
 public:
  /// Starts `program` with `args` followed by the number of the worker's
  /// channel descriptor. Throws std::runtime_error when it cannot.
  WorkerProcess(const std::string& program, const std::vector<std::string>& args);
  WorkerProcess(WorkerProcess&& other) noexcept;
  WorkerProcess& operator=(WorkerProcess&& other) noexcept;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess();

  /// The descriptor to wait on for the worker's messages.
  [[nodiscard]] int channel() const { return channel_; }

  /// Sends all of `bytes`, waiting at most `limit` for room. False when the
  /// worker is gone or does not read.
  bool send(std::string_view bytes, std::chrono::milliseconds limit);

  enum class Read { data, endOfFile, nothing };
  /// Appends what has arrived, without waiting. An error counts as the end.
  Read receive(std::string& into);

  /// Kills the worker (SIGKILL) and reaps it.
  void kill();
  /// After the end of its channel: waits up to `grace` for the worker to
  /// end, kills it if it has not, reaps it, and says how it ended
  /// ("crashed (signal 11)", "exited with status 3", "closed its channel").
  [[nodiscard]] std::string reapAfterEnd(std::chrono::milliseconds grace);

 private:
  void release() noexcept;

  int pid_ = -1;
  int channel_ = -1;
};

/// Which of `channels` have something to read (or an end or an error),
/// waiting at most `limit`; all false when the time is up.
[[nodiscard]] std::vector<bool> waitForChannels(std::span<const int> channels, std::chrono::milliseconds limit);

/// The worker's end of its channel, given by number on its command line.
class WorkerChannel {
 public:
  explicit WorkerChannel(int descriptor) : descriptor_(descriptor) {}
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;
  ~WorkerChannel();

  /// The next request's payload, waiting as long as it takes; none when the
  /// parent is gone or sent a frame over `maxPayload`.
  [[nodiscard]] std::optional<std::string> receiveFrame(std::size_t maxPayload);
  /// Sends one frame; false when the parent is gone.
  bool sendFrame(std::string_view payload);

 private:
  int descriptor_;
};

/// True when the standard error stream is a terminal.
[[nodiscard]] bool standardErrorIsTerminal();
/// The number of processors this process may run on (at least 1).
[[nodiscard]] int processorCount();

}  // namespace tessa::batch

#endif  // TESSA_CONSOLE_BATCH_WORKER_PROCESS_H
