// The capture chain as the watcher runs it: every captured packet enters at
// the capture plug-in, passes the capture-file recorder and ends at the
// connection handler, which answers with the protocol packets it completes.
#ifndef TESSA_WATCHER_CAPTURE_CAPTURE_CHAIN_H
#define TESSA_WATCHER_CAPTURE_CAPTURE_CHAIN_H

#include <memory>

#include "watcher/capture/capture_plugin.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/recording/plug_packet_loader.h"
#include "watcher/streams/plug_handler.h"

namespace tessa::watch {

struct TCaptureChain {
  TCapturePlugin& capturer;
  TPlugPacketLoader& loader;
  TPlugHandler& handler;
};

/// Makes the three links and installs them into `framework`, in chain order;
/// `loader` takes the recorder's place (a windowed one), none: the plain one.
TCaptureChain installCaptureChain(TWatcherFramework& framework, std::unique_ptr<TPlugPacketLoader> loader = nullptr);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_CAPTURE_CHAIN_H
