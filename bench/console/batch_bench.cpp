// Replays per second of a tessacmd batch with one and with two worker
// processes, running the built program over a fixed set: generated games
// of several lengths, and the shared replays when they are there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/replay_builder.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGeneratedReplays = 48;

/// The program, its library and data in a folder of its own (its reports
/// stay out of the build's), and the generated replays beside it.
struct BatchLayout {
  BatchLayout() {
    const fs::path bin(TESSA_OUT_DIR);
    for (const char* file : {"tessacmd", "libtessacore.so"}) {
      fs::copy_file(bin / file, home.path() / file);
    }
    for (const char* folder : {"ini", "map"}) {
      fs::copy(bin / folder, home.path() / folder, fs::copy_options::recursive);
    }
    fs::create_directory(home.path() / "xml-report");
    for (int i = 0; i < kGeneratedReplays; ++i) {
      // From half a minute to a quarter of an hour of play.
      const auto seconds = static_cast<std::uint32_t>(30 + i * 20);
      tessa::test::meleeDemoGame(seconds).save(replays.path() / ("game-" + std::to_string(i) + ".w3g"));
    }
    paths = {replays.path().string()};
    count = kGeneratedReplays;
    if (tessa::test::sharedReplaysAvailable()) {
      paths.push_back(tessa::test::replaysDir().string());
      for (const auto& entry : fs::recursive_directory_iterator(tessa::test::replaysDir())) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
          std::string extension = entry.path().extension().string();
          for (char& c : extension) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
          }
          count += extension == ".w3g" ? 1 : 0;
        }
      }
    }
  }

  tessa::test::ScratchFolder home;
  tessa::test::ScratchFolder replays;
  std::vector<std::string> paths;
  int count = 0;
};

BatchLayout& layout() {
  static BatchLayout instance;
  return instance;
}

void BM_TessacmdBatch(benchmark::State& state) {
  BatchLayout& set = layout();
  std::vector<std::string> argv{(set.home.path() / "tessacmd").string(), "-j", std::to_string(state.range(0))};
  argv.insert(argv.end(), set.paths.begin(), set.paths.end());
  for (auto _ : state) {
    const tessa::test::ProgramRun run = tessa::test::runProgram(argv, true);
    if (run.exitStatus != 0 && run.exitStatus != 7) {
      state.SkipWithError(("tessacmd ended with " + std::to_string(run.exitStatus)).c_str());
      return;
    }
  }
  state.counters["replays"] = set.count;
  state.counters["replays_per_second"] = benchmark::Counter(
      static_cast<double>(set.count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessacmdBatch)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
