// The first link of the capture chain: every captured packet enters the
// chain here and goes on to the links behind it (the capture-file recorder,
// the connection handler).
#ifndef TESSA_WATCHER_CAPTURE_CAPTURE_PLUGIN_H
#define TESSA_WATCHER_CAPTURE_CAPTURE_PLUGIN_H

#include <optional>
#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/framework/watcher_framework.h"

namespace tessa::watch {

/// The chain's entry: the base link hands every packet on to the next link
/// and answers with that link's packets (nothing when it is the last).
class TCapturePlugin final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "TCapturePlugin"; }
  [[nodiscard]] std::string pluginName() override { return "Packet Capturer."; }
};

/// Makes the capture plug-in and installs it into `framework` as the first
/// link of the capture chain (links installed before it move behind it).
TCapturePlugin& installCapturePlugin(TWatcherFramework& framework);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_CAPTURE_PLUGIN_H
