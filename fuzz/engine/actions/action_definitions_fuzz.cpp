// The action definition file ships beside the library, but a user may edit
// it, and the game versions it names decide how every replay is cut. Any text
// must either be read or be refused with ActionDefinitionError; the list read
// must then select versions, render itself and cut action bytes without
// fault. The input's own bytes serve as the action bytes cut.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "engine/actions/w3g_action_detectors.h"
#include "foundation/simple_xml.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessa::engine;
  tessa::fuzz::resetLog();
  TactionDetectorList list;
  try {
    list.parseText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ActionDefinitionError&) {
    return 0;
  }
  (void)list.toXmlTree();
  // Old and new patches, the patch-offset numbering, every version, and
  // numbers no game writes.
  for (const std::int32_t version : {0, 70, 260, 100320, 101000, 2000, -1, 2147483647}) {
    list.selectVersion(version);
    (void)list.slotCount();
    std::span<const std::uint8_t> rest(data, size);
    try {
      while (!rest.empty()) {
        const std::size_t before = rest.size();
        (void)cutAction(rest, 0, list);
        if (rest.size() >= before) {
          std::fprintf(stderr, "action_definitions_fuzz: cutting an action made no progress\n");
          std::abort();
        }
      }
    } catch (const ActionRangeError&) {
    }
  }
  return 0;
}
