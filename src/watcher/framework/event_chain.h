// The event chain: queued (plug-in, element) pairs, delivered on the owner
// thread (the window's thread) a few times a second.
//
// The queue and every delivery run are guarded by the environment's state
// lock, which the capture thread also holds while it decodes a packet: the
// environment and the queue are never changed and read at the same time.
// The order of notifications and deliveries is that of the single-threaded
// design.
#ifndef TESSA_WATCHER_FRAMEWORK_EVENT_CHAIN_H
#define TESSA_WATCHER_FRAMEWORK_EVENT_CHAIN_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "watcher/model/primary_data.h"

namespace tessa::watch {

class TPlugBase;

/// Runs work on the owner thread. The window implements it with its
/// toolkit's queued call; the headless runner and the tests with a loop.
class TOwnerDispatcher {
 public:
  virtual ~TOwnerDispatcher() = default;
  /// Queues `work` to run later on the owner thread; never runs it inline.
  virtual void post(std::function<void()> work) = 0;
};

/// A dispatcher whose owner thread is whichever thread calls runPending or
/// runFor: the headless runner's main loop, or a test.
class TLoopDispatcher final : public TOwnerDispatcher {
 public:
  void post(std::function<void()> work) override;
  /// Runs the work queued so far; answers how many ran.
  std::size_t runPending();
  /// Waits up to `timeout` for work, then runs what is queued.
  std::size_t runFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
};

class TEventChain final : public TElementQueue {
 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{250};

  TEventChain(TDataContainer& env, TOwnerDispatcher& dispatcher,
              std::chrono::milliseconds interval = kDefaultInterval);
  /// Suspends the thread; call on the owner thread.
  ~TEventChain() override;
  TEventChain(const TEventChain&) = delete;
  TEventChain& operator=(const TEventChain&) = delete;

  /// Queues (plugin, element). For a coalescing plug-in, earlier queued
  /// entries of the same plug-in and element go first.
  void enqueue(TPlugBase& plugin, TPrimaryData& element) override;
  /// One delivery run, on the owner thread: delivers every queued entry in
  /// order (entries queued meanwhile included), skipping an entry equal to
  /// the one delivered just before, then frees the element copies made by
  /// notifications. An error raised by a plug-in ends the run: the failing
  /// entry is dropped, the rest stay queued and the copies are kept.
  void callEvents();
  /// callEvents, with an escaping error written to the log.
  void deliveryRound();

  /// Starts the thread that posts a delivery run every interval.
  void resume();
  /// Stops the thread; runs it posted and that have not run yet do nothing.
  /// Call on the owner thread.
  void suspend();
  [[nodiscard]] bool running() const noexcept { return thread_.joinable(); }

  [[nodiscard]] std::size_t queuedCount() const;
  /// Delivery runs that ended normally.
  [[nodiscard]] std::uint64_t completedRuns() const noexcept { return completedRuns_.load(); }

 private:
  struct Entry {
    TPlugBase* plugin = nullptr;
    TPrimaryData* element = nullptr;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  void threadBody();

  TDataContainer& env_;
  TOwnerDispatcher& dispatcher_;
  std::chrono::milliseconds interval_;

  // Guarded by the environment's state lock. Entries before head_ are
  // delivered; keeping them until the run ends avoids moving the rest.
  std::vector<Entry> queue_;
  std::size_t head_ = 0;

  std::thread thread_;
  std::mutex threadMutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  std::atomic<bool> runPosted_{false};
  std::atomic<std::uint64_t> completedRuns_{0};
  // Shared with posted runs, which may outlive this object in the
  // dispatcher's queue; only they and suspend() touch it, on the owner thread.
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_EVENT_CHAIN_H
