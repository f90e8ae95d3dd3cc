// What the operating system tells about the machine's network interfaces.
#ifndef TESSA_WATCHER_CAPTURE_INTERFACE_INFO_H
#define TESSA_WATCHER_CAPTURE_INTERFACE_INFO_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessa::watch {

/// The hardware (MAC) address of the named interface; none when the system
/// gives none (no such interface, or not an Ethernet-like one).
[[nodiscard]] std::optional<std::array<std::uint8_t, 6>> interfaceHardwareAddress(const std::string& name);

/// The name of the interface that holds the IPv4 address (network order);
/// empty when none does.
[[nodiscard]] std::string interfaceHoldingAddress(std::uint32_t address);

/// Every IPv4 address (network order) the machine's interfaces hold, in the
/// system's order.
[[nodiscard]] std::vector<std::uint32_t> localIpv4Addresses();

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_INTERFACE_INFO_H
