// A host that ends, or unloads the library, with a replay still loaded.
//
// Each case runs in a process of its own (this test program started again
// with a filter for the child case below), because the library's teardown
// is only run once per process: by the program's end, or by unloading it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface/tessacore.h"
#include "support/replay_builder.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

constexpr const char* kReplayVariable = "TESSA_LIBRARY_END_REPLAY";
constexpr const char* kModeVariable = "TESSA_LIBRARY_END_MODE";
constexpr std::string_view kLoadedMark = "library-end child loaded: ";

// How the child ends: by leaving the program (exit) or by unloading the
// library and then leaving normally (unload).
enum class Ending { Exit, Unload };

std::string libraryPath() { return std::string(TESSA_OUT_DIR) + "/libtessacore.so"; }

// The child: loads the library by itself, loads the replay and ends without
// closing it. Skipped unless a parent test started it.
TEST(LibraryEndChild, LoadsAReplayAndEndsWithoutClosingIt) {
  const char* replay = std::getenv(kReplayVariable);
  const char* mode = std::getenv(kModeVariable);
  if (replay == nullptr || mode == nullptr) {
    GTEST_SKIP() << "runs only when a LibraryEnd test starts it";
  }
  void* handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* load = reinterpret_cast<decltype(&W3gLoadReplay)>(dlsym(handle, "W3gLoadReplay"));
  auto* getLog = reinterpret_cast<decltype(&W3gGetLog)>(dlsym(handle, "W3gGetLog"));
  ASSERT_NE(load, nullptr);
  ASSERT_NE(getLog, nullptr);
  const W3gStatus status = load(replay, 0, 0);
  (void)getLog();
  std::printf("%.*s%d\n", static_cast<int>(kLoadedMark.size()), kLoadedMark.data(), status);
  std::fflush(stdout);
  if (std::string_view(mode) == "exit") {
    std::exit(0);  // the library is still loaded: its teardown runs now
  }
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
}

struct ChildEnd {
  bool clean = false;
  std::string detail;
};

ChildEnd runChild(const std::filesystem::path& replay, Ending ending) {
  ::setenv(kReplayVariable, replay.c_str(), 1);
  ::setenv(kModeVariable, ending == Ending::Exit ? "exit" : "unload", 1);
  const ProgramRun run = runProgram({"/proc/self/exe", "--gtest_filter=LibraryEndChild.*", "--gtest_brief=1"});
  ::unsetenv(kReplayVariable);
  ::unsetenv(kModeVariable);
  ChildEnd end;
  const bool loaded = run.output.find(kLoadedMark) != std::string::npos;
  end.clean = run.started && loaded && run.exitStatus == 0;
  end.detail = std::string(ending == Ending::Exit ? "exit" : "unload") + " after loading " + replay.string() +
               ": exit status " + std::to_string(run.exitStatus) + (loaded ? "" : " (the load was not reached)") +
               "\n" + run.output;
  return end;
}

void putDword(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// An order to train or build `type` (an object id as the game writes it).
Bytes trainOrder(std::string_view type) {
  Bytes bytes{0x10, 0x40, 0x00};
  putDword(bytes, static_cast<std::uint32_t>(static_cast<std::uint8_t>(type[0])) << 24 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(type[1])) << 16 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(type[2])) << 8 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(type[3])));
  putDword(bytes, 0xFFFFFFFFU);
  putDword(bytes, 0xFFFFFFFFU);
  return bytes;
}

// A game whose players ordered many units: every order leaves an action
// result, so the registry of results grows large (and is laid out on its
// own pages, where using it after its release faults at once).
void saveBusyGame(const std::filesystem::path& path) {
  ReplayBuilder builder;
  builder.host(1, "Alice").player(2, "Bob").mapPath("Maps\\Busy.w3x");
  builder.slot({.playerId = 1}).slot({.playerId = 2, .team = 1, .colour = 1});
  builder.startBlocks();
  for (int slot = 0; slot < 6000; ++slot) {
    std::vector<ActionBlock> actions;
    for (std::uint8_t player = 1; player <= 2; ++player) {
      Bytes bytes;
      for (int i = 0; i < 10; ++i) {
        const Bytes order = trainOrder(i % 2 == 0 ? "hpea" : "hfoo");
        bytes.insert(bytes.end(), order.begin(), order.end());
      }
      actions.push_back({player, bytes});
    }
    builder.timeSlot(100, actions);
  }
  builder.save(path);
}

TEST(LibraryEnd, ReplayLeftLoadedIsReleasedAtExitAndAtUnload) {
  ScratchFolder folder("tessa_library_end");
  const std::filesystem::path game = folder.path() / "busy.w3g";
  saveBusyGame(game);
  for (const Ending ending : {Ending::Exit, Ending::Unload}) {
    const ChildEnd end = runChild(game, ending);
    EXPECT_TRUE(end.clean) << end.detail;
  }
}

// Every shared replay, loaded once and left loaded by a program that then
// ends: the end is clean for each of them.
TEST(LibraryEnd, EverySharedReplayLeftLoadedEndsCleanly) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::size_t clean = 0;
  for (const ReplaySource& source : replaySources()) {
    const ChildEnd end = runChild(source.path(), Ending::Exit);
    EXPECT_TRUE(end.clean) << end.detail;
    clean += end.clean ? 1 : 0;
  }
  std::printf("replays ending cleanly with a replay left loaded: %zu of %zu\n", clean, replaySources().size());
}

}  // namespace
}  // namespace tessa::test
