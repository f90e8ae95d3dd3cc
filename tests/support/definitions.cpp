#include "support/definitions.h"

#include <memory>
#include <string>

namespace tessa::test {

engine::TactionDetectorList& shippedActionDefinitions() {
  static const std::unique_ptr<engine::TactionDetectorList> definitions = [] {
    auto list = std::make_unique<engine::TactionDetectorList>();
    list->parseFile(std::string(TESSA_SOURCE_DIR) + "/data/ini/w3g_actions.txt");
    return list;
  }();
  return *definitions;
}

}  // namespace tessa::test
