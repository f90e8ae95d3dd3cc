#include "watcher/capture/system_sources.h"

#include "watcher/capture/packet_socket_source.h"
#include "watcher/capture/pcap_source.h"

namespace tessa::watch {

std::unique_ptr<TCaptureSource> TSystemCaptureSources::makePcapSource() { return std::make_unique<TPcapSource>(); }

std::unique_ptr<TCaptureSource> TSystemCaptureSources::makeSocketSource() {
  return std::make_unique<TPacketSocketSource>();
}

std::vector<TCaptureAdapter> TSystemCaptureSources::listAdapters() { return TPcapSource::listAdapters().adapters; }

std::vector<std::string> TSystemCaptureSources::localAddresses() { return systemLocalAddresses(); }

}  // namespace tessa::watch
