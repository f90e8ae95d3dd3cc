#include "engine/replay/w3g_replay.h"
#include "engine/replay/w3g_version.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/interface/w3g_interface_support.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace fs = std::filesystem;

namespace {

bool isRegularFile(const std::string& name) {
  std::error_code ec;
  return fs::is_regular_file(name, ec);
}

// The file's modification time as local date and time text.
std::string fileDateText(const std::string& name) {
  std::error_code ec;
  const auto written = fs::last_write_time(name, ec);
  if (ec) {
    return {};
  }
  const auto systemTime = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(systemTime));
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &seconds) != 0) {
    return {};
  }
#else
  if (localtime_r(&seconds, &local) == nullptr) {
    return {};
  }
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    return {};
  }
  return text;
}

// The whole replay file; a missing file, a folder or an oversized file ends
// the load.
ByteBuffer readReplayFile(const std::string& name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(name, ec);
  std::ifstream file;
  if (!ec && isRegularFile(name)) {
    file.open(name, std::ios::binary);
  }
  if (!file.is_open()) {
    throw ReplayError(W3G_E_OPEN, "Cannot open file \"" + name + "\". No such file or directory");
  }
  if (size > kMaxReplayFileSize) {
    throw ReplayError(W3G_E_LIMIT,
                      "The file \"" + name + "\" is too large to be a replay (" + std::to_string(size) + " bytes)");
  }
  ByteBuffer bytes(static_cast<std::size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

}  // namespace

std::string findReplayFile(const std::string& filename, const std::string& replayPath) {
  const std::string name(fileNamePart(filename));
  // An empty name matches no file; searching for it would only walk folders.
  if (name.empty()) {
    throw ReplayError(W3G_E_OPEN, filename.empty()
                                      ? std::string("Cannot open a replay: the file name is empty")
                                      : "Cannot open file \"" + filename + "\": it names a folder, not a file");
  }
  // Only the replay folder is searched with its sub-folders. Elsewhere the
  // name is taken as given: searching below the name's own folder (the
  // current folder for a bare name) could pick another game of that name.
  if (!replayPath.empty()) {
    std::string found = FindFilename(name, replayPath);
    if (isRegularFile(found)) {
      return found;
    }
  }
  return nativePath(filename);
}

std::string TReplay::ownerText(const TTimeINC& slot) {
  std::string text;
  const std::size_t end = std::min<std::size_t>(ownerIds_.size(), std::size_t{slot.ownerBegin} + slot.ownerCount);
  for (std::size_t i = slot.ownerBegin; i < end; ++i) {
    text += players_.getItem(ownerIds_[i]).getName();
  }
  return text;
}

std::int32_t sizeInKiB(std::uintmax_t bytes) noexcept {
  const std::uintmax_t whole = bytes / 1024;
  const std::uintmax_t rest = bytes % 1024;
  std::uintmax_t rounded = whole;
  if (rest > 512 || (rest == 512 && (whole % 2) == 1)) {
    ++rounded;
  }
  return static_cast<std::int32_t>(std::min<std::uintmax_t>(rounded, 0x7FFFFFFF));
}

TReplay::TReplay(const ReplayOptions& options)
    : options_(options),
      items_(options.itemLists != nullptr ? &options.itemLists->itemDetectorList() : &ownItems_),
      heroDetectorList_(std::make_unique<kb::THeroDetectorList>(*items_)) {}

namespace {

// A timing line while a replay is released: nothing may escape a destructor.
void timedRelease(std::string_view step) noexcept {
  try {
    calcTimings(step);
  } catch (...) {
    // Timing lines are diagnostics only.
  }
}

}  // namespace

TReplay::~TReplay() {
  // Released part by part, each step timed when timing is on; what refers to
  // another part goes before it (the chat list into the actions, actions and
  // results to their players).
  timedRelease("before destroying replay");
  Listchat_.clear();
  timedRelease("listchat.free");
  ListAction_.clear();
  timedRelease("listactions.free");
  std::vector<kb::TActionResult*>().swap(GlobalSkillList_);
  timedRelease("GlobalSkillList.free");
  heroDetectorList_.reset();
  timedRelease("heroDetectorList.free");
  ItemIDList_.clear();
  timedRelease("ItemIDList.free");
  // The game holds only texts and small tables; it goes with the replay.
  timedRelease("Game.free");
  pause_ = nullptr;
  players_.clear();
  timedRelease("players.free");
  std::vector<TTimeINC>().swap(TimeIncList_);
  std::vector<std::uint8_t>().swap(ownerIds_);
  timedRelease("TimeIncList.free");
  std::vector<TEventContainer*>().swap(leaveEvents_);
  events_.clear();
  timedRelease("events.free");
  try {
    // Every result has been released with its holder by now; the registry
    // forgets their slots and reports how many it visited.
    kb::actionResultList().releaseAll();
  } catch (...) {
    // Only its log line can fail.
  }
  timedRelease("clearActionResultList");
}

std::unique_ptr<TReplay> TReplay::load(const std::string& filename, const ReplayOptions& options) {
  std::unique_ptr<TReplay> replay(new TReplay(options));
  replay->build(filename);
  return replay;
}

std::unique_ptr<TReplay> TReplay::createMinimalist(std::uint8_t majorVersion, const std::string& mapName,
                                                   const ReplayOptions& options) {
  std::unique_ptr<TReplay> replay(new TReplay(options));
  replay->game_.header.major_v = majorVersion;
  replay->game_.map = mapName;
  replay->minimalist_ = true;
  replay->useActionVersion(static_cast<std::int32_t>(majorVersion) * 10, true);
  if (options.itemLists != nullptr) {
    (void)options.itemLists->setMap(mapName.c_str(), "", 0, options.w3xPath.c_str());
  }
  return replay;
}

void TReplay::warn(std::string_view text) const {
  // No message boxes from the library on this platform: interactive loads
  // report through the log as well.
  linked_log(loadResString(std::string(text)));
}

void TReplay::writeDump(const ByteBuffer& stream) const {
  const std::string dumpName = game_.replayName + ".replay.dump";
  std::ofstream dump(dumpName, std::ios::binary | std::ios::trunc);
  if (!dump) {
    linked_log("Cannot write " + dumpName);
    return;
  }
  dump.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
}

void TReplay::build(const std::string& filename) {
  game_.replayName = filename;
  enableTimings(options_.calcTiming);
  resetTimings();
  leavingOrder_ = 0;

  longFilename_ = findReplayFile(filename, options_.replayPath);
  game_.replayDate = fileDateText(longFilename_);

  const ByteBuffer fileBytes = readReplayFile(longFilename_);
  game_.replaySize = sizeInKiB(fileBytes.size());
  // A GRBN file carries a classic replay, read from here on like any other.
  const std::span<const std::uint8_t> file = classicReplayOf(fileBytes);
  calcTimings("TFileStream.Create()");
  calcTimings("TActionList.create(players)");

  game_.header = parseHeader(file);
  game_.timeLength = static_cast<std::int32_t>(game_.header.length);
  game_.timeLength2 = game_.timeLength;

  if (!game_.IsReplayOk()) {
    linked_log("The file loaded has not a correct replay header.");
    calcTimings("after replaystream.free");
    return;
  }
  // Most headers name one layout for the actions; where they name more, the
  // command blocks choose once the game description has been read.
  const std::vector<std::int32_t> candidates = actionVersionCandidates(game_.header);
  useActionVersion(candidates.front(), candidates.size() == 1);
  calcTimings("After ParseHeader");

  ExpandResult expanded;
  try {
    expanded = expandReplay(file, game_.header,
                            [this](std::uint32_t, std::string_view) { warn("Warning replay is not complete"); });
  } catch (...) {
    calcTimings("after replaystream.free");
    throw;
  }
  if (options_.debug) {
    writeDump(expanded.stream);
  }
  inflatedSize_ = expanded.stream.size();
  damagedBlocks_ = expanded.damagedBlocks;
  calcTimings("After ExpandReplay");

  // Kept with the replay: its actions refer to their bytes in it.
  stream_ = std::move(expanded.stream);
  try {
    // The first four bytes of the inflated data are not read.
    ByteReader stream(stream_, 4);
    loadplayer(stream);
    calcTimings("After LoadPlayer");
    loadgame(stream);
    calcTimings("After LoadGame");
    if (candidates.size() > 1) {
      // Nothing telling the layouts apart keeps the likeliest, unnamed.
      const std::int32_t chosen = probeActionVersion(stream, candidates);
      useActionVersion(chosen != 0 ? chosen : candidates.front(), chosen != 0);
    }
    selectItemList();
    calcTimings("After setMap");
    parseblocks(stream);
    calcTimings("After ParseBlocks");
    handlingActionResult();
    calcTimings("After HandlingActionResult");
  } catch (...) {
    calcTimings("after replaystream.free");
    throw;
  }
  calcTimings("after replaystream.free");
}

void TReplay::useActionVersion(std::int32_t version, bool known) {
  game_.actionVersion = version;
  if (options_.actionDefinitions != nullptr) {
    options_.actionDefinitions->selectVersion(version);
  }
  game_.versionText = gameVersionText(game_.header, known ? version : 0);
}

void TReplay::selectItemList() {
  mapNotFound_ = false;
  if (options_.itemLists == nullptr) {
    return;
  }
  try {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08X", game_.mapChecksumValue());
    // The handler takes only the file-name part of the path the replay gives.
    if (options_.itemLists->setMap(game_.map.c_str(), checksum, options_.interactive ? 1 : 0,
                                   options_.w3xPath.c_str()) != W3G_OK) {
      mapNotFound_ = true;
    }
  } catch (...) {
    mapNotFound_ = true;
  }
}

// ---- TAReplay ------------------------------------------------------------------

W3gStatus W3G_CALL TReplay::_getOrangeAfk(std::int32_t* v) { return deliver(v, options_.orangeAfk); }
W3gStatus W3G_CALL TReplay::_getRedAfk(std::int32_t* v) { return deliver(v, options_.redAfk); }
W3gStatus W3G_CALL TReplay::_getTimeIncList(void** v) { return deliver(v, nullptr); }
W3gStatus W3G_CALL TReplay::_getDebug(std::int32_t* v) { return deliver(v, options_.debug); }
W3gStatus W3G_CALL TReplay::_getInteractive(std::int32_t* v) { return deliver(v, options_.interactive); }
W3gStatus W3G_CALL TReplay::_getPlayerList(TAPlayerList** v) {
  return deliver(v, static_cast<TAPlayerList*>(&players_));
}
W3gStatus W3G_CALL TReplay::_getGame(TAGame** v) { return deliver(v, static_cast<TAGame*>(&game_)); }
W3gStatus W3G_CALL TReplay::_getActionList(TAActionList** v) {
  return deliver(v, static_cast<TAActionList*>(&ListAction_));
}
W3gStatus W3G_CALL TReplay::_getChatList(TAChatList** v) { return deliver(v, nullptr); }
W3gStatus W3G_CALL TReplay::_getEvents(TAEventList** v) { return deliver(v, static_cast<TAEventList*>(&events_)); }

// The report members (the XML report, the time-synchronisation list, the
// game summary and the flat game record) are in w3g_report.cpp.

W3gStatus W3G_CALL TReplay::getTRPlayer(std::int32_t /*pos*/, TRPlayer* /*player*/) { return W3G_OK; }

}  // namespace tessa::engine
