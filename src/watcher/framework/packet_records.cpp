#include "watcher/framework/packet_records.h"

#include <array>
#include <cstring>

namespace tessa::watch {

std::string dottedAddress(std::uint32_t networkOrder) {
  // The octets lie in memory in wire order whatever the host's byte order.
  std::array<std::uint8_t, 4> octets{};
  std::memcpy(octets.data(), &networkOrder, sizeof networkOrder);
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

}  // namespace tessa::watch
