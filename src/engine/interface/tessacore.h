// tessacore: the public interface of the replay engine.
//
// This is the only header a caller of libtessacore needs. It declares the
// W3g* exports (C linkage, resolved by name at run time), the flat records
// they fill and the abstract object interfaces they hand out.
//
// Ground rules at this boundary
// -----------------------------
// * No C++ exception ever crosses it. Exports report failure through their
//   return value; object-interface operations return a W3gStatus (0 on
//   success, W3G_E_UNEXPECTED_INTERFACE when an error escaped) and deliver
//   their value through a trailing output argument, which is left untouched
//   on failure.
// * The library keeps at most one current replay. Everything reached from it
//   (game, players, events, actions, texts inside records) is owned by the
//   replay and becomes invalid when it is closed or another one is loaded.
// * Texts handed in are NUL-terminated byte strings; the library copies them.
// * Texts handed out point into library-owned memory unless an operation says
//   the caller owns them. Where the caller owns a text it was allocated with
//   std::malloc and must be released with std::free.
// * Exports must be called from one thread (or be serialised by the caller).
#ifndef TESSACORE_H
#define TESSACORE_H

#include <cstdint>

#if defined(_WIN32)
#define W3G_CALL __stdcall
#if defined(TESSACORE_BUILDING)
#define W3G_API __declspec(dllexport)
#else
#define W3G_API __declspec(dllimport)
#endif
#else
#define W3G_CALL
#define W3G_API __attribute__((visibility("default")))
#endif

// --------------------------------------------------------------------------
// Status codes
// --------------------------------------------------------------------------
using W3gStatus = std::int32_t;

inline constexpr W3gStatus W3G_OK = 0;
/// A query was made while no replay is current.
inline constexpr W3gStatus W3G_E_NO_REPLAY = -1;
/// The replay file could not be found or opened.
inline constexpr W3gStatus W3G_E_OPEN = -2;
/// A header value is out of range (length or header size of 2^31 or more).
inline constexpr W3gStatus W3G_E_RANGE = -3;
/// The header declares no data block.
inline constexpr W3gStatus W3G_E_OVERFLOW = -4;
/// The file ends inside a block header, or reading it failed.
inline constexpr W3gStatus W3G_E_READ = -5;
/// The replay's data exceed the engine's safety limits.
inline constexpr W3gStatus W3G_E_LIMIT = -6;
/// The library could not start (its action definition file is unreadable).
inline constexpr W3gStatus W3G_E_NOT_STARTED = -7;
/// Malformed replay data that cannot be read.
inline constexpr W3gStatus W3G_E_FORMAT = -8;
/// Any other error that ended the operation.
inline constexpr W3gStatus W3G_E_UNEXPECTED = -9;
/// An object-interface operation let an error escape.
inline constexpr W3gStatus W3G_E_UNEXPECTED_INTERFACE = static_cast<W3gStatus>(0x8000FFFFu);

// --------------------------------------------------------------------------
// Flat records. Text fields point to NUL-terminated strings owned by the
// current replay (valid while it stays loaded and unchanged).
// --------------------------------------------------------------------------
extern "C" {

struct TRHeader {
  const char* intro;          // 28-byte signature text
  std::uint32_t header_size;  // offset of the first data block
  std::uint32_t c_size;       // size of the compressed file
  std::uint32_t header_v;     // header version, 0 or 1
  std::uint32_t u_size;       // size of the inflated data
  std::uint32_t blocks;       // number of compressed blocks
  std::uint16_t minor_v;
  std::uint16_t major_v;  // patch version of the recording game
  std::uint16_t build_v;
  std::uint16_t flags;
  std::uint32_t length;  // game length in milliseconds
  std::uint32_t checksum;
  const char* ident;  // product tag in file order, "WAR3" for version 0
};

struct TRGame {
  const char* name;
  TRHeader header;
  const char* speed;
  const char* visibility;
  const char* observers;
  const char* host;
  const char* map;
  const char* Gametype;
  std::int32_t isTeamsTogether;
  std::int32_t isLockTeams;
  std::int32_t isFullSharedUnitControl;
  std::int32_t isRandomHero;
  std::int32_t isRandomRaces;
  std::int32_t isGamePrivate;
  std::int32_t isGoldHack;
  std::int32_t isLag;
  std::int32_t isAnomaly;
  std::int32_t isDota;
  std::int32_t isDotaStat;
  std::int32_t PlayerCount;
  std::uint8_t SlotRecord;
  std::int32_t HumanPlayerCount;
  std::uint8_t StartSpots;
  std::uint32_t seed;
  const char* select_mode;
  std::uint8_t saver_id;
  const char* saver_name;
  const char* dotaGameMode;
  std::uint8_t dotaWinnerTeam;
  std::int32_t timeLength;
  std::int32_t timeLength2;
  const char* replayName;
  const char* replayDate;
  std::int32_t replaySize;  // KiB, rounded half to even
  const char* Anomaly;
  std::int32_t nbFFSent;
  std::int32_t nbFFScourge;
  std::int32_t FirstInc;
  std::int32_t nbInc;
};

struct TRPlayer {
  const char* FName;
  std::uint16_t PlayerId;
  std::uint16_t BanlistPlayerId;
  std::uint16_t BanlistSwappedId;
  std::uint8_t Fcolor;
  std::uint8_t Team;
  std::uint8_t Slot_status;
  const char* Race;
  std::uint8_t Computer;
  const char* AIStrength;
  const char* handicap;
  std::int32_t LeavingOrder;
  std::int32_t LeavingTime;
  std::uint32_t LeavingReason;
  const char* StrLeavingReason;
  std::uint32_t LeavingResult;
  std::uint32_t Runtime;
  std::int32_t Actions;
  std::int32_t APM;
  std::int32_t correctedAPM;
  std::int32_t CorrectedAPMtime;
  std::int32_t AfkDuration1;
  std::int32_t AfkDuration2;
  std::int32_t AfkTime1;
  std::int32_t AfkTime2;
  std::int32_t SumAFkDuration;
  std::int32_t kills;
  std::int32_t deaths;
  std::int32_t creepKills;
  std::int32_t denies;
  std::int32_t didFF;
  std::int32_t didLag;
  std::int32_t swearingScore;
};

struct TRHeroInfo {
  const char* heroName;
  const char* heroProperNames;
  const char* heroIcon;
};

/// One entry of an object list, as a caller hands it to
/// TItemDetectorListDef::setItemByID. The texts are copied; a null text
/// counts as empty.
struct TRItemDetector {
  const char* id;  // object id, the entry's key (letter case does not count)
  // 0 unknown, 1 hero, 2 stat, 3 skill, 4 ultimate, 5 item, 6 unit,
  // 7 structure, 8 upgrade, 9 order
  std::int32_t itemType;
  const char* name;
  const char* properNames;
  const char* art;        // icon path inside the game archives
  const char* cost;
  const char* relatedTo;  // ids of related entries separated by ","
  const char* comment;
};

struct TRSkillInfo {
  std::int32_t time;
  std::int32_t skillLevel;
  const char* skillName;
  const char* relatedHero;
  std::int32_t relatedHeroLevel;
  const char* skillIcon;  // not filled by the library
};

}  // extern "C"

// --------------------------------------------------------------------------
// Object interfaces. Operation order is the vtable slot order and is part of
// the binary interface: new operations are only ever appended.
//
// Texts delivered as `char**` (TAGame, TAPlayer) are new copies owned by the
// caller (release with std::free). Texts delivered as `const char**` point
// into the object and stay owned by it.
// --------------------------------------------------------------------------
namespace tessa {
class TSimpleXML;  // the XML tree of the shared foundation
}  // namespace tessa
class TAPlayer;
class TAGame;
class TAPlayerList;
class TAAction;
class TAActionList;
class TAChatList;
class TAEvent;
class TAEventList;
class TAItemDetector;

class TAReplay {
 public:
  virtual W3gStatus W3G_CALL _getOrangeAfk(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getRedAfk(std::int32_t* value) = 0;
  /// Always delivers none.
  virtual W3gStatus W3G_CALL _getTimeIncList(void** value) = 0;
  virtual W3gStatus W3G_CALL _getDebug(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getInteractive(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getPlayerList(TAPlayerList** value) = 0;
  virtual W3gStatus W3G_CALL _getGame(TAGame** value) = 0;
  virtual W3gStatus W3G_CALL _getActionList(TAActionList** value) = 0;
  /// Always delivers none.
  virtual W3gStatus W3G_CALL _getChatList(TAChatList** value) = 0;
  virtual W3gStatus W3G_CALL _getEvents(TAEventList** value) = 0;
  /// Two-call protocol of W3gGetXML: with no buffer, builds the report and
  /// delivers its length; with a buffer of length + 1 bytes, copies it.
  virtual W3gStatus W3G_CALL _getXMLReportbasicInfo(std::int32_t basicInfo, std::int32_t chatlog, char* buffer,
                                                    std::int32_t* length) = 0;

 protected:
  ~TAReplay() = default;
};

/// The replay object as W3gGetDataReplay hands it out.
class TDataReplayDef : public TAReplay {
 public:
  /// The DotA game summary as markup; the text stays owned by the replay.
  virtual const char* W3G_CALL ConvertXMLGameSummary() = 0;
  /// A new report tree; the caller owns it (release with delete, same allocator).
  virtual tessa::TSimpleXML* W3G_CALL generateXMLReport(std::int32_t basicInfo, std::int32_t chatlog) = 0;
  virtual W3gStatus W3G_CALL writeTimeSyncFile(const char* filename) = 0;
  virtual W3gStatus W3G_CALL getTRGame(TRGame* game) = 0;
  /// Does nothing; player records come from W3gGetPlayerInfo.
  virtual W3gStatus W3G_CALL getTRPlayer(std::int32_t pos, TRPlayer* player) = 0;

 protected:
  ~TDataReplayDef() = default;
};

class TAGame {
 public:
  virtual W3gStatus W3G_CALL _getName(char** value) = 0;
  virtual W3gStatus W3G_CALL _getHeader(TRHeader* value) = 0;
  virtual W3gStatus W3G_CALL _getSpeed(char** value) = 0;
  virtual W3gStatus W3G_CALL _getVisibility(char** value) = 0;
  virtual W3gStatus W3G_CALL _getObservers(char** value) = 0;
  virtual W3gStatus W3G_CALL _getHost(char** value) = 0;
  virtual W3gStatus W3G_CALL _getMap(char** value) = 0;
  virtual W3gStatus W3G_CALL _getGametype(char** value) = 0;
  virtual W3gStatus W3G_CALL _getMapChecksum(std::uint32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsTeamsTogether(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsLockTeams(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsFullSharedUnitControl(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsRandomHero(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsRandomRaces(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsGamePrivate(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsGoldHack(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsLag(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsAnomaly(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsDota(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _GetIsDotaStat(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getPlayerCount(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSlotRecord(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getHumanPlayerCount(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getStartSpots(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSeed(std::uint32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSelect_mode(char** value) = 0;
  virtual W3gStatus W3G_CALL _getSaver_id(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSaver_name(char** value) = 0;
  virtual W3gStatus W3G_CALL _getDotaGameMode(char** value) = 0;
  virtual W3gStatus W3G_CALL _getDotaWinnerTeam(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getTimeLength(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getTimeLength2(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getReplayName(char** value) = 0;
  virtual W3gStatus W3G_CALL _getReplayDate(char** value) = 0;
  virtual W3gStatus W3G_CALL _getReplaySize(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAnomaly(char** value) = 0;
  virtual W3gStatus W3G_CALL _getNbFFSent(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getNbFFScourge(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getFirstInc(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getNbInc(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSwearingScore(std::int32_t* value) = 0;

 protected:
  ~TAGame() = default;
};

class TAPlayer {
 public:
  virtual W3gStatus W3G_CALL _getName(char** value) = 0;
  virtual W3gStatus W3G_CALL _getPlayerId(std::uint16_t* value) = 0;
  virtual W3gStatus W3G_CALL _getBanlistPlayerId(std::uint16_t* value) = 0;
  /// Fails with W3G_E_UNEXPECTED_INTERFACE when the id is outside 0..65535.
  virtual W3gStatus W3G_CALL _getBanlistSwappedId(std::uint16_t* value) = 0;
  virtual W3gStatus W3G_CALL _getColor(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getTeam(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSlot_status(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getRace(char** value) = 0;
  virtual W3gStatus W3G_CALL _getComputer(std::uint8_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAIStrength(char** value) = 0;
  virtual W3gStatus W3G_CALL _gethandicap(char** value) = 0;
  virtual W3gStatus W3G_CALL _getLeavingOrder(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getLeavingTime(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getLeavingReason(std::uint32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getStrLeavingReason(char** value) = 0;
  virtual W3gStatus W3G_CALL _getStrLeavingColor(char** value) = 0;
  virtual W3gStatus W3G_CALL _getLeavingResult(std::uint32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getRuntime(std::uint32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getActions(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAPM(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getCorrectedAPM(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getCorrectedAPMtime(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAfkDuration1(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAfkDuration2(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAfkTime1(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getAfkTime2(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSumAFkDuration(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getKills(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getDeaths(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getCreepKills(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getDenies(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getDidFF(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getDidLag(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSwearingScore(std::int32_t* value) = 0;
  // Filling a live replay's players (W3gCreateMinimalistReplay): the caller
  // knows the lobby, the engine only sees action blocks. These deliver no
  // value; a missing name is a failure.
  /// Stores the player's name (copied).
  virtual W3gStatus W3G_CALL _setName(const char* name) = 0;
  /// Takes the player's lobby slot: its 1-based slot position, team and
  /// colour, and marks the entry as a player of the game, so that the
  /// events of its actions are kept.
  virtual W3gStatus W3G_CALL _setSlot(std::uint16_t banlistPlayerId, std::uint8_t team, std::uint8_t color) = 0;

 protected:
  ~TAPlayer() = default;
};

class TAPlayerList {
 public:
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  /// The player at `pos` (0-based); an entry that does not exist yet is
  /// created empty, so the count may grow. A replay's list is indexed by
  /// player id, so this is also how a live replay's caller finds the entry
  /// of a lobby player. Fails for a negative `pos` or one of 512 or more.
  virtual W3gStatus W3G_CALL getPlayer(std::int32_t pos, TAPlayer** value) = 0;

 protected:
  ~TAPlayerList() = default;
};

class TAAction {
 public:
  virtual W3gStatus W3G_CALL _getActionDef(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getIsChat(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getMode(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getPlayer(TAPlayer** value) = 0;
  virtual W3gStatus W3G_CALL _getTime(std::int32_t* value) = 0;
  /// Releases an action the caller owns (one returned by W3gGetActionDef).
  /// Actions that belong to a replay must not be released.
  virtual void W3G_CALL release() = 0;

 protected:
  ~TAAction() = default;
};

class TAActionList {
 public:
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  /// None when `pos` is outside 0..count-1.
  virtual W3gStatus W3G_CALL getAction(std::int32_t pos, TAAction** value) = 0;

 protected:
  ~TAActionList() = default;
};

class TAChatList {
 public:
  virtual W3gStatus W3G_CALL getList(void** value) = 0;
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL getChat(std::int32_t pos, TAAction** value) = 0;

 protected:
  ~TAChatList() = default;
};

/// One event of a replay (a pause, a kill, an item given away...). What a
/// caller shows of an event of a live replay is all here: the player, the
/// type, the colour and the text.
class TAEvent {
 public:
  virtual W3gStatus W3G_CALL _getEventText(const char** value) = 0;
  /// The acting player; none for events of the whole game (a winner, the
  /// state of a base). _getPlayerId of the player gives its in-game id.
  virtual W3gStatus W3G_CALL _getPlayer(TAPlayer** value) = 0;
  /// The colour to show the event in, 0x00BBGGRR.
  virtual W3gStatus W3G_CALL _getPrimaryColor(std::uint32_t* value) = 0;
  /// Game time in ms.
  virtual W3gStatus W3G_CALL _getTime(std::int32_t* value) = 0;
  /// 1 general, 2 map trigger message, 3 minimap signal, 4 disconnect,
  /// 5 leave, 6 idle, 7 item sold, 8 item attacked, 9 item given or dropped,
  /// 10 kill.
  virtual W3gStatus W3G_CALL _getEventType(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getX(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getY(const char** value) = 0;

 protected:
  ~TAEvent() = default;
};

/// A replay's events in the order they arose; a live replay only appends,
/// so a caller takes the events from the count it had before.
class TAEventList {
 public:
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  /// Fails when `pos` is outside 0..count-1.
  virtual W3gStatus W3G_CALL getEvent(std::int32_t pos, TAEvent** value) = 0;

 protected:
  ~TAEventList() = default;
};

class TAItemDetector {
 public:
  virtual W3gStatus W3G_CALL _getId(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getName(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getProperNames(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getArt(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getItemType(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getNotSaved(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getUberTip(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getCost(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getMaxOrders(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getComment(const char** value) = 0;

 protected:
  ~TAItemDetector() = default;
};

class TAActionResult {
 public:
  virtual W3gStatus W3G_CALL _getLevel(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSkillLevel(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getTime(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getSMessage(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getItemID(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getHeroIdent(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getPosInList(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getIsDuplicate(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _getPlayer(TAPlayer** value) = 0;
  virtual W3gStatus W3G_CALL _getRecordId(TAItemDetector** value) = 0;

 protected:
  ~TAActionResult() = default;
};

class TASwearing {
 public:
  virtual W3gStatus W3G_CALL _getText(const char** value) = 0;
  virtual W3gStatus W3G_CALL _getValue(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL _setText(const char* value) = 0;
  virtual W3gStatus W3G_CALL _setValue(std::int32_t value) = 0;

 protected:
  ~TASwearing() = default;
};

class TASwearingList {
 public:
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL getItem(std::int32_t pos, TASwearing** value) = 0;
  /// Appends a new entry with its own copy of the text; duplicates are kept.
  virtual W3gStatus W3G_CALL addItem(const char* text, std::int32_t score) = 0;
  virtual W3gStatus W3G_CALL clear() = 0;

 protected:
  ~TASwearingList() = default;
};

/// Receives text lines (for example the split points listed after reading
/// the action definition file).
class TALineSink {
 public:
  virtual void W3G_CALL addLine(const char* line) = 0;

 protected:
  ~TALineSink() = default;
};

/// One action definition ("action detector"): the layout of the actions
/// that begin with one id byte, as read from the definition file.
class TActionDetectorDef {
 public:
  /// A new tree, the element "ActionDetector" with the definition's fields;
  /// the caller owns it (release with delete, same allocator).
  virtual W3gStatus W3G_CALL toXML(tessa::TSimpleXML** value) = 0;
  /// A new definition with the same number, APM marker, size, description,
  /// format letters and format descriptions (the display mask is not
  /// copied); the caller owns it and releases it with release().
  virtual W3gStatus W3G_CALL copyImpl(TActionDetectorDef** value) = 0;
  /// "APM+" (counts as a player action), "APM-" (never counts), "APM?"
  /// (undecided, counts for nothing).
  virtual W3gStatus W3G_CALL GetAPM(const char** value) = 0;
  /// "$" and the id as two upper-case hexadecimal digits, e.g. "$1A".
  virtual W3gStatus W3G_CALL GetAction(const char** value) = 0;
  /// "NA" (no size), "var" (variable) or the size in bytes, padded with
  /// blanks to 4 characters.
  virtual W3gStatus W3G_CALL GetSize(const char** value) = 0;
  /// The description padded with blanks to 60 characters.
  virtual W3gStatus W3G_CALL getDesc(const char** value) = 0;
  /// The display mask padded with blanks to 10 characters.
  virtual W3gStatus W3G_CALL getDisplay(const char** value) = 0;
  /// The format letters padded with blanks to 10 characters: b byte, w word,
  /// d dword, f float, 2-9 that many bytes, n zero-terminated text, r the
  /// letters after it repeat to the end of the action.
  virtual W3gStatus W3G_CALL getFormat(const char** value) = 0;
  /// Releases a definition the caller owns (one made by copyImpl).
  /// Definitions that belong to the library's list must not be released.
  virtual void W3G_CALL release() = 0;

 protected:
  ~TActionDetectorDef() = default;
};

/// The library's action definition table (W3gGetActionDetectorList). It
/// holds the definitions per range of game versions; texts delivered by its
/// definitions point into them and stay valid until the next call of the
/// same operation on the same definition.
class TActionDetectorListDef {
 public:
  /// Selects the definitions for a replay of major version v (pass v * 10);
  /// a version above every split point selects the last one.
  virtual W3gStatus W3G_CALL setVersion(std::int32_t version) = 0;
  /// Slots of the selected definitions (highest action id + 1).
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  /// The definition of an action id in the selected version, or none.
  virtual W3gStatus W3G_CALL getCorrespondingActionDetector(std::uint8_t action, TActionDetectorDef** value) = 0;
  /// Places a new definition (no format letters yet) under a version
  /// condition: `op` is "<", "<=", ">", ">=" or "*" (every version).
  virtual W3gStatus W3G_CALL instanciateAction(std::int32_t version, const char* op, std::int32_t apm,
                                               std::int32_t size, const char* desc, std::uint8_t number) = 0;
  /// Appends one format letter (`format`, a single character) and its
  /// description to the definitions of `number` under a version condition.
  virtual W3gStatus W3G_CALL updateFormat(std::int32_t version, const char* op, const char* formatDesc,
                                          const char* format, std::uint8_t number) = 0;
  /// Reads a definition file into the table; `memo` may be null. A file that
  /// cannot be read gives a failure status and leaves the table unchanged.
  virtual W3gStatus W3G_CALL parseW3g_actionsTextFile(const char* filename, TALineSink* memo) = 0;
  /// A new XML tree of the table; the caller owns it.
  virtual W3gStatus W3G_CALL toXMl(tessa::TSimpleXML** value) = 0;

 protected:
  ~TActionDetectorListDef() = default;
};

/// The library's item-list handler (W3gGetItemDetectorListHandler).
class TItemDetectorListHandlerDef {
 public:
  virtual W3gStatus W3G_CALL setMap(const char* mapname, const char* mapcrc, std::int32_t interactive,
                                    const char* w3xLocation) = 0;
  virtual W3gStatus W3G_CALL setAskNewc3gCallBack(void(W3G_CALL* callback)(const char* mapName)) = 0;
  virtual W3gStatus W3G_CALL reScanFolder() = 0;
  /// Points the handler at an item-list folder and rescans it.
  virtual W3gStatus W3G_CALL SetC3gFolder(const char* path) = 0;
  virtual W3gStatus W3G_CALL getDataList(void** value) = 0;

 protected:
  ~TItemDetectorListHandlerDef() = default;
};

/// A knowledge base of game objects (W3gCreateItemDetectorList). Entries
/// delivered stay owned by the list until it releases or replaces them.
class TItemDetectorListDef {
 public:
  virtual W3gStatus W3G_CALL count(std::int32_t* value) = 0;
  virtual W3gStatus W3G_CALL getItem(std::int32_t pos, TAItemDetector** value) = 0;
  /// Reads an item-list file: its header when `bLoadHeader` is not 0, its
  /// entries when `bLoadUnits` is not 0. The entries held before are
  /// released in either case. A map's file is read after the "ladder.xml"
  /// beside it (whose entries come first and are never written back); a
  /// missing file or one of another format leaves no entries of its own.
  virtual W3gStatus W3G_CALL LoadXMLFile(const char* filename, std::int32_t bLoadHeader, std::int32_t bLoadUnits) = 0;
  /// The list as an item-list document, without the entries read from
  /// "ladder.xml"; a new text the caller owns (release with std::free).
  virtual W3gStatus W3G_CALL writeXML(char** value) = 0;
  /// Writes that document to a file (lines end with CR LF).
  virtual W3gStatus W3G_CALL writeXMLFile(const char* filename) = 0;
  /// Adds an entry, or replaces the one held under the same id; `value`
  /// (may be null) receives the entry now held. An empty id is refused.
  virtual W3gStatus W3G_CALL setItemByID(const TRItemDetector* item, TAItemDetector** value) = 0;
  /// The entry of `id`, or none; the list is unchanged.
  virtual W3gStatus W3G_CALL getItemByID(const char* id, TAItemDetector** value) = 0;
  /// A header field by the name of its element in the file: "SvnID",
  /// "MapName", "MapVersion", "MapCrc", "MapImgName", "MaxLevelSkill",
  /// "MaxLevelUltimate", "MaxLevelStats", "MaxLevelHero", "UseCustomUnits"
  /// ("0" or "-1"), or "AltMapNameList" (the alternative map file names
  /// separated by "|", which no file name holds). A new text the caller
  /// owns (release with std::free); another name is refused.
  virtual W3gStatus W3G_CALL getHeaderField(const char* element, char** value) = 0;
  /// Sets a header field named as for getHeaderField; "UseCustomUnits" takes
  /// "0", "-1", "True", "False" or another whole number (not 0 is true).
  virtual W3gStatus W3G_CALL setHeaderField(const char* element, const char* value) = 0;

 protected:
  ~TItemDetectorListDef() = default;
};

/// The library's image pool (W3gGetImagePoolHandler).
class TImagePoolHandlerDef {
 public:
  virtual W3gStatus W3G_CALL setImgPath(const char* imgPath) = 0;
  virtual W3gStatus W3G_CALL setW3xPath(const char* w3path) = 0;

 protected:
  ~TImagePoolHandlerDef() = default;

 public:
  /// A picture handed to a caller: `width` x `height` pixels, rows top-down,
  /// three bytes per pixel (red, green, blue), no padding between rows.
  /// `pixels` is null for an empty picture; otherwise it was allocated with
  /// std::malloc and the caller owns it (release it with std::free).
  struct TPicture {
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* pixels;
  };
  /// Looks for the picture of an art name in the image folder, then in the
  /// current map archive, then in the game's archives; `value` receives 1 and
  /// `picture` the picture when found, else 0 and an empty picture.
  virtual W3gStatus W3G_CALL loadDAOPicture(const char* /*id*/, TPicture* /*picture*/, std::int32_t* /*value*/) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  /// As loadDAOPicture, scaled to 19 x 19 pixels when `doResize` is not 0;
  /// a picture found nowhere is logged.
  virtual W3gStatus W3G_CALL loadPicture(const char* /*id*/, TPicture* /*picture*/, std::int32_t /*doResize*/,
                                         std::int32_t* /*value*/) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  /// The current map's minimap; `value` receives 1 on success, else 0.
  virtual W3gStatus W3G_CALL loadMiniMap(TPicture* picture, std::int32_t* value) {
    if (picture == nullptr || value == nullptr) {
      return W3G_E_UNEXPECTED_INTERFACE;
    }
    *picture = TPicture{0, 0, nullptr};
    *value = 0;
    return W3G_OK;
  }
  /// Makes `map` (its file name counts) the current map archive; `value`
  /// receives the map file's size in bytes (low 32 bits), 0 when no map file
  /// was found, -1 when the pool has no map support.
  virtual W3gStatus W3G_CALL SetMap(const char* /*map*/, std::int32_t* /*value*/) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  /// Writes the picture of an art name as a PNG file into the image folder
  /// (art name with ".png" in place of its last four characters).
  virtual W3gStatus W3G_CALL WriteImage(const char* /*art*/) { return W3G_E_UNEXPECTED_INTERFACE; }
  /// The file names of the game's opened archives, in search order, each
  /// ended by CR LF; the text stays owned by the pool until the next call.
  virtual W3gStatus W3G_CALL getMpqList(const char** /*value*/) { return W3G_E_UNEXPECTED_INTERFACE; }
};

// --------------------------------------------------------------------------
// Exports
// --------------------------------------------------------------------------
extern "C" {

W3G_API void W3G_CALL W3gSetPaths(const char* replaypath, const char* w3xpath, const char* exePath);
/// Idle thresholds in ms for later loads: a gap between two counted actions
/// longer than `red` raises a red idle event, one longer than `orange` an
/// orange one. A threshold of 0 or below (the default) leaves that mark off;
/// the gaps are still measured.
W3G_API void W3G_CALL W3gSetAfk(std::int32_t red, std::int32_t orange);
/// Releases the current replay and loads a new one. Returns W3G_OK, or a
/// negative status when the load ended with an error; the error's text is
/// then in the log (W3gGetLog) and no replay is current. A file whose header
/// is not a replay header still loads (an empty game) with a log line.
W3G_API W3gStatus W3G_CALL W3gLoadReplay(const char* filename, std::uint8_t debug, std::uint8_t interactive);
W3G_API void W3G_CALL W3gCloseReplay();
W3G_API W3gStatus W3G_CALL W3gGetReplayGameInfo(TRGame* game);
W3G_API W3gStatus W3G_CALL W3gGetNbPlayer(std::int32_t* count);
W3G_API W3gStatus W3G_CALL W3gGetPlayerInfo(std::int32_t pos, TRPlayer* player);
/// Returns -1 when no replay is loaded or `pos` names no player.
W3G_API std::int32_t W3G_CALL W3gGetNBHero(std::int32_t pos);
/// Returns W3G_OK, or -1 when no replay is loaded or an index is out of range.
W3G_API W3gStatus W3G_CALL W3gGetHero(TRHeroInfo* hero, std::int32_t pos, std::int32_t nb);
W3G_API std::int32_t W3G_CALL W3gGetNBSkill(std::int32_t pos);
W3G_API W3gStatus W3G_CALL W3gGetSkill(TRSkillInfo* skill, std::int32_t pos, std::int32_t nb);
/// Two-call protocol: with a null buffer builds the report and returns its
/// length; with a buffer of length + 1 bytes copies it (NUL included).
W3G_API std::int32_t W3G_CALL W3gGetXML(std::int32_t basicInfo, std::int32_t chatlog, char* buffer);
/// Both texts stay owned by the library until the next call of the same export.
W3G_API const char* W3G_CALL W3gGetVersion();
W3G_API const char* W3G_CALL W3gGetSVNRevision();
W3G_API TDataReplayDef* W3G_CALL W3gGetDataReplay();
W3G_API W3gStatus W3G_CALL W3gGetIReplay(TAReplay** replay);
W3G_API TActionDetectorListDef* W3G_CALL W3gGetActionDetectorList();
W3G_API TImagePoolHandlerDef* W3G_CALL W3gGetImagePoolHandler();
W3G_API TItemDetectorListHandlerDef* W3G_CALL W3gGetItemDetectorListHandler();
/// A new empty list owned by the caller; release it with W3gFreeItemDetectorList.
W3G_API TItemDetectorListDef* W3G_CALL W3gCreateItemDetectorList();
W3G_API void W3G_CALL W3gFreeItemDetectorList(TItemDetectorListDef** list);
/// The log collected since the last call (lines end with CR LF); empties it.
W3G_API const char* W3G_CALL W3gGetLog();
/// One "name:value" line (CR LF) per status entry.
W3G_API const char* W3G_CALL W3gGetStatus();
W3G_API void W3G_CALL W3gSetCalcTiming(std::uint8_t on);
W3G_API void W3G_CALL W3gExtractIcons(const char* imgpath);
W3G_API void W3G_CALL W3gCreateMinimalistReplay(std::uint8_t major_v, const char* mapName);
W3G_API void W3G_CALL W3gParseaction(const std::uint8_t* data, std::int32_t data_length, std::int32_t time);
W3G_API void W3G_CALL W3gClearSwearList();
W3G_API void W3G_CALL W3gAddSwearKeyword(const char* keyword, std::int32_t score);
/// Cuts the next action off the front of a player's action bytes: `*rest`
/// and `*restLength` are advanced past it. Returns a new action the caller
/// owns (release with TAAction::release) or null when nothing could be cut;
/// `detector` receives the definition used, or null.
W3G_API TAAction* W3G_CALL W3gGetActionDef(const std::uint8_t** rest, std::int32_t* restLength, std::int32_t time,
                                           TAPlayer* player, TActionDetectorDef** detector);

}  // extern "C"

#endif  // TESSACORE_H
