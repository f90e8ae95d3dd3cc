// The exported W3g functions and the library's start and end. Every export
// catches everything: no error crosses the library boundary.
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "engine/interface/tessacore.h"
#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_interface_support.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/knowledge/w3g_map_data.h"
#include "engine/replay/w3g_replay.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/byte_reader.h"
#include "foundation/color.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessa::engine {
namespace {

constexpr std::string_view kLibname = "tessacore";
constexpr std::string_view kVersion = "0.16_7 Legacy version";

// The folder of this library's own file, with a trailing separator.
std::string libraryFolder() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  char path[MAX_PATH];
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&libraryFolder), &module) == 0 ||
      GetModuleFileNameA(module, path, MAX_PATH) == 0) {
    return {};
  }
  return std::string(folderPart(path));
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::string(folderPart(info.dli_fname));
#endif
}

struct Library {
  Library() {
    // The tables a replay still uses while it is released (the log and
    // timings, the registry of action results, the colour and language
    // tables) are made before this object is complete, so that at unload or
    // program end they are torn down after it, whatever order the platform
    // runs the teardown of the library's other statics in.
    enableLog();
    (void)kb::actionResultList();
    (void)colorList();
    (void)loadResString("");
    enableTimings(true);
    checkSvn("$Rev: 1285 $");
    svnRev = revisionText();
    clientVersion = std::string(kLibname) + " - " + std::string(kVersion);
    exePath = libraryFolder();
    itemLists.setImagePool(&imagePool);  // a list built from a map also reads the game's archives
    itemLists.SetC3gFolder((exePath + "map/").c_str());
    const std::string definitions = exePath + "ini/w3g_actions.txt";
    try {
      actions.parseFile(definitions);
      started = true;
    } catch (const std::exception& e) {
      startError = std::string("tessacore could not start: ") + e.what();
      linked_log(startError);
      setStatus("tessacore", "ERROR: " + definitions + " could not be read");
    }
  }

  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // A host may unload the library, or end, with a replay still loaded: it is
  // released first, while everything it refers to (the item list its
  // results point into, the registry of its results, the log) still exists.
  ~Library() {
    try {
      replay.reset();
    } catch (...) {
      // Nothing can be reported this late; the rest is released anyway.
    }
  }

  // Export-layer state.
  std::unique_ptr<TReplay> replay;
  std::int32_t redAfk = 0;
  std::int32_t orangeAFK = 0;
  std::string replayPath;
  std::string w3xPath;
  std::string exepath;
  bool bCalcTiming = false;
  TSwearingList swearingList;
  std::string sversion;
  std::string strLog;
  std::string strStatus;
  std::string heroName;
  std::string heroProperNames;
  std::string heroIcon;
  std::string skillname;
  std::string relatedHero;

  // Library-wide objects.
  std::string exePath;
  std::string svnRev;
  std::string clientVersion;
  // The archive layer reports its state in the status table when the
  // library starts, before the pool exists.
  bool archiveLayerReported = (LoadStormDLL(""), true);
  TImagePool imagePool;
  TactionDetectorList actions;
  kb::TItemDetectorListHandler itemLists;
  bool started = false;
  std::string startError;
};

// Built when the library is loaded, released when it is unloaded.
Library& lib() {
  static Library library;
  return library;
}
[[maybe_unused]] const bool kStartedAtLoad = (lib(), true);

ReplayOptions currentOptions() {
  Library& l = lib();
  ReplayOptions options;
  options.replayPath = l.replayPath;
  options.w3xPath = l.w3xPath;
  options.orangeAfk = l.orangeAFK;
  options.redAfk = l.redAfk;
  options.calcTiming = l.bCalcTiming;
  options.actionDefinitions = &l.actions;
  options.swearing = &l.swearingList;
  options.itemLists = &l.itemLists;
  return options;
}

// The existing player at `pos` of the current replay, or none.
const TPlayer* currentPlayer(std::int32_t pos) {
  TReplay* replay = lib().replay.get();
  return replay == nullptr ? nullptr : replay->players().find(pos);
}

std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

// Every export answers, whatever happens inside: an error escaping `body`
// (a library that could not be built, memory running out) gives `onError`.
template <class Result, class Body>
Result shielded(Result onError, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

// shielded for an export that answers nothing.
template <class Body>
void shielded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    // Nothing to answer and nowhere to report it.
  }
}

// The body run on the current replay; `noReplay` when none is loaded.
template <class Result, class Body>
Result onCurrentReplay(Result noReplay, Result onError, Body&& body) noexcept {
  return shielded(onError, [&]() -> Result {
    TReplay* replay = lib().replay.get();
    return replay == nullptr ? noReplay : body(*replay);
  });
}

}  // namespace
}  // namespace tessa::engine

using namespace tessa;
using namespace tessa::engine;

extern "C" {

W3G_API void W3G_CALL W3gSetPaths(const char* replaypath, const char* w3xpath, const char* exePath) {
  try {
    Library& l = lib();
    l.replayPath = text(replaypath);
    l.w3xPath = text(w3xpath);
    l.exepath = text(exePath);
    LoadStormDLL(folderPart(l.w3xPath));
    l.imagePool.setW3xPath(std::string_view(l.w3xPath));
    l.imagePool.setImgPath(std::string_view(withTrailingSeparator(l.exepath) + "img/"));
  } catch (...) {
    linked_log("W3gSetPaths failed");
  }
}

W3G_API void W3G_CALL W3gSetAfk(std::int32_t red, std::int32_t orange) {
  shielded([&] {
    Library& l = lib();
    l.redAfk = red;
    l.orangeAFK = orange;
  });
}

W3G_API W3gStatus W3G_CALL W3gLoadReplay(const char* filename, std::uint8_t debug, std::uint8_t interactive) {
  try {
    Library& l = lib();
    l.replay.reset();
    if (!l.started) {
      linked_log(l.startError);
      return W3G_E_NOT_STARTED;
    }
    ReplayOptions options = currentOptions();
    options.debug = debug != 0;
    options.interactive = interactive != 0;
    l.replay = TReplay::load(text(filename), options);
    return W3G_OK;
  } catch (const ReplayError& e) {
    linked_log(e.what());
    return e.status();
  } catch (const ReadOverrun& e) {
    linked_log(std::string("Malformed replay data: ") + e.what());
    return W3G_E_FORMAT;
  } catch (const ActionRangeError& e) {
    linked_log(std::string("Malformed action data: ") + e.what());
    return W3G_E_FORMAT;
  } catch (const std::bad_alloc&) {
    linked_log("Out of memory while loading the replay");
    return W3G_E_LIMIT;
  } catch (const std::exception& e) {
    linked_log(e.what());
    return W3G_E_UNEXPECTED;
  } catch (...) {
    linked_log("Unexpected error while loading the replay");
    return W3G_E_UNEXPECTED;
  }
}

W3G_API void W3G_CALL W3gCloseReplay() {
  try {
    lib().replay.reset();
  } catch (...) {
    linked_log("W3gCloseReplay failed");
  }
}

W3G_API W3gStatus W3G_CALL W3gGetReplayGameInfo(TRGame* game) {
  return onCurrentReplay(W3G_E_NO_REPLAY, W3G_E_UNEXPECTED, [&](TReplay& replay) { return replay.getTRGame(game); });
}

W3G_API W3gStatus W3G_CALL W3gGetNbPlayer(std::int32_t* count) {
  return onCurrentReplay(W3G_E_NO_REPLAY, W3G_E_UNEXPECTED,
                         [&](TReplay& replay) { return replay.players().count(count); });
}

W3G_API W3gStatus W3G_CALL W3gGetPlayerInfo(std::int32_t pos, TRPlayer* player) {
  return onCurrentReplay(W3G_E_NO_REPLAY, W3G_E_UNEXPECTED, [&](TReplay& replay) {
    return guarded([&] {
      requireOutput(player);
      replay.players().getRplayer(pos, *player);
    });
  });
}

W3G_API std::int32_t W3G_CALL W3gGetNBHero(std::int32_t pos) {
  return shielded(-1, [&] {
    const TPlayer* player = currentPlayer(pos);
    return player == nullptr ? -1 : static_cast<std::int32_t>(player->heroList.size());
  });
}

W3G_API W3gStatus W3G_CALL W3gGetHero(TRHeroInfo* hero, std::int32_t pos, std::int32_t nb) {
  try {
    const TPlayer* player = currentPlayer(pos);
    if (player == nullptr || hero == nullptr || nb < 0 || static_cast<std::size_t>(nb) >= player->heroList.size() ||
        player->heroList[static_cast<std::size_t>(nb)] == nullptr) {
      return W3G_E_NO_REPLAY;
    }
    const kb::TItemDetector& entry = *player->heroList[static_cast<std::size_t>(nb)];
    Library& l = lib();
    l.heroName = entry.Name;
    l.heroProperNames = entry.ProperNames;
    l.heroIcon = entry.art;
    hero->heroName = l.heroName.c_str();
    hero->heroProperNames = l.heroProperNames.c_str();
    hero->heroIcon = l.heroIcon.c_str();
    return W3G_OK;
  } catch (...) {
    return W3G_E_UNEXPECTED;
  }
}

W3G_API std::int32_t W3G_CALL W3gGetNBSkill(std::int32_t pos) {
  return shielded(-1, [&] {
    const TPlayer* player = currentPlayer(pos);
    return player == nullptr ? -1 : static_cast<std::int32_t>(player->skillList.size());
  });
}

W3G_API W3gStatus W3G_CALL W3gGetSkill(TRSkillInfo* skill, std::int32_t pos, std::int32_t nb) {
  try {
    const TPlayer* player = currentPlayer(pos);
    if (player == nullptr || skill == nullptr || nb < 0 || static_cast<std::size_t>(nb) >= player->skillList.size() ||
        !player->skillList[static_cast<std::size_t>(nb)].second) {
      return W3G_E_NO_REPLAY;
    }
    const kb::TActionResult& result = *player->skillList[static_cast<std::size_t>(nb)].second;
    Library& l = lib();
    l.skillname = result.getName();
    l.relatedHero = result.getRelatedHero();
    skill->time = result.Time;
    skill->skillLevel = result.SkillLevel;
    skill->relatedHeroLevel = result.Level;
    skill->skillName = l.skillname.c_str();
    skill->relatedHero = l.relatedHero.c_str();
    return W3G_OK;
  } catch (...) {
    return W3G_E_UNEXPECTED;
  }
}

W3G_API std::int32_t W3G_CALL W3gGetXML(std::int32_t basicInfo, std::int32_t chatlog, char* buffer) {
  return onCurrentReplay(-1, -1, [&](TReplay& replay) {
    std::int32_t length = 0;
    return replay._getXMLReportbasicInfo(basicInfo, chatlog, buffer, &length) == W3G_OK ? length : -1;
  });
}

W3G_API const char* W3G_CALL W3gGetVersion() {
  try {
    Library& l = lib();
    l.sversion = l.clientVersion + "- svn rev:" + l.svnRev;
    return l.sversion.c_str();
  } catch (...) {
    return "";
  }
}

W3G_API const char* W3G_CALL W3gGetSVNRevision() {
  return shielded<const char*>("", [] { return lib().svnRev.c_str(); });
}

W3G_API TDataReplayDef* W3G_CALL W3gGetDataReplay() {
  return shielded<TDataReplayDef*>(nullptr, [] { return lib().replay.get(); });
}

W3G_API W3gStatus W3G_CALL W3gGetIReplay(TAReplay** replay) {
  return onCurrentReplay(W3G_E_NO_REPLAY, W3G_E_UNEXPECTED, [&](TReplay& current) {
    if (replay == nullptr) {
      return W3G_E_UNEXPECTED_INTERFACE;
    }
    *replay = &current;
    return W3G_OK;
  });
}

W3G_API TActionDetectorListDef* W3G_CALL W3gGetActionDetectorList() {
  return shielded<TActionDetectorListDef*>(nullptr, [] { return &lib().actions; });
}

W3G_API TImagePoolHandlerDef* W3G_CALL W3gGetImagePoolHandler() {
  return shielded<TImagePoolHandlerDef*>(nullptr, [] { return &lib().imagePool; });
}

W3G_API TItemDetectorListHandlerDef* W3G_CALL W3gGetItemDetectorListHandler() {
  return shielded<TItemDetectorListHandlerDef*>(nullptr, [] { return &lib().itemLists; });
}

W3G_API TItemDetectorListDef* W3G_CALL W3gCreateItemDetectorList() {
  try {
    return std::make_unique<kb::TItemDetectorList>().release();
  } catch (...) {
    return nullptr;
  }
}

W3G_API void W3G_CALL W3gFreeItemDetectorList(TItemDetectorListDef** list) {
  shielded([&] {
    if (list == nullptr || *list == nullptr) {
      return;
    }
    // Only lists made by W3gCreateItemDetectorList are handed out for release.
    std::unique_ptr<kb::TItemDetectorList> owned(static_cast<kb::TItemDetectorList*>(*list));
    *list = nullptr;
  });
}

W3G_API const char* W3G_CALL W3gGetLog() {
  try {
    Library& l = lib();
    l.strLog = getLog();
    clearlog();
    return l.strLog.c_str();
  } catch (...) {
    return "";
  }
}

W3G_API const char* W3G_CALL W3gGetStatus() {
  try {
    Library& l = lib();
    l.strStatus = StatusToText();
    return l.strStatus.c_str();
  } catch (...) {
    return "";
  }
}

W3G_API void W3G_CALL W3gSetCalcTiming(std::uint8_t on) {
  shielded([&] { lib().bCalcTiming = on != 0; });
}

W3G_API void W3G_CALL W3gExtractIcons(const char* imgpath) {
  try {
    Library& l = lib();
    kb::extractIcons(l.itemLists.itemDetectorList(), l.w3xPath, text(imgpath), l.imagePool);
  } catch (...) {
    linked_log("W3gExtractIcons failed");
  }
}

W3G_API void W3G_CALL W3gCreateMinimalistReplay(std::uint8_t major_v, const char* mapName) {
  try {
    Library& l = lib();
    l.replay.reset();
    l.replay = TReplay::createMinimalist(major_v, text(mapName), currentOptions());
  } catch (const std::exception& e) {
    linked_log(e.what());
  } catch (...) {
    linked_log("Unexpected error while creating a live replay");
  }
}

W3G_API void W3G_CALL W3gParseaction(const std::uint8_t* data, std::int32_t data_length, std::int32_t time) {
  try {
    TReplay* replay = lib().replay.get();
    if (replay == nullptr || data == nullptr || data_length <= 0) {
      return;
    }
    replay->parseaction(std::span<const std::uint8_t>(data, static_cast<std::size_t>(data_length)), time);
  } catch (const std::exception& e) {
    linked_log(std::string("Live action data could not be decoded: ") + e.what());
  } catch (...) {
    linked_log("Live action data could not be decoded");
  }
}

W3G_API void W3G_CALL W3gClearSwearList() {
  shielded([] { lib().swearingList.removeAll(); });
}

W3G_API void W3G_CALL W3gAddSwearKeyword(const char* keyword, std::int32_t score) {
  try {
    lib().swearingList.add(text(keyword), score);
  } catch (...) {
    linked_log("W3gAddSwearKeyword failed");
  }
}

W3G_API TAAction* W3G_CALL W3gGetActionDef(const std::uint8_t** rest, std::int32_t* restLength, std::int32_t time,
                                           TAPlayer* player, TActionDetectorDef** detector) {
  if (detector != nullptr) {
    *detector = nullptr;
  }
  try {
    if (rest == nullptr || restLength == nullptr || *rest == nullptr || *restLength <= 0) {
      return nullptr;
    }
    std::span<const std::uint8_t> bytes(*rest, static_cast<std::size_t>(*restLength));
    const CutAction cut = cutAction(bytes, time, lib().actions);
    // Only players handed out by this library reach here.
    auto action =
        TAction::createAction(time, std::string_view(reinterpret_cast<const char*>(cut.bytes.data()), cut.bytes.size()),
                              static_cast<TPlayer*>(player));
    action->actionDetector = const_cast<TactionDetector*>(cut.detector);
    if (detector != nullptr) {
      *detector = action->actionDetector;
    }
    *rest = bytes.data();
    *restLength = static_cast<std::int32_t>(bytes.size());
    return action.release();
  } catch (const std::exception& e) {
    linked_log(e.what());
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
