// Item-list files sit in the map folder, where users drop lists made by
// others. Reading one, as the folder scan does (header only) and as a map's
// list is chosen (header and objects), must either work or raise an error
// the handler catches; a list read must write itself out again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/knowledge/w3g_item_lists.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "support/fuzz_support.h"

namespace {

const std::string& mapFolder() {
  static const std::string folder = [] {
    const std::string path = tessa::fuzz::scratchDir() + "/map/";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessa::engine::kb;
  tessa::fuzz::resetLog();
  const std::string& folder = mapFolder();
  const std::string file = tessa::fuzz::writeScratchFile("map/fuzz_map.xml", tessa::fuzz::bytes(data, size));

  for (const bool withObjects : {false, true}) {
    TItemDetectorList list;
    try {
      list.LoadXMLFile(file, true, withObjects);
    } catch (const std::exception&) {
      continue;
    }
    std::string text;
    list.writeXML(text);
  }

  // The handler's own path: scan the folder, then choose the list for a map
  // of the same name (and by the checksum the list may name).
  TItemDetectorListHandler handler;
  handler.setFolder(folder);
  handler.chooseMap("Maps\\fuzz_map.w3x", "01234567", false);
  handler.chooseMap("other.w3x", "01234567", false);
  return 0;
}
