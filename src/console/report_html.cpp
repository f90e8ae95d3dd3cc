#include "console/report_html.h"

#include <stdexcept>

namespace tessa {

std::string reportToHtml(std::string_view reportXml, const std::string& stylesheetPath) {
  (void)reportXml;
  (void)stylesheetPath;
  throw std::runtime_error("HTML reports are not available yet");
}

}  // namespace tessa
