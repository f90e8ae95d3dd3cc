// The framework that holds the watcher together: the environment, the
// packet analyzer, the two chain anchors, the event chain and every
// installed plug-in.
#ifndef TESSA_WATCHER_FRAMEWORK_WATCHER_FRAMEWORK_H
#define TESSA_WATCHER_FRAMEWORK_WATCHER_FRAMEWORK_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "watcher/framework/event_chain.h"
#include "watcher/framework/packet_analyzer.h"
#include "watcher/framework/plug_base.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

class TWatcherFramework {
 public:
  /// The event chain delivers through `dispatcher` and starts suspended.
  explicit TWatcherFramework(TOwnerDispatcher& dispatcher,
                             std::unique_ptr<TLiveReplayMaker> liveReplays = makeTessacoreLiveReplayMaker(),
                             std::chrono::milliseconds interval = TEventChain::kDefaultInterval);
  /// Stops the event chain first, then frees the plug-ins and the
  /// environment. Call on the owner thread.
  ~TWatcherFramework();
  TWatcherFramework(const TWatcherFramework&) = delete;
  TWatcherFramework& operator=(const TWatcherFramework&) = delete;

  /// Takes the plug-in and registers it (kind: see plug_base.h).
  template <typename Plugin>
  Plugin& install(std::unique_ptr<Plugin> plugin, std::int32_t kind = kRegisterInChain) {
    Plugin& installed = *plugin;
    plugins_.push_back(std::move(plugin));
    installed.registerIn(*this, kind);
    return installed;
  }

  /// Runs a captured packet down the capture chain and decodes every
  /// protocol packet it answers with, under the state lock. Answers how many
  /// protocol packets it cut.
  std::size_t processCaptured(const TPacketInfo& packet);

  /// Called with every protocol packet the capture chain cuts, just before
  /// it is decoded (a headless run counts them by signature).
  using TCutPacketObserver = std::function<void(const TpacketData&)>;
  void setCutPacketObserver(TCutPacketObserver observer) { cutObserver_ = std::move(observer); }

  [[nodiscard]] TMcpEnv& env() noexcept { return *env_; }
  [[nodiscard]] TPlugPacketAnalyzerHelper& analyzer() noexcept { return analyzer_; }
  [[nodiscard]] TPlugHelper& captureChain() noexcept { return captureChain_; }
  [[nodiscard]] TPlugHelper& othersChain() noexcept { return othersChain_; }
  [[nodiscard]] TEventChain& eventChain() noexcept { return *eventChain_; }

 private:
  std::unique_ptr<TMcpEnv> env_;
  std::vector<std::unique_ptr<TPlugBase>> plugins_;
  TPlugPacketAnalyzerHelper analyzer_;
  TPlugHelper captureChain_;
  TPlugHelper othersChain_;
  std::unique_ptr<TEventChain> eventChain_;
  TCutPacketObserver cutObserver_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_WATCHER_FRAMEWORK_H
