// Notifications per second through the watcher's element, queue and
// delivery path.
#include <benchmark/benchmark.h>

#include <memory>

#include "watcher/framework/watcher_framework.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using Counter = test::CountingPlugin;

/// `batch` notifications of one element, then one delivery run, with one
/// coalescing and one plain subscriber (as the window's list manager and a
/// utility plug-in subscribe).
void BM_NotifyQueueDeliver(benchmark::State& state) {
  const auto batch = static_cast<int>(state.range(0));
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  Counter& coalescing = framework.install(std::make_unique<Counter>());
  coalescing.setCoalesce(true);
  coalescing.subscribe("slotlist");
  Counter& plain = framework.install(std::make_unique<Counter>());
  plain.subscribe("slotlist");
  TPrimaryData& element = framework.env().element("slotlist");
  std::int64_t notifications = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      element.setInteger(i);
    }
    framework.eventChain().callEvents();
    notifications += batch;
  }
  benchmark::DoNotOptimize(plain.seen);
  state.counters["notifications/s"] = benchmark::Counter(static_cast<double>(notifications), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NotifyQueueDeliver)->Arg(1)->Arg(16)->Arg(256);

/// A list change as the decoders make them: a game listed, under the state
/// lock, its notification queued; then the delivery run.
void BM_ListChangeUnderLock(benchmark::State& state) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  Counter& reader = framework.install(std::make_unique<Counter>());
  reader.setCoalesce(true);
  reader.subscribe("gamelist");
  TMcpEnv& env = framework.env();
  std::int64_t notifications = 0;
  int i = 0;
  for (auto _ : state) {
    {
      const auto lock = env.lockState();
      env.gameList().game(i % 2 == 0 ? "DotA -ap" : "DotA -ar");
      env.element("gamelist").notify();
    }
    framework.eventChain().callEvents();
    ++i;
    ++notifications;
  }
  state.counters["notifications/s"] = benchmark::Counter(static_cast<double>(notifications), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListChangeUnderLock);

}  // namespace
}  // namespace tessa::watch
