// The replay report as a page a browser opens: the XML report transformed
// by the stylesheet the report names (data/xml-style/simple-replay-report.xsl,
// laid out beside the report folder as "../xml-style/").
#ifndef TESSA_CONSOLE_REPORT_HTML_H
#define TESSA_CONSOLE_REPORT_HTML_H

#include <string>
#include <string_view>

namespace tessa {

/// The HTML page of one replay's XML report text (as the library hands it
/// out), made with the stylesheet file `stylesheetPath`. Throws
/// std::runtime_error when the stylesheet or the report cannot be read or
/// the transformation fails.
[[nodiscard]] std::string reportToHtml(std::string_view reportXml, const std::string& stylesheetPath);

}  // namespace tessa

#endif  // TESSA_CONSOLE_REPORT_HTML_H
