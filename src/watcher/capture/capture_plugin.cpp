#include "watcher/capture/capture_plugin.h"

#include <memory>
#include <vector>

namespace tessa::watch {

TCapturePlugin& installCapturePlugin(TWatcherFramework& framework) {
  TCapturePlugin& plugin = framework.install(std::make_unique<TCapturePlugin>());
  TPlugHelper& chain = framework.captureChain();
  if (chain.first() != &plugin) {
    // Installed after other links: relink with this one in front. Plug-ins
    // are made once at load time, so this list is no hot path.
    std::vector<TPlugBase*> behind;
    for (TPlugBase* link = chain.first(); link != nullptr; link = link->next()) {
      if (link != &plugin) {
        behind.push_back(link);
      }
    }
    chain.clear();
    chain.append(plugin);
    for (TPlugBase* link : behind) {
      chain.append(*link);
    }
  }
  return plugin;
}

}  // namespace tessa::watch
