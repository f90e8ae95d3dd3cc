// What the tests of the headless watcher share: the built program, run on a
// capture file for its JSON document, and the document's lists as texts.
#ifndef TESSA_TESTS_WATCHER_HEADLESS_HEADLESS_TEST_SUPPORT_H
#define TESSA_TESTS_WATCHER_HEADLESS_HEADLESS_TEST_SUPPORT_H

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.h"
#include "support/run_program.h"
#include "watcher/decoders/decoder_set.h"
#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"

namespace tessa::test {

inline const std::string kTessawatch = TESSA_OUT_DIR "/tessawatch";

/// False in a build whose decoder set is empty: the facts need decoders.
inline bool decodersInstalled() {
  watch::TLoopDispatcher dispatcher;
  watch::TWatcherFramework framework(dispatcher, nullptr);
  watch::installDecoders(framework, nullptr);
  return framework.analyzer().count() > 0;
}

/// `tessawatch --offline FILE --json --no-dns`, parsed; throws when the
/// program fails.
inline json::Value watchOffline(const std::filesystem::path& capture) {
  const ProgramRun run =
      runProgram({kTessawatch, "--offline", capture.string(), "--json", "--no-dns"});
  if (!run.started || run.exitStatus != 0) {
    throw std::runtime_error("tessawatch --offline failed on " + capture.string());
  }
  return json::parse(run.output);
}

/// The text member `member` of every object of a document's list.
inline std::vector<std::string> texts(const json::Value& list, std::string_view member) {
  std::vector<std::string> out;
  for (const auto& item : list.asArray()) out.push_back(item.at(member).asString());
  return out;
}

/// Every text of a document's list of texts.
inline std::vector<std::string> strings(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& item : list.asArray()) out.push_back(item.asString());
  return out;
}

}  // namespace tessa::test

#endif  // TESSA_TESTS_WATCHER_HEADLESS_HEADLESS_TEST_SUPPORT_H
