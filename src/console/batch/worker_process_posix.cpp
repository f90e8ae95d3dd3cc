// POSIX processes, sockets and polls for the batch (see worker_process.h).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console/batch/batch_protocol.h"
#include "console/batch/worker_process.h"

namespace tessa::batch {
namespace {

// Resets the caller's variable to -1, so closing the same descriptor again does nothing. release()
// and reapAfterEnd() rely on this.
void closeDescriptor(int& fd) noexcept {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

/// `fd` moved to a number above the standard streams, which the child
/// replaces: dup2 onto 0 or 1 would otherwise close the channel itself.
int aboveStandardStreams(int fd) {
  // If the parent runs with its standard input closed, socketpair may return 0 as one end; that
  // end is moved to the lowest free number from 3 up. The old number is closed even when the move
  // fails, and the caller then gets -1.
  if (fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// Turns a waitpid status into words. A child that fails before or at execv leaves with 127, so a
// program that cannot be started shows up here as "exited with status 127".
std::string endedText(int status) {
  if (WIFSIGNALED(status)) {
    return "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  if (WIFEXITED(status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return "ended";
}

// Sends everything, however many partial sends it takes. MSG_NOSIGNAL turns a vanished reader into
// an error return, where SIGPIPE would end the process.
bool writeAll(int fd, std::string_view bytes, int flags) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// An end of stream before `size` bytes counts as failure, even partway through. A size of 0
// succeeds without reading, which is how an empty payload passes.
bool readExactly(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size);
    if (n > 0) {
      into += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// A failing execv is not reported here: the parent sees it later as the end of the channel. The
// destructor does not run when a constructor throws, so each error path closes both ends by hand.
WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args) {
  int ends[2];
  // Close-on-exec keeps workers started later from inheriting this pair. A stray copy of the
  // parent's end would stop this worker from seeing the channel close.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error(std::string("Cannot make a channel to a worker: ") + std::strerror(errno));
  }
  int parentEnd = aboveStandardStreams(ends[0]);
  int workerEnd = aboveStandardStreams(ends[1]);
  if (parentEnd < 0 || workerEnd < 0) {
    closeDescriptor(parentEnd);
    closeDescriptor(workerEnd);
    throw std::runtime_error(std::string("Cannot make a channel to a worker: ") + std::strerror(errno));
  }
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  // With `args` holding "--worker" and the worker's end at 5, the command line becomes: program
  // --worker 5.
  argvText.push_back(std::to_string(workerEnd));
  std::vector<char*> argv;
  // The pointers are taken only after the last string is added, because growing the vector could
  // move the texts they point to.
  for (std::string& arg : argvText) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  // Read before the fork so the child can compare. The death signal covers only a parent that dies
  // after prctl; a changed parent id reveals one that died earlier.
  [[maybe_unused]] const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, since closing the descriptors may overwrite errno.
    const int error = errno;
    closeDescriptor(parentEnd);
    closeDescriptor(workerEnd);
    throw std::runtime_error(std::string("Cannot start a worker: ") + std::strerror(error));
  }
  if (pid == 0) {
#if defined(__linux__)
    // A worker stuck in the library would outlive a parent that was killed
    // (its channel's end is never read); it goes with the parent instead.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(127);
    }
#endif
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup2 does not copy the close-on-exec flag, so the new standard streams survive execv while
    // `null` itself is closed. Clearing the flag on workerEnd keeps it open under the number
    // already placed in argv.
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::fcntl(workerEnd, F_SETFD, 0) < 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // While the parent held this end too, it would see no end of file when the worker dies.
  closeDescriptor(workerEnd);
  // The parent never waits on a worker's socket except through poll.
  ::fcntl(parentEnd, F_SETFL, ::fcntl(parentEnd, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  channel_ = parentEnd;
}

// The source is left with -1 in both fields, so its destructor neither kills nor closes what has
// moved here.
WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), channel_(std::exchange(other.channel_, -1)) {}

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
  // Without this check, assigning an object to itself would kill its own worker in release().
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    channel_ = std::exchange(other.channel_, -1);
  }
  return *this;
}

WorkerProcess::~WorkerProcess() { release(); }

void WorkerProcess::release() noexcept {
  closeDescriptor(channel_);
  // The guard matters: kill() with -1 would signal every process the user may signal. A worker
  // that has already ended keeps its pid until it is reaped, so the signal cannot hit a stranger.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

bool WorkerProcess::send(std::string_view bytes, std::chrono::milliseconds limit) {
  // The limit covers the whole message, not each piece of it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    const ssize_t n = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Less than one millisecond left rounds down to 0 and counts as expired. Going on with a
      // negative value would make poll wait without limit.
      if (left.count() <= 0) {
        return false;
      }
      pollfd p{channel_, POLLOUT, 0};
      (void)::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

WorkerProcess::Read WorkerProcess::receive(std::string& into) {
  char buffer[65536];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(channel_, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      any = true;
      // Read no more than one bound's worth at a time; the caller checks
      // the frame sizes between reads.
      if (into.size() > kMaxResultPayload + 8) {
        return Read::data;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return any ? Read::data : Read::nothing;
    }
    // If data came before the end, the data is reported first; the next call then finds the end.
    return any ? Read::data : Read::endOfFile;
  }
}

void WorkerProcess::kill() { release(); }

std::string WorkerProcess::reapAfterEnd(std::chrono::milliseconds grace) {
  // Closing first gives a worker that is waiting for a request an end of file, so it can leave by
  // itself within the grace time.
  closeDescriptor(channel_);
  if (pid_ <= 0) {
    return "ended";
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  for (;;) {
    // WNOHANG lets the loop watch the deadline, checking about every 5 ms. Even a grace of 0 gets
    // one check before the kill.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return endedText(status);
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return "ended";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      release();
      return "closed its channel";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<bool> waitForChannels(std::span<const int> channels, std::chrono::milliseconds limit) {
  std::vector<pollfd> polls;
  for (const int fd : channels) {
    polls.push_back({fd, POLLIN, 0});
  }
  // Entry i answers for channels[i]. A poll that fails, for example when a signal interrupts it,
  // looks the same as a timeout.
  std::vector<bool> ready(channels.size(), false);
  const int count = ::poll(polls.data(), static_cast<nfds_t>(polls.size()), static_cast<int>(limit.count()));
  if (count > 0) {
    for (std::size_t i = 0; i < polls.size(); ++i) {
      ready[i] = (polls[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
  }
  return ready;
}

WorkerChannel::~WorkerChannel() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

std::optional<std::string> WorkerChannel::receiveFrame(std::size_t maxPayload) {
  char header[4];
  if (!readExactly(descriptor_, header, sizeof header)) {
    return std::nullopt;
  }
  std::size_t size = 0;
  for (int i = 3; i >= 0; --i) {
    // The size arrives with its lowest byte first: the bytes 44, 1, 0, 0 give 1 * 256 + 44 = 300.
    // The cast keeps bytes from 128 up from turning negative.
    size = (size << 8) | static_cast<unsigned char>(header[i]);
  }
  // Checked before the payload is allocated, so a wrong header cannot ask for a huge buffer.
  if (size > maxPayload) {
    return std::nullopt;
  }
  std::string payload(size, '\0');
  if (!readExactly(descriptor_, payload.data(), size)) {
    return std::nullopt;
  }
  return payload;
}

bool WorkerChannel::sendFrame(std::string_view payload) { return writeAll(descriptor_, frame(payload), 0); }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process is allowed to use: bound to 2 of 16, it gives 2. The
  // hardware count is only the fallback, and may itself be 0 when unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return count;
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

}  // namespace tessa::batch
