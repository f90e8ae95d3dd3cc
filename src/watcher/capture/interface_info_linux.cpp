#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "watcher/capture/interface_info.h"

namespace tessa::watch {

namespace {

struct IfAddrsFree {
  void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsFree>;

IfAddrsList interfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return nullptr;
  }
  return IfAddrsList{list};
}

std::optional<std::uint32_t> ipv4Of(const ifaddrs& entry) {
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_INET) {
    return std::nullopt;
  }
  sockaddr_in address{};
  std::memcpy(&address, entry.ifa_addr, sizeof address);
  return address.sin_addr.s_addr;
}

}  // namespace

std::optional<std::array<std::uint8_t, 6>> interfaceHardwareAddress(const std::string& name) {
  ifreq request{};
  if (name.empty() || name.size() >= sizeof request.ifr_name) {
    return std::nullopt;
  }
  std::memcpy(request.ifr_name, name.data(), name.size());
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    return std::nullopt;
  }
  const int result = ioctl(probe, SIOCGIFHWADDR, &request);
  close(probe);
  if (result != 0) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 6> mac{};
  std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
  return mac;
}

std::string interfaceHoldingAddress(std::uint32_t address) {
  const IfAddrsList list = interfaceAddresses();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (ipv4Of(*entry) == address && entry->ifa_name != nullptr) {
      return entry->ifa_name;
    }
  }
  return {};
}

std::vector<std::uint32_t> localIpv4Addresses() {
  std::vector<std::uint32_t> addresses;
  const IfAddrsList list = interfaceAddresses();
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (const auto address = ipv4Of(*entry)) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}

}  // namespace tessa::watch
