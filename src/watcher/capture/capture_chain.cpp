#include "watcher/capture/capture_chain.h"

#include <memory>

namespace tessa::watch {

TCaptureChain installCaptureChain(TWatcherFramework& framework, std::unique_ptr<TPlugPacketLoader> loader) {
  TCapturePlugin& capturer = installCapturePlugin(framework);
  TPlugPacketLoader& installedLoader =
      framework.install(loader ? std::move(loader) : std::make_unique<TPlugPacketLoader>());
  TPlugHandler& handler = framework.install(std::make_unique<TPlugHandler>());
  return {capturer, installedLoader, handler};
}

}  // namespace tessa::watch
