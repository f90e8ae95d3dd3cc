// The Battle.net log-on packet a game client sends first (FF 50): it names
// the client's product and its version byte, which says which action layouts
// the games that client plays will use.
#ifndef TESSA_WATCHER_DECODERS_LOGON_DECODER_H
#define TESSA_WATCHER_DECODERS_LOGON_DECODER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "watcher/framework/plug_packet.h"

namespace tessa::watch {

/// Products whose version byte is a Warcraft III patch number, as the
/// packet's 32-bit word reads them: "W3XP" (The Frozen Throne) and "WAR3"
/// (Reign of Chaos), each sent with its letters reversed.
inline constexpr std::uint32_t kProductFrozenThrone = 0x57335850;
inline constexpr std::uint32_t kProductReignOfChaos = 0x57415233;

/// The range of version bytes taken as a patch number (1.01 to 1.99).
inline constexpr std::uint32_t kLowestGameVersion = 1;
inline constexpr std::uint32_t kHighestGameVersion = 99;

/// FF 50, sent (always): the client's game version becomes the environment's
/// gameVersion, the version the next live replay decodes actions with. A
/// value out of range, or a product other than Warcraft III, changes nothing.
class TPlugBnetLogon final : public TPlugPacket {
 public:
  TPlugBnetLogon();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetLogon"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Logon."; }
  /// Acts even while disabled: a live replay with the wrong version cuts
  /// the wrong actions, whatever the user switched off.
  [[nodiscard]] bool matches(const TpacketData& packet) override;
  void process(TConInformation* sender) override;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_DECODERS_LOGON_DECODER_H
