// The packet analyzer: hands each protocol packet to the decoder registered
// for its first two bytes, else to the ignore decoder when it takes the
// packet, else to the default decoder.
#ifndef TESSA_WATCHER_FRAMEWORK_PACKET_ANALYZER_H
#define TESSA_WATCHER_FRAMEWORK_PACKET_ANALYZER_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "watcher/framework/plug_packet.h"

namespace tessa::watch {

class TPlugPacketAnalyzerHelper {
 public:
  explicit TPlugPacketAnalyzerHelper(TMcpEnv* env) : env_(env) {}

  /// Registers a decoder under its signature; the first one registered for
  /// a signature takes its packets.
  void add(TPlugPacket& decoder);
  void setDefault(TPlugPacket& decoder) noexcept { default_ = &decoder; }
  void setIgnore(TPlugPacket& decoder) noexcept { ignore_ = &decoder; }
  /// Forgets every decoder (they stay owned by the framework).
  void clear() noexcept;

  /// Decodes one packet under the environment's state lock.
  void dispatch(const TpacketData& packet);
  /// Every registered decoder's line, in registration order.
  void describeAll(TDescribedPlugins& lines);
  /// The name text of the decoder that would take the packet; empty for
  /// packets of 4 bytes or fewer.
  [[nodiscard]] std::string nameFor(const TpacketData& packet);

  [[nodiscard]] std::size_t count() const noexcept { return decoders_.size(); }

 private:
  [[nodiscard]] TPlugPacket* registeredFor(const TpacketData& packet) const noexcept;

  TMcpEnv* env_;
  std::vector<std::pair<std::array<std::uint8_t, 2>, TPlugPacket*>> decoders_;
  TPlugPacket* default_ = nullptr;
  TPlugPacket* ignore_ = nullptr;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_PACKET_ANALYZER_H
