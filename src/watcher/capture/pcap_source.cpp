#include "watcher/capture/pcap_source.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/str_util.h"
#include "watcher/capture/interface_info.h"
#include "watcher/capture/pcap_handle.h"

namespace tessa::watch {

namespace {

struct PcapDeviceListFree {
  void operator()(pcap_if_t* list) const noexcept { pcap_freealldevs(list); }
};

std::string dottedOf(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) {
    return {};
  }
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  return dottedAddress(ipv4.sin_addr.s_addr);
}

// Packets taken from the driver in one go before the stop flag is looked at.
constexpr int kDrainBatch = 256;

// Everything the reading thread owns.
struct PcapReader {
  TPcapHandle handle;
  int selectable = -1;
  TFrameDecoder decoder;
  TPacketSink sink;
  TLocalClock clock;
  TPacketInfo record;
};

}  // namespace

TPcapSource::~TPcapSource() { stop(); }

TAdapterList TPcapSource::listAdapters() {
  TAdapterList result;
  char errorBuffer[PCAP_ERRBUF_SIZE] = {};
  pcap_if_t* raw = nullptr;
  if (pcap_findalldevs(&raw, errorBuffer) != 0) {
    result.error = errorBuffer;
    return result;
  }
  const std::unique_ptr<pcap_if_t, PcapDeviceListFree> devices{raw};
  for (const pcap_if_t* device = devices.get(); device != nullptr; device = device->next) {
    if (device->name == nullptr) {
      continue;
    }
    TCaptureAdapter adapter;
    adapter.name = device->name;
    adapter.description = device->description != nullptr && device->description[0] != '\0' ? device->description
                                                                                             : device->name;
    for (const pcap_addr_t* entry = device->addresses; entry != nullptr; entry = entry->next) {
      std::string address = dottedOf(entry->addr);
      if (address.empty()) {
        continue;
      }
      adapter.addresses.push_back(std::move(address));
      adapter.masks.push_back(dottedOf(entry->netmask));
      adapter.broadcasts.push_back(dottedOf(entry->broadaddr));
    }
    result.adapters.push_back(std::move(adapter));
  }
  return result;
}

bool TPcapSource::start(const TCaptureOptions& options, TPacketSink sink) {
  if (!prepareStart(kAlreadyRunning)) {
    return false;
  }
  const TAdapterList list = listAdapters();
  std::string adapterName = options.adapter;
  if (adapterName.empty()) {
    if (list.adapters.empty()) {
      setError(list.error.empty() ? kNoAdapters : list.error);
      return false;
    }
    adapterName = list.adapters.front().name;
  }

  char errorBuffer[PCAP_ERRBUF_SIZE] = {};
  TPcapHandle handle{pcap_create(adapterName.c_str(), errorBuffer)};
  if (!handle) {
    setError(errorBuffer);
    return false;
  }
  pcap_set_snaplen(handle.get(), kSnapshotLength);
  pcap_set_promisc(handle.get(), options.promiscuous ? 1 : 0);
  pcap_set_timeout(handle.get(), kReadTimeoutMs);
  const int activated = pcap_activate(handle.get());
  if (activated < 0) {
    const std::string detail = pcapErrorText(handle.get());
    setError(detail.empty() ? pcap_statustostr(activated) : detail);
    return false;
  }
  const std::optional<TLinkType> linkType = linkTypeFromPcap(pcap_datalink(handle.get()));
  if (!linkType) {
    const char* name = pcap_datalink_val_to_name(pcap_datalink(handle.get()));
    setError(std::string{"Unsupported link type "} + (name != nullptr ? name : "?") + " on " + adapterName);
    return false;
  }
  // Non-blocking reads behind our own wait: a stop is seen within the read
  // timeout even when the adapter is idle.
  if (pcap_setnonblock(handle.get(), 1, errorBuffer) != 0) {
    setError(errorBuffer);
    return false;
  }
  const int selectable = pcap_get_selectable_fd(handle.get());
  if (selectable < 0) {
    setError("The adapter " + adapterName + " cannot be waited on");
    return false;
  }

  std::optional<std::uint32_t> localAddress;
  if (trimBlanks(options.localAddress).empty()) {
    for (const TCaptureAdapter& adapter : list.adapters) {
      if (adapter.name == adapterName && !adapter.addresses.empty()) {
        localAddress = parseIpv4(adapter.addresses.front());
        break;
      }
    }
  }
  TFrameDecoderSettings settings = decoderSettingsFor(options, *linkType, localAddress);
  if (*linkType == TLinkType::Ethernet) {
    settings.ownMac = interfaceHardwareAddress(adapterName);
  }

  auto reader = std::make_shared<PcapReader>();
  reader->handle = std::move(handle);
  reader->selectable = selectable;
  reader->decoder = TFrameDecoder{std::move(settings)};
  reader->sink = std::move(sink);
  launch([this, reader] {
    pcap_t* const pcap = reader->handle.get();
    while (!stopRequested()) {
      pollfd waiting{reader->selectable, POLLIN, 0};
      if (poll(&waiting, 1, kReadTimeoutMs) < 0 && errno != EINTR) {
        setError(std::string{"Waiting for packets failed: "} + std::strerror(errno));
        return;
      }
      for (int taken = 0; taken < kDrainBatch && !stopRequested(); ++taken) {
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        const int status = pcap_next_ex(pcap, &header, &bytes);
        if (status == 0) {
          break;
        }
        if (status < 0) {
          setError(pcapErrorText(pcap));
          return;
        }
        const TDateTime stamp = reader->clock.fromEpoch(header->ts.tv_sec, header->ts.tv_usec);
        if (reader->decoder.decode({bytes, header->caplen}, header->len, stamp, reader->record)) {
          deliver(reader->sink, reader->record);
        }
      }
    }
  });
  return true;
}

}  // namespace tessa::watch
