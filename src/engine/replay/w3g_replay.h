// One loaded replay: builds the data model from a replay file and answers
// the replay interfaces.
#ifndef TESSA_ENGINE_W3G_REPLAY_H
#define TESSA_ENGINE_W3G_REPLAY_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/actions/w3g_action.h"
#include "engine/actions/w3g_raw_id_map.h"
#include "engine/interface/tessacore.h"
#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_events.h"
#include "engine/replay/w3g_mmd.h"
#include "engine/replay/w3g_model.h"
#include "foundation/byte_reader.h"

namespace tessa::engine {

class TactionDetectorList;
class TSwearingList;
namespace kb {
class TItemDetectorListHandler;
}

/// One time slot of the command stream.
struct TTimeINC {
  std::int32_t orig_time = 0;  // game time at the slot's start plus the paused time
  std::int32_t time = 0;       // game time at the slot's start
  std::int32_t inc = 0;        // the slot's time increment
  std::int32_t shift = 0;
  bool pause = false;  // a pause was in effect
  // The players who acted in the slot, one entry per action, as a range of
  // the replay's owner ids (see TReplay::ownerText).
  std::uint32_t ownerBegin = 0;
  std::uint32_t ownerCount = 0;
};

/// What a load takes from the library's settings.
struct ReplayOptions {
  std::string replayPath;  // folder searched (with sub-folders) first; empty: none
  std::string w3xPath;     // game folder
  bool interactive = false;
  bool debug = false;       // write the inflated data to <name>.replay.dump
  bool calcTiming = false;  // log step timings
  std::int32_t orangeAfk = 0;
  std::int32_t redAfk = 0;
  TactionDetectorList* actionDefinitions = nullptr;   // told the game version
  const TSwearingList* swearing = nullptr;            // keywords scored in chat
  kb::TItemDetectorListHandler* itemLists = nullptr;  // picks the map's object list; none: an empty list
};

/// A replay file is read whole; anything larger is refused.
inline constexpr std::uintmax_t kMaxReplayFileSize = std::uintmax_t{256} * 1024 * 1024;

/// Bounds of the time-slot room reserved before the command-block walk: a
/// minute of game at least; at most some 15 MB, over an hour of the shortest
/// slots real games use.
inline constexpr std::size_t kMinTimeSlotReservation = 4096;
inline constexpr std::size_t kMaxTimeSlotReservation = std::size_t{1} << 19;
/// Time slots to reserve for a walk over `bytes` of command blocks of a game
/// of `gameLength` ms (header), within the bounds above and never more than
/// the bytes can hold.
[[nodiscard]] std::size_t timeSlotReservation(std::size_t bytes, std::uint32_t gameLength) noexcept;

/// Where a replay file named `filename` is found: under `replayPath` and its
/// sub-folders first (when set), else the name as given (no other folder is
/// searched). A name without a file part throws ReplayError (W3G_E_OPEN) at
/// once.
[[nodiscard]] std::string findReplayFile(const std::string& filename, const std::string& replayPath);

/// File size in KiB rounded to the nearest integer, halves to even.
[[nodiscard]] std::int32_t sizeInKiB(std::uintmax_t bytes) noexcept;

/// The player-number rule of DotA's statistics: numbers of 7 and above
/// lose one, so the map's 1..5 and 7..11 become slot positions 1..10.
void FixPlayerId(std::int32_t& number) noexcept;
/// The same on a decimal text; false (text unchanged) for any other text.
bool FixPlayerId(std::string& text);
/// True when the inflated data carries DotA's statistics stream (map data
/// actions of its "dr.x" game cache with DotA's "Data" keys), whatever the
/// map is called.
[[nodiscard]] bool hasDotaStatisticsStream(std::span<const std::uint8_t> data);

class TReplay final : public TDataReplayDef {
 public:
  /// Builds a replay from a file. Expected anomalies (a bad header, a damaged
  /// block) become log lines; errors that end the load throw ReplayError.
  static std::unique_ptr<TReplay> load(const std::string& filename, const ReplayOptions& options);
  /// An empty replay of game version `majorVersion` for decoding actions
  /// handed in live.
  static std::unique_ptr<TReplay> createMinimalist(std::uint8_t majorVersion, const std::string& mapName,
                                                   const ReplayOptions& options);

  TReplay(const TReplay&) = delete;
  TReplay& operator=(const TReplay&) = delete;
  /// Releases the replay; the registry of action results is cleared last.
  virtual ~TReplay();

  [[nodiscard]] TGame& game() noexcept { return game_; }
  [[nodiscard]] const TGame& game() const noexcept { return game_; }
  [[nodiscard]] TplayerList& players() noexcept { return players_; }
  [[nodiscard]] const std::string& longFilename() const noexcept { return longFilename_; }
  [[nodiscard]] bool mapNotFound() const noexcept { return mapNotFound_; }
  /// Size of the inflated stream the load walked (it is released after).
  [[nodiscard]] std::size_t inflatedSize() const noexcept { return inflatedSize_; }
  [[nodiscard]] std::uint32_t damagedBlocks() const noexcept { return damagedBlocks_; }
  /// Player blocks whose last bytes were zero padding rather than actions.
  [[nodiscard]] std::uint32_t paddedBlocks() const noexcept { return paddedBlocks_; }
  [[nodiscard]] TActionlist& actions() noexcept { return ListAction_; }
  [[nodiscard]] TChatList& chats() noexcept { return Listchat_; }
  [[nodiscard]] TEventList& events() noexcept { return events_; }
  [[nodiscard]] const std::vector<TTimeINC>& timeIncList() const noexcept { return TimeIncList_; }
  /// The object list of the replay's map (the library's current list).
  [[nodiscard]] kb::TItemDetectorList& itemDetectorList() noexcept { return *items_; }
  /// In-game object ids -> the result of the action that first named them.
  [[nodiscard]] const TObjectIdList& itemIdList() const noexcept { return ItemIDList_; }
  /// Every learned skill of every player, in time order (owned by the players).
  [[nodiscard]] const std::vector<kb::TActionResult*>& globalSkillList() const noexcept { return GlobalSkillList_; }
  [[nodiscard]] const ReplayOptions& options() const noexcept { return options_; }
  /// The names of the players who acted in a slot, one per action, run
  /// together.
  [[nodiscard]] std::string ownerText(const TTimeINC& slot);
  /// The player whose pause is in effect, or none.
  [[nodiscard]] TPlayer* pausingPlayer() const noexcept { return pause_; }
  [[nodiscard]] std::int32_t pausedTime() const noexcept { return pausedTime_; }
  /// What the map reported through W3MMD messages (empty for most replays).
  [[nodiscard]] const MmdStats& mmd() const noexcept { return mmd_.stats(); }
  /// The replay's player in the slot the map numbers `pid` (the MMD
  /// players' numbers, as the load found them), or none.
  [[nodiscard]] const TPlayer* mmdPlayer(std::int32_t pid) const noexcept {
    const std::vector<MmdPlayer>& list = mmd_.stats().players;
    for (std::size_t i = 0; i < list.size() && i < mmdPlayers_.size(); ++i) {
      if (list[i].pid == pid) {
        return mmdPlayers_[i];
      }
    }
    return nullptr;
  }

  /// A pause action of `player`: starts a pause unless one is in effect.
  void beginPause(TPlayer& player, std::int32_t time);
  /// A resume action of `player`: ends the pause in effect, if any.
  void endPause(TPlayer& player, std::int32_t time);
  /// Which of several action versions (candidates, the likeliest first) the
  /// command blocks from the reader's position are cut with: the one that
  /// alone cuts a player block exactly, or 0 when no block tells them apart.
  /// One candidate is returned as it is. Reads a copy of the reader.
  [[nodiscard]] std::int32_t probeActionVersion(ByteReader stream, const std::vector<std::int32_t>& candidates) const;
  /// Walks the command blocks from the reader's position (exposed for tests).
  void parseblocks(ByteReader& stream);
  /// Decodes the command data of one time slot: every player's actions are
  /// cut, filtered, counted and (unless the replay is live) kept. Throws
  /// ActionRangeError when the data cannot be cut.
  void parseaction(std::span<const std::uint8_t> data, std::int32_t time);

  // TAReplay
  W3gStatus W3G_CALL _getOrangeAfk(std::int32_t* value) override;
  W3gStatus W3G_CALL _getRedAfk(std::int32_t* value) override;
  W3gStatus W3G_CALL _getTimeIncList(void** value) override;
  W3gStatus W3G_CALL _getDebug(std::int32_t* value) override;
  W3gStatus W3G_CALL _getInteractive(std::int32_t* value) override;
  W3gStatus W3G_CALL _getPlayerList(TAPlayerList** value) override;
  W3gStatus W3G_CALL _getGame(TAGame** value) override;
  W3gStatus W3G_CALL _getActionList(TAActionList** value) override;
  W3gStatus W3G_CALL _getChatList(TAChatList** value) override;
  W3gStatus W3G_CALL _getEvents(TAEventList** value) override;
  W3gStatus W3G_CALL _getXMLReportbasicInfo(std::int32_t basicInfo, std::int32_t chatlog, char* buffer,
                                            std::int32_t* length) override;
  // TDataReplayDef
  const char* W3G_CALL ConvertXMLGameSummary() override;
  tessa::TSimpleXML* W3G_CALL generateXMLReport(std::int32_t basicInfo, std::int32_t chatlog) override;
  W3gStatus W3G_CALL writeTimeSyncFile(const char* filename) override;
  W3gStatus W3G_CALL getTRGame(TRGame* game) override;
  W3gStatus W3G_CALL getTRPlayer(std::int32_t pos, TRPlayer* player) override;

 private:
  explicit TReplay(const ReplayOptions& options);
  void build(const std::string& filename);
  void warn(std::string_view text) const;
  void writeDump(const ByteBuffer& stream) const;
  // Later stages of a load, walked over the inflated stream.
  void loadplayer(ByteReader& stream);
  void loadgame(ByteReader& stream);
  void applySettings(const std::string& settings);
  /// The players' part of the platform data of games from 1.32 on.
  void readPlatformPlayers(std::span<const std::uint8_t> body);
  void readPlatformPlayer(std::span<const std::uint8_t> message);
  void loadSlots(ByteReader& stream);
  /// Cuts the actions with the definitions of `version` and names the game
  /// version by it; `known` false when the version is only the likeliest.
  void useActionVersion(std::int32_t version, bool known);
  void selectItemList();
  void handlingActionResult();
  void handleTimeSlot(ByteReader& stream, std::int32_t& clock);
  void handleChat(ByteReader& stream, std::int32_t clock, std::string& chatMode);
  void handleLeave(ByteReader& stream, std::int32_t clock);
  void parseactions(ByteReader& stream, std::size_t length, std::int32_t time);
  void countActivity(TAction& action, std::span<const std::uint8_t> bytes, std::int32_t time, TPlayer& player);
  void filterAction(std::int32_t time, TAction& action);
  void filterOrder(std::int32_t time, TAction& action, TPlayer& player, std::uint8_t id);
  void filterItemOrder(std::int32_t time, TAction& action, TPlayer& player, std::uint8_t id,
                       const kb::TItemDetector& order);
  void filterSubgroup(std::int32_t time, TAction& action, TPlayer& player);
  void filterTransfer(std::int32_t time, TAction& action, TPlayer& player);
  void filterTriggerChat(std::int32_t time, TAction& action, TPlayer& player);
  /// A game cache entry of the W3MMD file (the action's bytes).
  void filterMmdEntry(std::int32_t time, std::string_view bytes, const TPlayer& player);
  /// Logs the MMD messages not understood and finds the players the map
  /// numbers.
  void finishMmd();
  void filterDotaData(std::int32_t time, TAction& action);
  void filterDotaDataKey(std::int32_t time, const std::string& key, std::int32_t value, const std::string& valueText);
  void reportKill(std::int32_t time, std::int32_t victimNumber, std::int32_t killerNumber);
  void reportStructure(std::int32_t time, std::int32_t killerNumber, char allianceDigit, const std::string& what);
  void handleCKData(std::int32_t time, const std::string& key, std::int32_t playerNumber);
  /// A surrender vote of `player` (chat "FF" or trigger chat "-FF").
  void voteSurrender(TPlayer& player, std::int32_t time);
  /// The knowledge-base entry of a type or order id (its raw dword),
  /// remembered for the replay (asked on most actions).
  kb::TItemDetector* typeEntry(std::uint32_t raw) {
    if (kb::TItemDetector* const* known = typeCache_.find(raw)) {
      return *known;
    }
    return lookUpType(raw);
  }
  /// typeEntry for an id not asked for before.
  kb::TItemDetector* lookUpType(std::uint32_t raw);
  void addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::string_view colour, std::string text);
  /// The event "Mode : " + the DotA mode, for `player` or none.
  void reportMode(std::int32_t time, TPlayer* player);
  void computeApm();
  void finishWalk();

  ReplayOptions options_;
  TGame game_;
  TplayerList players_;
  std::string longFilename_;
  std::string tmpXmlReport_;
  std::string gameSummary_;
  bool mapNotFound_ = false;
  std::int32_t leavingOrder_ = 0;
  bool isLadder_ = false;
  TActionlist ListAction_;
  TChatList Listchat_;
  TEventList events_;
  std::vector<TTimeINC> TimeIncList_;
  TPlayer* pause_ = nullptr;
  std::int32_t pausedTime_ = 0;
  std::int32_t pauseStartedAt_ = 0;            // game time of the running pause's start
  bool minimalist_ = false;                    // live decoding: actions are not kept
  std::vector<TEventContainer*> leaveEvents_;  // the leave and disconnect events (owned by events_)
  std::vector<std::uint8_t> ownerIds_;         // acting player of every action, slot after slot
  ByteBuffer stream_;                          // the inflated data; kept actions refer into it
  std::size_t inflatedSize_ = 0;
  kb::TItemDetectorList ownItems_;          // used when no handler is given
  kb::TItemDetectorList* items_ = nullptr;  // the handler's list, or ownItems_
  TObjectIdList ItemIDList_;
  std::unique_ptr<kb::THeroDetectorList> heroDetectorList_;
  std::vector<kb::TActionResult*> GlobalSkillList_;
  struct Seen {};
  RawIdMap<kb::TItemDetector*> typeCache_;  // raw type id -> entry
  RawIdMap<Seen> seenObjects_;              // objects of subgroups seen
  RawIdMap<Seen> itemObjects_;              // objects known as items (dropped or given)
  std::uint32_t damagedBlocks_ = 0;
  std::uint32_t paddedBlocks_ = 0;
  MmdDecoder mmd_;
  std::vector<const TPlayer*> mmdPlayers_;  // per MMD player, in their order; not owned
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_REPLAY_H
