// Loading replays: the container's expandReplay against a plain zlib inflate
// of the same blocks (the floor it cannot beat), and the whole load through
// TReplay. Every benchmark counts inflated bytes, so the rates compare.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/replay/w3g_container.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace {

using tessa::test::Bytes;
namespace engine = tessa::engine;
namespace fs = std::filesystem;

// A few real replays of different versions and sizes (when the shared
// folder is there) and a long generated game.
const char* const kRealReplays[] = {
    "efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g",                      // 1.01, 114 KB
    "dd-ta__w3g-parser/replay_5000.w3g",                                             // 1.26, 101 KB
    "zhangbo2008__some-replay-of-dota-20201025/_dsaf3241_ID369_20-05-09-23-45.w3g",  // 1.26 DotA, 1.7 MB
    "PBug90__w3gjs/esl_cup_vs_changer_1.w3g",                                        // 1.32, wide blocks, 1.1 MB
    "PBug90__w3gjs/TempReplay.w3g",                            // 2.0.0: the layout chosen from the blocks
    "PBug90__w3gjs/455872485_PhoeNix_Changer_Hammerfall.w3g",  // 2.0.2+, a later build
    "dd-ta__w3g-parser/replay_1.w3g",                          // 1.28 in the GRBN container, 312 KB
};
constexpr std::uint32_t kFixtureSeconds = 3600;

struct BlockSpan {
  std::size_t offset;
  std::size_t size;
};

struct Subject {
  std::string name;
  std::string path;  // the file on disk, for the full load
  Bytes file;
  engine::THeader header;
  std::vector<BlockSpan> blocks;
  std::size_t inflatedSize = 0;
};

std::uint32_t readLe(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
  }
  return v;
}

Subject makeSubject(std::string name, std::string path, Bytes file) {
  Subject s{std::move(name), std::move(path), std::move(file), {}, {}, 0};
  // A GRBN file's classic replay starts behind its header and metadata.
  const std::span<const std::uint8_t> classic = engine::classicReplayOf(s.file);
  const auto start = static_cast<std::size_t>(classic.data() - s.file.data());
  s.header = engine::parseHeader(classic);
  const bool wide = engine::usesWideBlockHeaders(s.header);
  const std::size_t sizeBytes = wide ? 4 : 2;
  std::size_t pos = start + s.header.header_size;
  for (std::uint32_t i = 0; i < s.header.blocks; ++i) {
    const std::size_t compressed = readLe(s.file, pos, sizeBytes);
    pos += wide ? 12 : 8;
    if (pos + compressed > s.file.size()) {
      throw std::runtime_error(s.name + ": block beyond the end of the file");
    }
    s.blocks.push_back({pos, compressed});
    pos += compressed;
  }
  s.inflatedSize = engine::expandReplay(classic, s.header).stream.size();
  return s;
}

void BM_ExpandReplay(benchmark::State& state, const Subject* s) {
  for (auto _ : state) {
    const std::span<const std::uint8_t> classic = engine::classicReplayOf(s->file);
    const engine::THeader h = engine::parseHeader(classic);
    engine::ExpandResult r = engine::expandReplay(classic, h);
    benchmark::DoNotOptimize(r.stream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s->inflatedSize));
}

void BM_PlainInflate(benchmark::State& state, const Subject* s) {
  Bytes out(s->inflatedSize + 64 * 1024);
  for (auto _ : state) {
    std::size_t used = 0;
    for (const BlockSpan& b : s->blocks) {
      z_stream zs{};
      if (inflateInit(&zs) != Z_OK) {
        state.SkipWithError("inflateInit failed");
        return;
      }
      zs.next_in = const_cast<Bytef*>(s->file.data() + b.offset);
      zs.avail_in = static_cast<uInt>(b.size);
      zs.next_out = out.data() + used;
      zs.avail_out = static_cast<uInt>(out.size() - used);
      inflate(&zs, Z_SYNC_FLUSH);
      used += zs.total_out;
      inflateEnd(&zs);
    }
    benchmark::DoNotOptimize(out.data());
    if (used != s->inflatedSize) {
      state.SkipWithError("plain inflate gave another size");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s->inflatedSize));
}

// The whole load. Idle thresholds of 0 are the library's defaults (unset, no
// idle events, as the console runs it); a host sets real ones.
void BM_FullLoad(benchmark::State& state, const Subject* s, std::int32_t orangeAfk, std::int32_t redAfk) {
  // The object lists this source tree ships, as the library reads them.
  static engine::kb::TItemDetectorListHandler itemLists;
  static const bool pointed = (itemLists.setFolder(TESSA_SOURCE_DIR "/data/map/"), true);
  (void)pointed;
  engine::ReplayOptions options;
  options.actionDefinitions = &tessa::test::shippedActionDefinitions();
  options.itemLists = &itemLists;
  options.orangeAfk = orangeAfk;
  options.redAfk = redAfk;
  for (auto _ : state) {
    std::unique_ptr<engine::TReplay> replay = engine::TReplay::load(s->path, options);
    benchmark::DoNotOptimize(replay.get());
    tessa::clearlog();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s->inflatedSize));
}

std::vector<std::unique_ptr<Subject>>& subjects() {
  static std::vector<std::unique_ptr<Subject>> all;
  return all;
}

bool registerAll() {
  // The generated game is written to a file of its own for the full load.
  static const tessa::test::ScratchFolder folder(fs::temp_directory_path() /
                                                 ("tessa_bench_" + std::to_string(::getpid())));
  const fs::path fixture = folder.path() / "fixture.w3g";
  try {
    tessa::test::meleeDemoGame(kFixtureSeconds).save(fixture);
    subjects().push_back(std::make_unique<Subject>(makeSubject("fixture_1v1_" + std::to_string(kFixtureSeconds) + "s",
                                                               fixture.string(), tessa::test::readFileBytes(fixture))));
    if (tessa::test::sharedReplaysAvailable()) {
      for (const char* name : kRealReplays) {
        const tessa::test::ReplaySource* source = tessa::test::findReplay(name);
        if (source == nullptr) {
          continue;
        }
        subjects().push_back(std::make_unique<Subject>(
            makeSubject(tessa::test::testNameFor(fs::path(name).filename().string()), source->path().string(),
                        tessa::test::readFileBytes(source->path()))));
      }
    } else {
      std::fprintf(stderr, "shared replays not found at %s: timing the generated game only\n",
                   tessa::test::replaysDir().string().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay_load_bench: %s\n", e.what());
  }
  for (const auto& s : subjects()) {
    benchmark::RegisterBenchmark(("ExpandReplay/" + s->name).c_str(), BM_ExpandReplay, s.get());
    benchmark::RegisterBenchmark(("PlainInflate/" + s->name).c_str(), BM_PlainInflate, s.get());
    benchmark::RegisterBenchmark(("FullLoad/" + s->name).c_str(), BM_FullLoad, s.get(), 0, 0);
    benchmark::RegisterBenchmark(("FullLoadWithThresholds/" + s->name).c_str(), BM_FullLoad, s.get(), 60000, 120000);
  }
  return true;
}

[[maybe_unused]] const bool kRegistered = registerAll();

}  // namespace
