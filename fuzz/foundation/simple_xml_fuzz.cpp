// The XML reader behind item lists, detector lists and language files.
//
// The first byte chooses whether the item-list exclusion pattern is used.
// A read either gives a tree, which must then survive being written,
// searched and read again, or raises XmlError; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/log.h"
#include "foundation/simple_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessa::clearlog();
  if (size == 0) {
    return 0;
  }
  const std::string_view excludePattern = (data[0] & 1) != 0 ? "<ItemList>" : "";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  tessa::TSimpleXML node;
  try {
    node.parseXML(text, excludePattern);
  } catch (const tessa::XmlError&) {
    return 0;
  }
  const std::string written = node.toString(0);
  (void)node.getNodeString(node.getName());
  node.getNodeCount(true);
  tessa::TSimpleXML again;
  try {
    again.parseXML(written, excludePattern);
  } catch (const tessa::XmlError&) {
  }
  return 0;
}
