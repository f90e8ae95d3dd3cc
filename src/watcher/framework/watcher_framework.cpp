#include "watcher/framework/watcher_framework.h"

namespace tessa::watch {

TWatcherFramework::TWatcherFramework(TOwnerDispatcher& dispatcher, std::unique_ptr<TLiveReplayMaker> liveReplays,
                                     std::chrono::milliseconds interval)
    : env_(std::make_unique<TMcpEnv>(std::move(liveReplays))),
      analyzer_(env_.get()),
      eventChain_(std::make_unique<TEventChain>(*env_, dispatcher, interval)) {
  env_->setElementQueue(eventChain_.get());
}

TWatcherFramework::~TWatcherFramework() {
  // The delivery thread stops before anything it delivers to goes away.
  eventChain_->suspend();
  {
    const auto lock = env_->lockState();
    env_->setElementQueue(nullptr);
  }
  eventChain_.reset();
  captureChain_.clear();
  analyzer_.clear();
  othersChain_.clear();
  plugins_.clear();
  env_.reset();
}

std::size_t TWatcherFramework::processCaptured(const TPacketInfo& packet) {
  std::optional<TPacketDatalist> packets;
  {
    const auto lock = env_->lockState();
    auto* first = dynamic_cast<TPlugPacketCapturer*>(captureChain_.first());
    if (first == nullptr) {
      return 0;
    }
    packets = first->processCaptured(packet);
  }
  if (!packets) {
    return 0;
  }
  for (const TpacketData& cut : *packets) {
    if (cutObserver_) {
      cutObserver_(cut);
    }
    analyzer_.dispatch(cut);
  }
  return packets->size();
}

}  // namespace tessa::watch
