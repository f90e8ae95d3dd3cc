// Stand-ins for the JSON and HTML report writers, linked into a test copy
// of tessacmd: small documents that name what they were made from, so a
// test can follow each replay's document to its file or its JSON line.
// Both fail, as the real ones may, for a replay or stylesheet path holding
// "nojson" or "nohtml".
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/report_html.h"
#include "console/report_json.h"

namespace tessa {

std::string reportToJson(std::string_view reportXml, std::string_view replayName) {
  if (replayName.find("nojson") != std::string_view::npos) {
    throw std::runtime_error("fake JSON writer: cannot convert " + std::string(replayName));
  }
  return "{\"replay\":\"" + std::string(replayName) + "\",\"reportBytes\":" + std::to_string(reportXml.size()) + "}";
}

std::string reportToHtml(std::string_view reportXml, const std::string& stylesheetPath) {
  if (stylesheetPath.find("nohtml") != std::string::npos) {
    throw std::runtime_error("fake HTML writer: no stylesheet " + stylesheetPath);
  }
  return "<html>" + std::to_string(reportXml.size()) + " " + stylesheetPath + "</html>\n";
}

}  // namespace tessa
