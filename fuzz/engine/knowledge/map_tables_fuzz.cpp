// The data tables of a map (SLK spreadsheets, profile texts, object
// modification files, the string table) are written by strangers and read whenever a map has
// no item list. Every input is applied with each of the readers, in the order
// a file list would take them, to a list that already knows a few objects:
// a malformed SLK coordinate may end the SLK reader with TMapDataError,
// anything else must be read as far as it goes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/knowledge/w3g_knowledge.h"
#include "engine/knowledge/w3g_map_data.h"
#include "support/fuzz_support.h"

namespace {

// A unit, a hero and an ability, so that profile sections and object changes
// naming them have something to change.
constexpr std::string_view kKnownObjects =
    "ID;PWXL;N;E\r\n"
    "C;X1;Y1;K\"unitID\"\r\nC;X2;K\"heroAbilList\"\r\n"
    "C;X1;Y2;K\"hfoo\"\r\n"
    "C;X1;Y3;K\"Hpal\"\r\nC;X2;K\"AHhb,AHds\"\r\n"
    "E\r\n";

// One archive path per reader; the extension chooses it.
constexpr std::string_view kTablePaths[] = {"Units\\UnitData.slk", "Units\\HumanUnitStrings.txt", "war3map.w3u",
                                            "war3map.w3a"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessa::engine::kb;
  tessa::fuzz::resetLog();
  const std::string_view table(reinterpret_cast<const char*>(data), size);
  TItemDetectorList list;
  applyTable(list, "Units\\UnitData.slk", kKnownObjects);
  for (const std::string_view path : kTablePaths) {
    try {
      applyTable(list, path, table);
    } catch (const TMapDataError&) {
    }
  }
  // The same input as the map's string table, resolving the names read.
  resolveTriggerStrings(list, parseTriggerStrings(table));
  std::string text;
  list.writeXML(text);
  return 0;
}
