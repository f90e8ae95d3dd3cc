// The replay report as JSON: one document per replay, with what the XML
// report holds, in a documented and versioned layout (its JSON Schema ships
// as data/json-schema/replay-report.schema.json).
#ifndef TESSA_CONSOLE_REPORT_JSON_H
#define TESSA_CONSOLE_REPORT_JSON_H

#include <string>
#include <string_view>

namespace tessa {

/// The version of the JSON layout; it changes whenever a field changes
/// meaning or goes away (new fields keep it).
inline constexpr int kReportJsonSchemaVersion = 1;

/// The JSON document (UTF-8, no line breaks, so it fits a JSON-lines file)
/// of one replay's XML report text, as the library hands it out.
/// `replayName` is the replay file as named on the command line. Throws
/// std::runtime_error when the text is not a report.
[[nodiscard]] std::string reportToJson(std::string_view reportXml, std::string_view replayName);

}  // namespace tessa

#endif  // TESSA_CONSOLE_REPORT_JSON_H
