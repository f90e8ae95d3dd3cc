#include "watcher/streams/plug_handler.h"

namespace tessa::watch {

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
    if (TMcpEnv* environment = env()) {
      TPrimaryData& found = environment->element("bnetconfound");
      if (found.kind() != TDataKind::Boolean || found.booleanValue() != bnetFound_) {
        found.setBoolean(bnetFound_);
      }
    }
  }
  return packets;
}

}  // namespace tessa::watch
