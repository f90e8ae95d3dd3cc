#include "watcher/decoders/decoder_set.h"

#include "watcher/framework/watcher_framework.h"
#include "watcher/realms/bnet_resolver.h"

namespace tessa::watch {

void installDecoders(TWatcherFramework& /*framework*/, const TBnetResolver* /*resolver*/) {
  // Filled in as the decoders land.
}

}  // namespace tessa::watch
