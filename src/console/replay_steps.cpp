/*
 * Wraps calls to the loaded library and the file system as single steps that report failure by
 * exception or by a returned text. Library failures carry the library's own log text where it has
 * any. The header check reads the library's current replay, so a replay has to be loaded before it
 * is asked.
 */
#include "console/replay_steps.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "foundation/file_io.h"
#include "foundation/log.h"

namespace tessa::console_steps {
namespace {

// Every replay file opens with this text; the library keeps a file without
// it as an empty replay and only logs the fact.
constexpr std::string_view kReplaySignature = "Warcraft III recorded game";

}  // namespace

std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

std::string libraryMessage(std::string_view fallback) {
  std::string message = text(tessacore().W3gGetLog());
  // Strips trailing line ends only: "bad block\r\n" becomes "bad block", while breaks inside the
  // text stay. A log of nothing but line ends becomes empty and so yields the fallback.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? std::string(fallback) : message;
}

void prepareLibrary(const std::string& programFolder, bool timing) {
  const TessacoreEntryPoints& core = tessacore();
  core.W3gSetCalcTiming(timing ? 1 : 0);
  calcTimings("Before loading c3g-xml");
  [[maybe_unused]] TImagePoolHandlerDef* const imagePool = core.W3gGetImagePoolHandler();
  TItemDetectorListHandlerDef* const itemLists = core.W3gGetItemDetectorListHandler();
  TActionDetectorListDef* const actions = core.W3gGetActionDetectorList();
  if (itemLists != nullptr) {
    // The folder is joined without a separator, so it must end in one or be empty: "app/" gives
    // "app/map/", but "app" would give "appmap/".
    itemLists->SetC3gFolder((programFolder + "map/").c_str());
  }
  if (actions != nullptr) {
    actions->parseW3g_actionsTextFile((programFolder + "ini/w3g_actions.txt").c_str(), nullptr);
  }
}

std::string reportText(TDataReplayDef& replay) {
  std::int32_t length = 0;
  // The null buffer makes this a query for the length alone. A negative length is refused here
  // because the cast below would turn it into a huge size.
  if (replay._getXMLReportbasicInfo(1, 1, nullptr, &length) != W3G_OK || length < 0) {
    throw std::runtime_error(libraryMessage("The XML report could not be built"));
  }
  // One spare byte beyond the reported length: 5 gives a buffer of 6, cut back to 5 at the end.
  std::string report(static_cast<std::size_t>(length) + 1, '\0');
  std::int32_t copied = 0;
  // Both calls must agree on the length, or the text would be returned cut short or padded with
  // zero bytes.
  if (replay._getXMLReportbasicInfo(1, 1, report.data(), &copied) != W3G_OK || copied != length) {
    throw std::runtime_error(libraryMessage("The XML report could not be built"));
  }
  report.resize(static_cast<std::size_t>(length));
  return report;
}

void writeOutputFile(const std::string& fileName, std::string_view bytes, std::string_view what) {
  try {
    writeWholeFile(std::filesystem::path(fileName), bytes);
  } catch (const std::system_error& error) {
    throw std::runtime_error("The " + std::string(what) + " could not be written: " + error.what());
  }
}

void writeTimeSyncList(TDataReplayDef& replay, const std::string& fileName) {
  calcTimings("before writing timesyncfile");
  if (replay.writeTimeSyncFile(fileName.c_str()) != W3G_OK) {
    throw std::runtime_error(libraryMessage("The time-synchronisation list could not be written"));
  }
  calcTimings("timesync file writing done");
}

std::string_view replayFileProblem(const std::string& name) {
  std::error_code error;
  // This overload reports failure through the status type instead of throwing, and it follows
  // links, so a link to a regular file passes.
  const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(name), error);
  switch (status.type()) {
    case std::filesystem::file_type::regular:
      return {};
    case std::filesystem::file_type::directory:
      return kReplayIsFolder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:  // unresolvable: a loop of links, a folder that cannot be searched
      return kMissingReplay;
    default:
      // A device, a pipe or a socket.
      return kReplayIsNotFile;
  }
}

bool currentReplayHasReplayHeader(const TessacoreEntryPoints& core, const std::string& replayName) {
  TRGame game{};
  if (core.W3gGetReplayGameInfo(&game) != W3G_OK) {
    throw std::runtime_error("The library gave no game record after loading " + replayName);
  }
  // The null test must come first, since a string_view cannot be built from a null pointer. Only
  // the start is compared, so text after the signature is accepted.
  return game.header.intro != nullptr && std::string_view(game.header.intro).starts_with(kReplaySignature);
}

}  // namespace tessa::console_steps
