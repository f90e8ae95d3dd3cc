#include "watcher/decoders/logon_decoder.h"

#include "foundation/log.h"

namespace tessa::watch {

namespace {

// Class, id, length; protocol id, platform id, product id (all unused but
// the product), version byte (shown).
constexpr std::string_view kLogonFormat = "bbwdddD";
constexpr std::size_t kProductField = 5;
constexpr std::size_t kVersionField = 6;

}  // namespace

TPlugBnetLogon::TPlugBnetLogon() : TPlugPacket(0xFF, 0x50, kLogonFormat, kDirectionSent) {}

bool TPlugBnetLogon::matches(const TpacketData& packet) {
  const auto wanted = signature();
  return packet.data.size() >= 4 && packet.data[0] == wanted[0] && packet.data[1] == wanted[1] &&
         (packet.direction & ~directionMask()) == 0;
}

void TPlugBnetLogon::process(TConInformation* /*sender*/) {
  if (env() == nullptr) {
    return;
  }
  const std::uint32_t product = field(kProductField).number();
  if (product != kProductFrozenThrone && product != kProductReignOfChaos) {
    return;  // another game's client on this machine
  }
  // A fixed field the packet had no room for reads as 0, out of range too.
  const std::uint32_t version = field(kVersionField).number();
  if (version < kLowestGameVersion || version > kHighestGameVersion) {
    linked_log("Bnet Logon: game version " + std::to_string(version) + " is out of range, keeping version " +
               std::to_string(env()->gameVersion));
    return;
  }
  env()->gameVersion = static_cast<std::uint8_t>(version);
}

}  // namespace tessa::watch
