// The machine's own IPv4 addresses, from the interface list.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "watcher/capture/capture_controller.h"

namespace tessa::watch {

std::vector<std::string> systemLocalAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return {};
  }
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<std::string> addresses;
  std::vector<std::string> loopback;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    sockaddr_in address{};
    std::copy_n(reinterpret_cast<const unsigned char*>(entry->ifa_addr), sizeof address,
                reinterpret_cast<unsigned char*>(&address));
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) {
      continue;
    }
    auto& target = (entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : addresses;
    if (std::find(target.begin(), target.end(), text) == target.end()) {
      target.emplace_back(text);
    }
  }
  // A machine's outside address is the one worth capturing on; loopback
  // comes last so that it is never chosen first by accident.
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  return addresses;
}

}  // namespace tessa::watch
