// A stand-in for libtessacore, built only for the console tests.
//
// It exports the same W3g names with the same signatures and records every
// call, so a test can see exactly which entry points were bound and in which
// order the console drives them. Built twice: complete, and without
// W3gGetXML (FAKE_CORE_WITHOUT_XML) to exercise a library that lacks an
// export.
//
// Replays: W3gLoadReplay fails with W3G_E_READ for a name containing
// "unreadable"; otherwise it succeeds without reading the file. The loaded
// replay builds a small fixed report, as a tree or as its text (neither,
// with a log line, for a name containing "noreport"), and writes a one-line
// time-synchronisation list (a failure with a log line for a name containing
// "nolist"). For a name containing "noreplay", W3gGetDataReplay hands out no
// replay. W3gGetReplayGameInfo gives a header with the replay signature, a
// foreign one for a name containing "notareplay", and fails for a name
// containing "nogame". For the batch's worker tests, W3gLoadReplay never
// returns for a name containing "hang" and aborts the process for one
// containing "crash".
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/interface/tessacore.h"
#include "engine/report/w3g_report.h"
#include "foundation/simple_xml.h"

namespace {

struct FakeState {
  std::string calls;       // one call per line
  std::string log;         // what W3gGetLog hands out next
  std::string logOut;      // holder of the text last handed out
  std::string replayName;  // the replay loaded, empty when none is
};

FakeState& fake() {
  static FakeState state;
  return state;
}

std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

void called(std::string_view entry) {
  fake().calls.append(entry);
  fake().calls.push_back('\n');
}

void logLine(std::string_view line) {
  fake().log.append(line);
  fake().log.append("\r\n");
}

class FakeImagePool final : public TImagePoolHandlerDef {
 public:
  W3gStatus W3G_CALL setImgPath(const char* /*imgPath*/) override { return W3G_OK; }
  W3gStatus W3G_CALL setW3xPath(const char* /*w3path*/) override { return W3G_OK; }
};

class FakeItemLists final : public TItemDetectorListHandlerDef {
 public:
  W3gStatus W3G_CALL setMap(const char*, const char*, std::int32_t, const char*) override { return W3G_OK; }
  W3gStatus W3G_CALL setAskNewc3gCallBack(void(W3G_CALL*)(const char*)) override { return W3G_OK; }
  W3gStatus W3G_CALL reScanFolder() override { return W3G_OK; }
  W3gStatus W3G_CALL SetC3gFolder(const char* path) override {
    called("SetC3gFolder " + text(path));
    return W3G_OK;
  }
  W3gStatus W3G_CALL getDataList(void** /*value*/) override { return W3G_OK; }
};

class FakeActions final : public TActionDetectorListDef {
 public:
  W3gStatus W3G_CALL setVersion(std::int32_t) override { return W3G_OK; }
  W3gStatus W3G_CALL count(std::int32_t*) override { return W3G_OK; }
  W3gStatus W3G_CALL getCorrespondingActionDetector(std::uint8_t, TActionDetectorDef**) override { return W3G_OK; }
  W3gStatus W3G_CALL instanciateAction(std::int32_t, const char*, std::int32_t, std::int32_t, const char*,
                                       std::uint8_t) override {
    return W3G_OK;
  }
  W3gStatus W3G_CALL updateFormat(std::int32_t, const char*, const char*, const char*, std::uint8_t) override {
    return W3G_OK;
  }
  W3gStatus W3G_CALL parseW3g_actionsTextFile(const char* filename, TALineSink* memo) override {
    called("parseW3g_actionsTextFile " + text(filename) + (memo == nullptr ? "" : " with memo"));
    return W3G_OK;
  }
  W3gStatus W3G_CALL toXMl(tessa::TSimpleXML**) override { return W3G_OK; }
};

bool loadedNameHas(std::string_view part) { return fake().replayName.find(part) != std::string::npos; }

class FakeReplay final : public TDataReplayDef {
 public:
  W3gStatus W3G_CALL _getOrangeAfk(std::int32_t*) override { return W3G_OK; }
  W3gStatus W3G_CALL _getRedAfk(std::int32_t*) override { return W3G_OK; }
  W3gStatus W3G_CALL _getTimeIncList(void**) override { return W3G_OK; }
  W3gStatus W3G_CALL _getDebug(std::int32_t*) override { return W3G_OK; }
  W3gStatus W3G_CALL _getInteractive(std::int32_t*) override { return W3G_OK; }
  W3gStatus W3G_CALL _getPlayerList(TAPlayerList**) override { return W3G_OK; }
  W3gStatus W3G_CALL _getGame(TAGame**) override { return W3G_OK; }
  W3gStatus W3G_CALL _getActionList(TAActionList**) override { return W3G_OK; }
  W3gStatus W3G_CALL _getChatList(TAChatList**) override { return W3G_OK; }
  W3gStatus W3G_CALL _getEvents(TAEventList**) override { return W3G_OK; }
  /// The report's text as the library gives it: the tree's text in the
  /// declared encoding.
  W3gStatus W3G_CALL _getXMLReportbasicInfo(std::int32_t basicInfo, std::int32_t chatlog, char* buffer,
                                            std::int32_t* length) override {
    called("_getXMLReportbasicInfo " + std::to_string(basicInfo) + " " + std::to_string(chatlog) +
           (buffer == nullptr ? "" : " buffer"));
    if (buffer == nullptr) {
      text_.clear();
      const std::unique_ptr<tessa::TSimpleXML> tree(generateReport());
      if (!tree) {
        return W3G_E_UNEXPECTED_INTERFACE;
      }
      text_ = tessa::engine::toReportEncoding(tree->toString(0));
    } else {
      std::memcpy(buffer, text_.c_str(), text_.size() + 1);
    }
    *length = static_cast<std::int32_t>(text_.size());
    return W3G_OK;
  }
  const char* W3G_CALL ConvertXMLGameSummary() override { return ""; }

  tessa::TSimpleXML* W3G_CALL generateXMLReport(std::int32_t basicInfo, std::int32_t chatlog) override {
    called("generateXMLReport " + std::to_string(basicInfo) + " " + std::to_string(chatlog));
    return generateReport().release();
  }

  W3gStatus W3G_CALL writeTimeSyncFile(const char* filename) override {
    const std::string name = text(filename);
    called("writeTimeSyncFile " + name);
    if (loadedNameHas("nolist")) {
      logLine("fake: cannot write " + name);
      return W3G_E_UNEXPECTED_INTERFACE;
    }
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << "0 0 100 0 fake\r\n";
    if (!file) {
      logLine("fake: cannot create " + name);
      return W3G_E_UNEXPECTED_INTERFACE;
    }
    return W3G_OK;
  }
  W3gStatus W3G_CALL getTRGame(TRGame*) override { return W3G_OK; }
  W3gStatus W3G_CALL getTRPlayer(std::int32_t, TRPlayer*) override { return W3G_OK; }

 private:
  /// <Game> holding <Name>Zoë & 王</Name>, UTF-8 as the engine's texts are;
  /// none, with a log line, for a replay named "noreport".
  static std::unique_ptr<tessa::TSimpleXML> generateReport() {
    if (loadedNameHas("noreport")) {
      logLine("fake: no report for " + fake().replayName);
      return nullptr;
    }
    auto root = tessa::TSimpleXML::createContainer("Game");
    root->addProcessingInstruction(R"(?xml version="1.0" encoding="ISO-8859-1"?)");
    root->addString("Name", "Zo\xC3\xAB & \xE7\x8E\x8B");
    return root;
  }

  std::string text_;
};

FakeImagePool imagePool;
FakeItemLists itemLists;
FakeActions actions;
FakeReplay replay;

}  // namespace

extern "C" {

W3G_API void W3G_CALL W3gSetPaths(const char*, const char*, const char*) { called("W3gSetPaths"); }

W3G_API void W3G_CALL W3gSetAfk(std::int32_t, std::int32_t) { called("W3gSetAfk"); }

W3G_API W3gStatus W3G_CALL W3gLoadReplay(const char* filename, std::uint8_t, std::uint8_t) {
  const std::string name = text(filename);
  called("W3gLoadReplay " + name);
  if (name.find("hang") != std::string::npos) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  if (name.find("crash") != std::string::npos) {
    std::abort();
  }
  if (name.find("unreadable") != std::string::npos) {
    logLine("fake: cannot read " + name);
    return W3G_E_READ;
  }
  logLine("fake: loaded " + name);
  fake().replayName = name;
  return W3G_OK;
}

W3G_API void W3G_CALL W3gCloseReplay() {
  called("W3gCloseReplay");
  logLine("fake: closed");
  fake().replayName.clear();
}

W3G_API W3gStatus W3G_CALL W3gGetReplayGameInfo(TRGame* game) {
  called("W3gGetReplayGameInfo");
  if (fake().replayName.empty()) {
    return W3G_E_NO_REPLAY;
  }
  if (fake().replayName.find("nogame") != std::string::npos) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  *game = TRGame{};
  // As the library keeps the 28 bytes of a file's signature.
  game->header.intro = fake().replayName.find("notareplay") != std::string::npos ? "Warcraft II recorded game"
                                                                                 : "Warcraft III recorded game\x1A";
  return W3G_OK;
}

W3G_API W3gStatus W3G_CALL W3gGetNbPlayer(std::int32_t*) {
  called("W3gGetNbPlayer");
  return W3G_E_NO_REPLAY;
}

W3G_API W3gStatus W3G_CALL W3gGetPlayerInfo(std::int32_t, TRPlayer*) {
  called("W3gGetPlayerInfo");
  return W3G_E_NO_REPLAY;
}

W3G_API const char* W3G_CALL W3gGetSVNRevision() {
  called("W3gGetSVNRevision");
  return "1285";
}

W3G_API const char* W3G_CALL W3gGetVersion() {
  called("W3gGetVersion");
  return "fake tessacore";
}

#if !defined(FAKE_CORE_WITHOUT_XML)
W3G_API std::int32_t W3G_CALL W3gGetXML(std::int32_t, std::int32_t, char*) {
  called("W3gGetXML");
  return -1;
}
#endif

W3G_API TDataReplayDef* W3G_CALL W3gGetDataReplay() {
  called("W3gGetDataReplay");
  if (fake().replayName.empty() || loadedNameHas("noreplay")) {
    return nullptr;
  }
  return &replay;
}

W3G_API W3gStatus W3G_CALL W3gGetIReplay(TAReplay**) {
  called("W3gGetIReplay");
  return W3G_E_NO_REPLAY;
}

W3G_API TActionDetectorListDef* W3G_CALL W3gGetActionDetectorList() {
  called("W3gGetActionDetectorList");
  return &actions;
}

W3G_API TImagePoolHandlerDef* W3G_CALL W3gGetImagePoolHandler() {
  called("W3gGetImagePoolHandler");
  return &imagePool;
}

W3G_API TItemDetectorListHandlerDef* W3G_CALL W3gGetItemDetectorListHandler() {
  called("W3gGetItemDetectorListHandler");
  return &itemLists;
}

W3G_API TItemDetectorListDef* W3G_CALL W3gCreateItemDetectorList() {
  called("W3gCreateItemDetectorList");
  return nullptr;
}

W3G_API void W3G_CALL W3gFreeItemDetectorList(TItemDetectorListDef**) { called("W3gFreeItemDetectorList"); }

W3G_API const char* W3G_CALL W3gGetLog() {
  called("W3gGetLog");
  fake().logOut = fake().log;
  fake().log.clear();
  return fake().logOut.c_str();
}

W3G_API const char* W3G_CALL W3gGetStatus() {
  called("W3gGetStatus");
  return "fake:OK\r\n";
}

W3G_API void W3G_CALL W3gSetCalcTiming(std::uint8_t on) { called("W3gSetCalcTiming " + std::to_string(on)); }

W3G_API void W3G_CALL W3gExtractIcons(const char*) { called("W3gExtractIcons"); }

W3G_API void W3G_CALL W3gCreateMinimalistReplay(std::uint8_t, const char*) { called("W3gCreateMinimalistReplay"); }

W3G_API void W3G_CALL W3gParseaction(const std::uint8_t*, std::int32_t, std::int32_t) { called("W3gParseaction"); }

W3G_API void W3G_CALL W3gClearSwearList() { called("W3gClearSwearList"); }

W3G_API void W3G_CALL W3gAddSwearKeyword(const char*, std::int32_t) { called("W3gAddSwearKeyword"); }

// Test access to the recorded calls.
W3G_API const char* W3G_CALL FakeCoreCalls() { return fake().calls.c_str(); }

W3G_API void W3G_CALL FakeCoreReset() {
  fake().calls.clear();
  fake().log.clear();
  fake().replayName.clear();
}

}  // extern "C"
