#include "watcher/capture/capture_chain.h"

#include <memory>

namespace tessa::watch {

TCaptureChain installCaptureChain(TWatcherFramework& framework) {
  TCapturePlugin& capturer = installCapturePlugin(framework);
  TPlugPacketLoader& loader = framework.install(std::make_unique<TPlugPacketLoader>());
  TPlugHandler& handler = framework.install(std::make_unique<TPlugHandler>());
  return {capturer, loader, handler};
}

}  // namespace tessa::watch
