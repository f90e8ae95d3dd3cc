// Ownership of a libpcap handle.
#ifndef TESSA_WATCHER_CAPTURE_PCAP_HANDLE_H
#define TESSA_WATCHER_CAPTURE_PCAP_HANDLE_H

#include <pcap/pcap.h>

#include <memory>
#include <string>

namespace tessa::watch {

struct TPcapCloser {
  void operator()(pcap_t* handle) const noexcept { pcap_close(handle); }
};
using TPcapHandle = std::unique_ptr<pcap_t, TPcapCloser>;

/// The handle's own last error text.
[[nodiscard]] inline std::string pcapErrorText(pcap_t* handle) { return pcap_geterr(handle); }

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_PCAP_HANDLE_H
