#include "console/report_json.h"

#include <stdexcept>

namespace tessa {

std::string reportToJson(std::string_view reportXml, std::string_view replayName) {
  (void)reportXml;
  (void)replayName;
  throw std::runtime_error("JSON reports are not available yet");
}

}  // namespace tessa
