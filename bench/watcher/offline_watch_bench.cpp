// The headless watcher end to end - file read, frame decoding, TCP
// reassembly, every decoder, the environment and the live replay - on a
// large capture made of many copies of the shared 1v1 game, in captured
// packets per second. Beside it, in the same run and on the same file: the
// bare libpcap read of capture_chain_bench.cpp (the floor of any reader) and
// tshark summarising the TCP conversations (a common tool's pass over the
// same packets), timed by the wall clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/library_binding.h"
#include "large_capture.h"
#include "watcher/headless/offline_runner.h"

extern char** environ;

namespace tessa::watch {
namespace {

using bench::LargeCapture;

/// tshark on the search path, or none.
std::optional<std::string> findTshark() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / "tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

/// Runs tshark's TCP conversation summary over `file` (output discarded);
/// answers the wall-clock seconds, or none when it could not run or failed.
std::optional<double> timeTshark(const std::string& tshark, const std::filesystem::path& file) {
  std::vector<std::string> args{tshark, "-r", file.string(), "-q", "-z", "conv,tcp"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto began = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, tshark.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return took.count();
}

void BM_OfflineWatch(benchmark::State& state) {
  const LargeCapture* found = bench::largeCaptureFor(state);
  if (found == nullptr) return;
  const LargeCapture& capture = *found;
  // The live replay needs the engine library, loaded as the program does.
  LoadLibraryDll(std::string(TESSA_OUT_DIR) + "/");
  if (!isLibraryLoaded()) {
    state.SkipWithError("tessacore could not be loaded from the build's program folder");
    return;
  }
  TOfflineOptions options;
  options.file = capture.file;
  options.noDns = true;
  std::size_t frames = 0;
  std::size_t cut = 0;
  for (auto _ : state) {
    const TOfflineResult result = runOffline(options);
    if (!result.opened || !result.report.readError.empty()) {
      state.SkipWithError(result.opened ? result.report.readError.c_str() : result.error.c_str());
      return;
    }
    frames += result.report.frames;
    cut += result.report.cutPackets;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cut packets/s"] = benchmark::Counter(static_cast<double>(cut), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineWatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsharkConvTcp(benchmark::State& state) {
  const LargeCapture* found = bench::largeCaptureFor(state);
  if (found == nullptr) return;
  const LargeCapture& capture = *found;
  const std::optional<std::string> tshark = findTshark();
  if (!tshark) {
    state.SkipWithError("tshark is not installed (scripts/bench-watcher.sh installs it); no comparison");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const std::optional<double> took = timeTshark(*tshark, capture.file);
    if (!took) {
      state.SkipWithError("tshark failed on the capture");
      return;
    }
    state.SetIterationTime(*took);
    seconds += *took;
  }
  const double frames = static_cast<double>(capture.frames) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["packets/s"] = seconds > 0 ? frames / seconds : 0.0;
}
// tshark takes seconds a pass: a few passes suffice.
BENCHMARK(BM_TsharkConvTcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace tessa::watch
