// The notify path (set, notify, queue, deliver) allocates nothing for an
// element without copy-on-notify once the queue has grown to its working
// size. Counted through the program's global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "watcher/watcher_fixtures.h"

// The replacements pair malloc with free; GCC cannot see that both sides
// are replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
}  // namespace

namespace {
void* counted(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every plain form is replaced, so that each allocation and its release
// pair up whichever form the library picks.
void* operator new(std::size_t size) {
  if (void* p = counted(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tessa::watch {
namespace {

TEST(NotifyAllocationTest, SettingQueueingAndDeliveringAllocateNothing) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  using Counter = test::CountingPlugin;
  Counter& coalescing = framework.install(std::make_unique<Counter>());
  coalescing.setCoalesce(true);
  coalescing.subscribe("timetick");
  Counter& plain = framework.install(std::make_unique<Counter>());
  plain.subscribe("timetick");
  plain.subscribe("slotcount");
  TPrimaryData& tick = env.element("timetick");
  TPrimaryData& count = env.element("slotcount");

  auto round = [&] {
    for (int i = 0; i < 500; ++i) {
      tick.setText("00:00:01");
      count.setInteger(i);
    }
    framework.eventChain().callEvents();
  };
  round();  // the queue grows to its working size
  allocations.store(0);
  counting.store(true);
  round();
  round();
  counting.store(false);
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_GT(plain.seen, 1000u);
  EXPECT_EQ(coalescing.seen, 3u);
}

}  // namespace
}  // namespace tessa::watch
