// The replay data model: the game record and the players of one replay.
#ifndef TESSA_ENGINE_W3G_MODEL_H
#define TESSA_ENGINE_W3G_MODEL_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_events.h"
#include "engine/knowledge/w3g_knowledge.h"

namespace tessa::engine {

/// Player ids are bytes, and slots without a player get ids above them; no
/// replay can need more entries than this.
inline constexpr std::int32_t kMaxPlayerEntries = 512;

/// Cuts `text` at its first NUL; a cut is logged as "<cut text> contained #0 character".
void RemoveZeroChar(std::string& text);

class TGame final : public TAGame {
 public:
  TGame() = default;
  TGame(const TGame&) = delete;
  TGame& operator=(const TGame&) = delete;
  virtual ~TGame() = default;

  std::string Anomaly;
  std::int32_t FirstInc = -1;
  std::string Gametype;
  std::int32_t HumanPlayerCount = 0;
  std::int32_t PlayerCount = 0;
  std::uint8_t SlotRecord = 0;
  std::uint8_t StartSpots = 0;
  bool firstKill = false;
  THeader header;
  /// The version as players name it ("1.26", "1.32", "2.0.2"), set once the
  /// action layout is known.
  std::string versionText;
  /// The action definition version the actions were cut with.
  std::int32_t actionVersion = 0;
  std::string host;
  bool isAnomaly = false;
  bool isFullSharedUnitControl = false;
  bool isGamePrivate = false;
  bool isLockTeams = false;
  bool isRandomHero = false;
  bool isRandomRaces = false;
  bool isTeamsTogether = false;
  std::string map;
  std::array<std::uint8_t, 4> mapChecksum{};
  bool mapChecksumKnown = false;
  std::string name;
  std::string observers;
  std::uint8_t saver_id = 0;
  std::string saver_name;
  std::uint32_t seed = 0;
  std::string select_mode;
  std::string speed;
  std::string visibility;
  std::string dotaGameMode;
  std::int32_t dotaGameStart = -1;
  std::uint8_t dotaWinnerTeam = 0;
  bool isDota = true;
  bool isDotaStat = false;
  bool isDotaExtendedStat = false;
  bool isGoldHack = false;
  bool isLag = false;
  std::int32_t nbFFScourge = 0;
  std::int32_t nbFFSent = 0;
  std::int32_t nbInc = 0;
  std::string replayDate;
  std::string replayName;
  std::int32_t replaySize = 0;
  std::int32_t timeLength = 0;
  std::int32_t timeLength2 = 0;
  std::int32_t swearingScore = 0;
  /// Time-slot increments seen (as text) with how many slots had each.
  std::vector<std::pair<std::string, std::int32_t>> TimeIncStat;
  // Heroes banned by each DotA side: hero name -> knowledge-base entry (not owned).
  std::vector<std::pair<std::string, kb::TItemDetector*>> XlSentHeroes;
  std::vector<std::pair<std::string, kb::TItemDetector*>> XlScourgeHeroes;

  /// Observers sit in team 12, or in team 24 from version 1.29 on (when
  /// games grew to 24 players).
  [[nodiscard]] bool isObserverTeam(std::uint8_t team) const noexcept {
    return team == (header.major_v >= 29 ? 24 : 12);
  }
  /// Clears `dotaGameMode` when its codes contradict each other.
  void checkDotaGameMode();
  /// The plain-text game summary, lines ended by CR LF.
  [[nodiscard]] std::string ToString() const;
  /// True when the header's signature is the replay signature.
  [[nodiscard]] bool IsReplayOk() const noexcept { return isReplayHeaderOk(header); }
  /// The four checksum bytes read as one little-endian number.
  [[nodiscard]] std::uint32_t mapChecksumValue() const noexcept;
  /// Fills the flat record; its texts point into this game.
  void fillRecord(TRGame& record) const noexcept;

  // TAGame
  W3gStatus W3G_CALL _getName(char** value) override;
  W3gStatus W3G_CALL _getHeader(TRHeader* value) override;
  W3gStatus W3G_CALL _getSpeed(char** value) override;
  W3gStatus W3G_CALL _getVisibility(char** value) override;
  W3gStatus W3G_CALL _getObservers(char** value) override;
  W3gStatus W3G_CALL _getHost(char** value) override;
  W3gStatus W3G_CALL _getMap(char** value) override;
  W3gStatus W3G_CALL _getGametype(char** value) override;
  W3gStatus W3G_CALL _getMapChecksum(std::uint32_t* value) override;
  W3gStatus W3G_CALL _GetIsTeamsTogether(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsLockTeams(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsFullSharedUnitControl(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsRandomHero(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsRandomRaces(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsGamePrivate(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsGoldHack(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsLag(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsAnomaly(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsDota(std::int32_t* value) override;
  W3gStatus W3G_CALL _GetIsDotaStat(std::int32_t* value) override;
  W3gStatus W3G_CALL _getPlayerCount(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSlotRecord(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getHumanPlayerCount(std::int32_t* value) override;
  W3gStatus W3G_CALL _getStartSpots(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getSeed(std::uint32_t* value) override;
  W3gStatus W3G_CALL _getSelect_mode(char** value) override;
  W3gStatus W3G_CALL _getSaver_id(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getSaver_name(char** value) override;
  W3gStatus W3G_CALL _getDotaGameMode(char** value) override;
  W3gStatus W3G_CALL _getDotaWinnerTeam(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getTimeLength(std::int32_t* value) override;
  W3gStatus W3G_CALL _getTimeLength2(std::int32_t* value) override;
  W3gStatus W3G_CALL _getReplayName(char** value) override;
  W3gStatus W3G_CALL _getReplayDate(char** value) override;
  W3gStatus W3G_CALL _getReplaySize(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAnomaly(char** value) override;
  W3gStatus W3G_CALL _getNbFFSent(std::int32_t* value) override;
  W3gStatus W3G_CALL _getNbFFScourge(std::int32_t* value) override;
  W3gStatus W3G_CALL _getFirstInc(std::int32_t* value) override;
  W3gStatus W3G_CALL _getNbInc(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSwearingScore(std::int32_t* value) override;

 private:
  mutable std::string introText_;
};

class TAction;
class TplayerList;

/// A player's results of one kind: name -> result, in the order they arose.
using TResultList = std::vector<std::pair<std::string, std::unique_ptr<kb::TActionResult>>>;

class TPlayer final : public TAPlayer {
 public:
  explicit TPlayer(TplayerList* owner) : list_(owner) {}
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;
  virtual ~TPlayer() = default;

  bool FUndefined = true;
  std::string AIStrength;
  std::int32_t APM = 0;
  std::int32_t AfkDuration1 = 0;
  std::int32_t AfkDuration2 = 0;
  std::int32_t AfkTime1 = 0;
  std::int32_t AfkTime2 = 0;
  std::int32_t BanlistPlayerId = 0;
  std::int32_t BanlistSwappedId = -1;
  std::uint8_t Computer = 0;
  std::string FName;
  /// The name bytes as the player record holds them.
  std::string rawName;
  /// The whole account name, "#number" tag included, where the game's
  /// platform data give it (games from 1.32 on); empty otherwise.
  std::string accountName;
  std::uint8_t Fcolor = 0;
  std::uint32_t LeavingResult = 0;
  std::int32_t LeavingTime = 0;
  std::string StrLeavingReason;
  std::string StrLeavingColor;
  bool didFF = false;
  std::uint8_t Team = 0;
  std::int32_t correctedAPM = 0;
  std::int32_t creepKills = 0;
  std::int32_t deaths = 0;
  std::int32_t denies = 0;
  std::int32_t assist = 0;
  std::int32_t gold = 0;
  std::int32_t neutrals = 0;
  std::array<std::string, 6> items;
  bool didLag = false;
  std::int32_t kills = 0;
  std::int32_t Actions = 0;
  std::int32_t CorrectedAPMtime = 0;
  std::int32_t LeavingOrder = 0;
  std::uint32_t LeavingReason = 0;
  std::uint16_t PlayerId = 0;
  std::string Race;
  std::uint32_t Runtime = 0;
  std::uint8_t Slot_status = 0;
  std::int32_t SumAFkDuration = 0;
  bool continueGameA = false;
  std::int32_t continueGameATime = 0;
  std::string handicap;
  std::string dotaHero;
  std::int32_t swearingScore = 0;
  TAFKHandler afkHandler;
  bool isSelected = true;
  bool lastSelectActionWasDeselected = false;
  /// The actions counted for APM in each kApmInterval of game time from the
  /// start, as the walk counts them (the report's APM timeline).
  std::vector<std::int32_t> apmPerInterval;
  std::string lastSelectedHero;       // type id of the hero unit selected last
  std::string lastSelectedHeroIdent;  // object id of that unit
  // Raw object id of the hero unit lastSelectedHeroIdent names: players
  // select the same hero over and over, and its text is built once.
  std::uint32_t lastSelectedHeroObject = 0;

  // What the player did, in time order: name -> result (owned).
  TResultList AIDList;        // orders and abilities (left empty: see the filter)
  TResultList StructureList;  // structures built
  TResultList UpgradeList;    // upgrades researched
  TResultList itemList;       // items bought
  TResultList unitList;       // units trained
  TResultList unknownList;    // objects the knowledge base could not place
  TResultList skillList;      // skills learned, and the leave entry
  TResultList selectAction;   // selected object ids
  /// Detected heroes, main hero first (entries belong to the item list).
  std::vector<kb::TItemDetector*> heroList;
  /// Entries already in unknownList (each is reported once).
  std::unordered_set<const kb::TItemDetector*> unknownNames;
  /// NUL-terminated copies of this player's action bytes handed to callers,
  /// one per action asked about (the actions themselves stay small and need
  /// no clean-up).
  std::unordered_map<const TAction*, std::string> actionTexts;

  /// Raises the list-wide longest first-hero name to this player's.
  void CheckMaxLengthFirstHero();
  /// The leaving colour of the player in table `asIT`; stores the colour's
  /// name in StrLeavingColor and the reason text in StrLeavingReason and
  /// `reason`.
  std::uint32_t getLeavingColor(std::string& reason, std::int32_t timeLength, std::int32_t asIT);

  /// The display name: computer and empty slots get their placeholder names.
  [[nodiscard]] std::string getName() const;
  void setName(const std::string& name);
  /// getName padded with blanks to the longest name of the list.
  [[nodiscard]] std::string getLeadName() const;

  // TAPlayer
  W3gStatus W3G_CALL _getName(char** value) override;
  W3gStatus W3G_CALL _getPlayerId(std::uint16_t* value) override;
  W3gStatus W3G_CALL _getBanlistPlayerId(std::uint16_t* value) override;
  W3gStatus W3G_CALL _getBanlistSwappedId(std::uint16_t* value) override;
  W3gStatus W3G_CALL _getColor(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getTeam(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getSlot_status(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getRace(char** value) override;
  W3gStatus W3G_CALL _getComputer(std::uint8_t* value) override;
  W3gStatus W3G_CALL _getAIStrength(char** value) override;
  W3gStatus W3G_CALL _gethandicap(char** value) override;
  W3gStatus W3G_CALL _getLeavingOrder(std::int32_t* value) override;
  W3gStatus W3G_CALL _getLeavingTime(std::int32_t* value) override;
  W3gStatus W3G_CALL _getLeavingReason(std::uint32_t* value) override;
  W3gStatus W3G_CALL _getStrLeavingReason(char** value) override;
  W3gStatus W3G_CALL _getStrLeavingColor(char** value) override;
  W3gStatus W3G_CALL _getLeavingResult(std::uint32_t* value) override;
  W3gStatus W3G_CALL _getRuntime(std::uint32_t* value) override;
  W3gStatus W3G_CALL _getActions(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAPM(std::int32_t* value) override;
  W3gStatus W3G_CALL _getCorrectedAPM(std::int32_t* value) override;
  W3gStatus W3G_CALL _getCorrectedAPMtime(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAfkDuration1(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAfkDuration2(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAfkTime1(std::int32_t* value) override;
  W3gStatus W3G_CALL _getAfkTime2(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSumAFkDuration(std::int32_t* value) override;
  W3gStatus W3G_CALL _getKills(std::int32_t* value) override;
  W3gStatus W3G_CALL _getDeaths(std::int32_t* value) override;
  W3gStatus W3G_CALL _getCreepKills(std::int32_t* value) override;
  W3gStatus W3G_CALL _getDenies(std::int32_t* value) override;
  W3gStatus W3G_CALL _getDidFF(std::int32_t* value) override;
  W3gStatus W3G_CALL _getDidLag(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSwearingScore(std::int32_t* value) override;
  W3gStatus W3G_CALL _setName(const char* name) override;
  W3gStatus W3G_CALL _setSlot(std::uint16_t banlistPlayerId, std::uint8_t team, std::uint8_t color) override;

  /// Fills the flat record; its texts point into this player.
  void fillRecord(TRPlayer& record);

  /// The player's part of a log line: the name padded to the longest name
  /// plus a blank, in the player's log colour, then the column of the first
  /// hero's icon and name (both empty until the player has a hero).
  [[nodiscard]] std::string toXML() const;
  /// One row of the players table in the rich-text markup: slot number,
  /// name, first hero, swear score, lag and surrender marks (only when the
  /// game has any), leaving reason and time, the two longest idle gaps
  /// (coloured past `cAfkOrangeTime` and `cAfkRedTime`; a threshold of 0 or
  /// below is off), APM and, for DotA games with statistics, the player's
  /// figures. A player without a slot gives the column titles instead.
  /// Columns end in named alignment marks so that rows line up. Sets the
  /// leaving colour and reason as getLeavingColor does.
  [[nodiscard]] std::string toXMLComplete(const TGame& game, std::int32_t cAfkOrangeTime, std::int32_t cAfkRedTime);

 private:
  TplayerList* list_;        // the list that owns this player
  std::string displayName_;  // holder for the record's name text
};

class TplayerList final : public TAPlayerList {
 public:
  TplayerList() = default;
  TplayerList(const TplayerList&) = delete;
  TplayerList& operator=(const TplayerList&) = delete;
  virtual ~TplayerList() = default;

  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(players_.size()); }
  /// The player at `index`; the list grows and the entry is created when
  /// missing. Throws std::out_of_range for a negative index or one beyond
  /// kMaxPlayerEntries.
  TPlayer& getItem(std::int32_t index) {
    // Asked for every action block: existing entries are found here.
    if (index >= 0 && static_cast<std::size_t>(index) < players_.size() && players_[static_cast<std::size_t>(index)]) {
      return *players_[static_cast<std::size_t>(index)];
    }
    return addItem(index);
  }
  void getRplayer(std::int32_t pos, TRPlayer& record);
  /// The player's display name; "*Computer*" for a computer without one.
  [[nodiscard]] std::string getName(std::int32_t index);
  [[nodiscard]] std::size_t maxLenName() const noexcept { return maxLenName_; }
  void noteNameLength(std::size_t length) noexcept;
  [[nodiscard]] std::size_t maxLenFirstHero() const noexcept { return maxLenFirstHero_; }
  void noteFirstHeroLength(std::size_t length) noexcept { maxLenFirstHero_ = std::max(maxLenFirstHero_, length); }
  /// The existing player at `index`, or nullptr (never creates one).
  [[nodiscard]] TPlayer* find(std::int32_t index) const noexcept;
  /// The first player whose slot position (BanlistPlayerId) is `id`.
  [[nodiscard]] TPlayer* getRealBanlistItem(std::int32_t id) const noexcept;
  /// The first player whose map-reported number is `id`, or, for players
  /// without one, whose slot position is `id`.
  [[nodiscard]] TPlayer* getBanlistItem(std::int32_t id) const noexcept;
  /// Takes the entry at `pos` out of the list (later entries move down)
  /// and renumbers the slot positions above it. The player object itself
  /// stays alive with the list, because actions and results still refer
  /// to it.
  void unlink(std::int32_t pos);
  /// Releases every player (with their results); the list is then empty.
  void clear() noexcept;

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getPlayer(std::int32_t pos, TAPlayer** value) override;

 private:
  /// getItem for an entry that does not exist yet.
  TPlayer& addItem(std::int32_t index);
  std::vector<std::unique_ptr<TPlayer>> players_;
  std::vector<std::unique_ptr<TPlayer>> unlinked_;  // removed, still referred to
  std::size_t maxLenName_ = 0;
  std::size_t maxLenFirstHero_ = 0;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_MODEL_H
