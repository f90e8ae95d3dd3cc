// The capture sources of this machine: libpcap for the link layer, the
// packet socket where libpcap cannot open an adapter.
#ifndef TESSA_WATCHER_CAPTURE_SYSTEM_SOURCES_H
#define TESSA_WATCHER_CAPTURE_SYSTEM_SOURCES_H

#include "watcher/capture/capture_controller.h"

namespace tessa::watch {

class TSystemCaptureSources final : public TCaptureSourceFactory {
 public:
  [[nodiscard]] std::unique_ptr<TCaptureSource> makePcapSource() override;
  [[nodiscard]] std::unique_ptr<TCaptureSource> makeSocketSource() override;
  [[nodiscard]] std::vector<TCaptureAdapter> listAdapters() override;
  [[nodiscard]] std::vector<std::string> localAddresses() override;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_SYSTEM_SOURCES_H
