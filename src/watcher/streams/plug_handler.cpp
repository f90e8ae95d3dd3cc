#include "watcher/streams/plug_handler.h"

namespace tessa::watch {

void TPlugHandler::attach(TMcpEnv& env) {
  TPlugPacketCapturer::attach(env);
  foundElement_ = &env.element("bnetconfound");
}

std::optional<TPacketDatalist> TPlugHandler::processCaptured(const TPacketInfo& packet) {
  if (!enabled()) {
    return std::nullopt;
  }
  TPacketDatalist packets;
  connexions_.update(packet, packets);
  for (const TpacketData& cut : packets) {
    if (cut.direction == kDirectionReceived && cut.data.front() == kBnetClass) {
      bnetFound_ = true;
    }
    if (foundElement_ != nullptr &&
        (foundElement_->kind() != TDataKind::Boolean || foundElement_->booleanValue() != bnetFound_)) {
      foundElement_->setBoolean(bnetFound_);
    }
  }
  return packets;
}

}  // namespace tessa::watch
