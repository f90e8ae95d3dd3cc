// What the XML report costs a console run: each round of "tessacmd -n 20"
// loads the replay, has the library build the report's text, writes it and
// releases the replay. Every benchmark runs 20 rounds of one replay and
// times the load and the report apart, so the counters give the report's
// share of the load ("report_per_load", meant to be at most 0.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/file_io.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace {

namespace engine = tessa::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Rounds per benchmark iteration, as "tessacmd -n 20" runs them.
constexpr int kRounds = 20;

// Replays of different kinds and sizes: long DotA games (many events and
// chat lines), melee games of old and new versions, a custom map.
const char* const kReplays[] = {
    "zhangbo2008__some-replay-of-dota-20201025/_dsaf3241_ID369_20-05-09-23-45.w3g",  // 1.26 DotA, 1.7 MB
    "zhangbo2008__some-replay-of-dota-20201025/_dsaf3241_ID369_20-04-12-22-22.w3g",  // 1.26 DotA
    "efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g",                      // 1.01 melee
    "dd-ta__w3g-parser/replay_5000.w3g",                                             // 1.26 melee
    "PBug90__w3gjs/esl_cup_vs_changer_1.w3g",                                        // 1.32 melee
    "efskap__warcrumb/lotr.w3g",                                                     // custom map
};

struct Subject {
  std::string name;
  std::string path;
};

/// Where the reports and the generated game go, removed at the end.
const tessa::test::ScratchFolder& benchFolder() {
  static const tessa::test::ScratchFolder folder(fs::temp_directory_path() /
                                                 ("tessa_report_bench_" + std::to_string(::getpid())));
  return folder;
}

/// Rounds of load, report and release, as the console runs them (a report
/// with basic information and the chat log). `withReport` false: the load
/// and release alone. The console leaves the library's idle thresholds
/// unset (no idle events); `idleThresholds` times a host that sets them.
void BM_ConsoleRounds(benchmark::State& state, const Subject* s, bool withReport, bool idleThresholds) {
  engine::ReplayOptions options;
  options.actionDefinitions = &tessa::test::shippedActionDefinitions();
  if (idleThresholds) {
    options.orangeAfk = 60000;
    options.redAfk = 120000;
  }
  const fs::path reportFile = benchFolder().path() / (fs::path(s->path).filename().string() + ".xml");
  Clock::duration load{};
  Clock::duration report{};
  Clock::duration write{};
  std::size_t reportBytes = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const Clock::time_point start = Clock::now();
      std::unique_ptr<engine::TReplay> replay = engine::TReplay::load(s->path, options);
      tessa::clearlog();
      const Clock::time_point loaded = Clock::now();
      if (withReport) {
        // As the console does it: the report's text from the library (the
        // W3gGetXML protocol), written to the report file.
        std::int32_t length = 0;
        if (replay->_getXMLReportbasicInfo(1, 1, nullptr, &length) != W3G_OK) {
          state.SkipWithError("the report could not be built");
          return;
        }
        std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
        (void)replay->_getXMLReportbasicInfo(1, 1, bytes.data(), &length);
        bytes.resize(static_cast<std::size_t>(length));
        const Clock::time_point built = Clock::now();
        tessa::writeWholeFile(reportFile, bytes);
        reportBytes = bytes.size();
        write += Clock::now() - built;
      }
      const Clock::time_point reported = Clock::now();
      replay.reset();
      tessa::clearlog();
      const Clock::time_point released = Clock::now();
      load += (loaded - start) + (released - reported);
      report += reported - loaded;
    }
  }
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const double rounds = static_cast<double>(state.iterations()) * kRounds;
  state.counters["load_ms"] = ms(load) / rounds;
  if (withReport) {
    state.counters["report_ms"] = ms(report) / rounds;
    // The file's share of it (creating and writing the file), and the
    // library's part alone against the load.
    state.counters["write_ms"] = ms(write) / rounds;
    state.counters["text_per_load"] = ms(load) > 0 ? ms(report - write) / ms(load) : 0.0;
    state.counters["report_per_load"] = ms(load) > 0 ? ms(report) / ms(load) : 0.0;
    state.counters["report_kib"] = static_cast<double>(reportBytes) / 1024.0;
  }
}

std::vector<std::unique_ptr<Subject>>& subjects() {
  static std::vector<std::unique_ptr<Subject>> all;
  return all;
}

bool registerAll() {
  // A long generated game (an hour of a 1v1).
  const fs::path generated = benchFolder().path() / "fixture_1v1_3600s.w3g";
  tessa::test::meleeDemoGame(3600).save(generated);
  subjects().push_back(std::make_unique<Subject>(Subject{"fixture_1v1_3600s", generated.string()}));
  if (tessa::test::sharedReplaysAvailable()) {
    for (const char* name : kReplays) {
      const tessa::test::ReplaySource* source = tessa::test::findReplay(name);
      if (source != nullptr) {
        subjects().push_back(std::make_unique<Subject>(
            Subject{tessa::test::testNameFor(fs::path(name).filename().string()), source->path().string()}));
      }
    }
  } else {
    std::fprintf(stderr, "shared replays not found at %s: timing the generated game only\n",
                 tessa::test::replaysDir().string().c_str());
  }
  for (const auto& s : subjects()) {
    for (const bool thresholds : {false, true}) {
      const std::string kind = thresholds ? "WithIdleThresholds/" : "";
      benchmark::RegisterBenchmark(("TessacmdRounds/LoadOnly/" + kind + s->name).c_str(), BM_ConsoleRounds, s.get(),
                                   false, thresholds)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("TessacmdRounds/LoadAndReport/" + kind + s->name).c_str(), BM_ConsoleRounds,
                                   s.get(), true, thresholds)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}

[[maybe_unused]] const bool kRegistered = registerAll();

}  // namespace
