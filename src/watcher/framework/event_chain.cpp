#include "watcher/framework/event_chain.h"

#include <algorithm>

#include "foundation/log.h"
#include "watcher/framework/plug_base.h"

namespace tessa::watch {

// ---- loop dispatcher ------------------------------------------------------------------------

void TLoopDispatcher::post(std::function<void()> work) {
  {
    const std::lock_guard guard(mutex_);
    work_.push_back(std::move(work));
  }
  wake_.notify_all();
}

std::size_t TLoopDispatcher::runPending() {
  std::deque<std::function<void()>> batch;
  {
    const std::lock_guard guard(mutex_);
    batch.swap(work_);
  }
  for (auto& work : batch) {
    work();
  }
  return batch.size();
}

std::size_t TLoopDispatcher::runFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return !work_.empty(); });
  }
  return runPending();
}

// ---- event chain -------------------------------------------------------------------------------

TEventChain::TEventChain(TDataContainer& env, TOwnerDispatcher& dispatcher, std::chrono::milliseconds interval)
    : env_(env), dispatcher_(dispatcher), interval_(interval), alive_(std::make_shared<std::atomic<bool>>(true)) {
  const auto lock = env_.lockState();
  queue_.reserve(64);
}

TEventChain::~TEventChain() { suspend(); }

void TEventChain::enqueue(TPlugBase& plugin, TPrimaryData& element) {
  const auto lock = env_.lockState();
  const Entry entry{&plugin, &element};
  if (plugin.coalesce()) {
    const auto pendingStart = queue_.begin() + static_cast<std::ptrdiff_t>(head_);
    queue_.erase(std::remove(pendingStart, queue_.end(), entry), queue_.end());
  }
  queue_.push_back(entry);
}

void TEventChain::callEvents() {
  const auto lock = env_.lockState();
  // Delivered entries leave the queue at the end of the run, also when a
  // plug-in fails: the failing one is dropped, the rest stay queued.
  struct Compact {
    TEventChain& chain;
    ~Compact() {
      chain.queue_.erase(chain.queue_.begin(), chain.queue_.begin() + static_cast<std::ptrdiff_t>(chain.head_));
      chain.head_ = 0;
    }
  } compact{*this};

  Entry last;
  while (head_ < queue_.size()) {
    const Entry entry = queue_[head_];
    ++head_;
    if (!(entry == last)) {
      last = entry;
      entry.plugin->onElement(*entry.element);
    }
  }
  env_.freePendingCopies();
  completedRuns_.fetch_add(1);
}

void TEventChain::deliveryRound() {
  try {
    callEvents();
  } catch (...) {
    const auto lock = env_.lockState();
    linked_log("Exception triggered in callEvents");
  }
}

std::size_t TEventChain::queuedCount() const {
  const auto lock = env_.lockState();
  return queue_.size() - head_;
}

void TEventChain::resume() {
  if (thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard guard(threadMutex_);
    stopping_ = false;
  }
  alive_->store(true);
  thread_ = std::thread([this] { threadBody(); });
}

void TEventChain::suspend() {
  if (!thread_.joinable()) {
    alive_->store(false);
    return;
  }
  {
    const std::lock_guard guard(threadMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
  // Runs still waiting in the dispatcher's queue must not touch this chain.
  alive_->store(false);
  alive_ = std::make_shared<std::atomic<bool>>(false);
  runPosted_.store(false);
}

void TEventChain::threadBody() {
  std::unique_lock lock(threadMutex_);
  while (!stopping_) {
    // One run waits on the owner thread at a time: a busy owner thread gets
    // one run when it is free again, not a pile of them.
    if (!runPosted_.exchange(true)) {
      std::shared_ptr<std::atomic<bool>> alive = alive_;
      lock.unlock();
      dispatcher_.post([this, alive] {
        if (!alive->load()) {
          return;
        }
        runPosted_.store(false);
        deliveryRound();
      });
      lock.lock();
    }
    stopSignal_.wait_for(lock, interval_, [this] { return stopping_; });
  }
}

}  // namespace tessa::watch
