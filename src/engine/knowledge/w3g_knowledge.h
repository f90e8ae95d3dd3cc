// The knowledge base of game objects: typed entries (heroes, skills, items,
// units, orders...) looked up by their object ids, the list that holds them
// for the map being analysed, and the action results that record what each
// player touched.
//
// Ids come from replays, so every lookup accepts any byte string: short,
// empty or unprintable ids are answered, never trusted.
#ifndef TESSA_ENGINE_W3G_KNOWLEDGE_H
#define TESSA_ENGINE_W3G_KNOWLEDGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/actions/w3g_raw_id_map.h"

namespace tessa {
class TSimpleXML;
}  // namespace tessa

namespace tessa::engine {
class TPlayer;
}  // namespace tessa::engine

namespace tessa::engine::kb {

// ---- object types --------------------------------------------------------------

inline constexpr std::int32_t kTypeUnknown = 0;
inline constexpr std::int32_t kTypeHero = 1;
inline constexpr std::int32_t kTypeStat = 2;
inline constexpr std::int32_t kTypeSkill = 3;
inline constexpr std::int32_t kTypeUltimate = 4;
inline constexpr std::int32_t kTypeItem = 5;
inline constexpr std::int32_t kTypeUnit = 6;
inline constexpr std::int32_t kTypeStructure = 7;
inline constexpr std::int32_t kTypeUpgrade = 8;
inline constexpr std::int32_t kTypeOrder = 9;

/// The type's text ("HERO", "SKILL", ...); "UNKNOWN" outside 1..9.
[[nodiscard]] std::string GgetItemType(std::int32_t type);
/// The type number of an exact (case-sensitive) type text; 0 for any other text.
[[nodiscard]] std::int32_t GgetItemType_2(std::string_view text);

/// Order ids arrive as the bytes 00 0D x y; they are kept as "$" followed by
/// x and y in upper-case hexadecimal. Any other id is returned unchanged.
[[nodiscard]] std::string rewriteOrderId(std::string_view id);
/// True for an id that reads as a printable four-character code.
[[nodiscard]] bool isPrintableId(std::string_view id) noexcept;
/// An id shown by its bytes: "0x" and eight upper-case hexadecimal digits.
[[nodiscard]] std::string numericIdText(std::string_view id);
/// Lower-case copy (ASCII letters only), the key of case-insensitive lookups.
[[nodiscard]] std::string lowerId(std::string_view id);
/// Case-insensitive equality of ASCII texts.
[[nodiscard]] bool sameText(std::string_view a, std::string_view b) noexcept;

// ---- entry ----------------------------------------------------------------------

class TItemDetector final : public TAItemDetector {
 public:
  /// An entry of type 0 with empty texts (init).
  explicit TItemDetector(std::string_view id = {});
  TItemDetector(std::string_view id, std::int32_t type);
  TItemDetector(const TItemDetector&) = delete;
  TItemDetector& operator=(const TItemDetector&) = delete;
  virtual ~TItemDetector() = default;

  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateRaw(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateHero(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateStat(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateSkill(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateUltimate(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateItem(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateStructure(std::string_view id);
  [[nodiscard]] static std::unique_ptr<TItemDetector> CreateUnknown(std::string_view id);

  std::string Id;
  std::string Name;
  std::string ProperNames;
  std::string art;
  std::int32_t itemType = kTypeUnknown;
  bool notSaved = false;
  std::string uberTip;
  std::string cost;
  std::int32_t maxOrders = 0;
  std::string comment;
  std::vector<std::string> RelatedTo;

  /// Resets the entry to `id`, type 0, empty texts and relations.
  void init(std::string_view id);
  [[nodiscard]] const std::string& getIconID() const noexcept { return art; }
  [[nodiscard]] const std::string& getRelatedIconID() const noexcept { return art; }
  [[nodiscard]] std::string getItemTypeAsString() const { return GgetItemType(itemType); }
  [[nodiscard]] bool isHero() const noexcept { return itemType == kTypeHero; }
  [[nodiscard]] bool isStat() const noexcept { return itemType == kTypeStat; }
  [[nodiscard]] bool isSkill() const noexcept { return itemType == kTypeSkill; }
  [[nodiscard]] bool isUltimate() const noexcept { return itemType == kTypeUltimate; }
  [[nodiscard]] bool isItem() const noexcept { return itemType == kTypeItem; }
  /// True when `id` is among the related ids (ignoring case).
  [[nodiscard]] bool isRelatedTo(std::string_view id) const noexcept;

  W3gStatus W3G_CALL _getId(const char** value) override;
  W3gStatus W3G_CALL _getName(const char** value) override;
  W3gStatus W3G_CALL _getProperNames(const char** value) override;
  W3gStatus W3G_CALL _getArt(const char** value) override;
  W3gStatus W3G_CALL _getItemType(std::int32_t* value) override;
  W3gStatus W3G_CALL _getNotSaved(std::int32_t* value) override;
  W3gStatus W3G_CALL _getUberTip(const char** value) override;
  W3gStatus W3G_CALL _getCost(const char** value) override;
  W3gStatus W3G_CALL _getMaxOrders(std::int32_t* value) override;
  W3gStatus W3G_CALL _getComment(const char** value) override;
};

struct TMaxLevelInfo {
  std::int32_t Hero = 10;
  std::int32_t Skill = 3;
  std::int32_t Ultimate = 1;
  std::int32_t Stats = 0;
};

/// id -> entry pairs, in list order (SearchItemBeingRelated).
using TRelatedEntries = std::vector<std::pair<std::string, TItemDetector*>>;

// ---- the list -------------------------------------------------------------------

class TItemDetectorList final : public TItemDetectorListDef {
 public:
  TItemDetectorList() = default;
  TItemDetectorList(const TItemDetectorList&) = delete;
  TItemDetectorList& operator=(const TItemDetectorList&) = delete;
  virtual ~TItemDetectorList() = default;

  bool bCustomUnits = false;
  std::string commonMapName;
  std::vector<std::string> idNameList;
  std::string imgMapName;
  std::string maxLevelHero = "10";
  std::string maxLevelSkill = "3";
  std::string maxLevelStats = "0";
  std::string maxLevelUltimate = "1";
  std::string svnID;
  std::string version;
  std::string defaultName;
  std::string mapCrc;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// The entry at `index`; std::out_of_range outside the list.
  [[nodiscard]] TItemDetector& getItem(std::size_t index) const;
  /// Puts `entry` at `index` (the previous entry is released) under its id.
  void setItem(std::size_t index, std::unique_ptr<TItemDetector> entry);
  /// The entry of `id` (ignoring case) or nullptr; the list is unchanged.
  [[nodiscard]] TItemDetector* getItemByID(std::string_view id) const;
  /// Adds `entry` under `id`, or replaces (and releases) the entry held
  /// under it. Returns the entry now held.
  TItemDetector& setItemByID(std::string_view id, std::unique_ptr<TItemDetector> entry);
  /// Releases every entry.
  void clearItems() noexcept;

  /// The entry of `id`; an unknown id of four bytes or more is added as an
  /// entry of type 0 named after it. Ids of three bytes or fewer give nullptr.
  TItemDetector* getItemRecord(std::string_view id);
  /// The entry's type, 0 when unknown. An empty id is std::out_of_range.
  [[nodiscard]] std::int32_t getItemType(std::string_view id) const;
  /// The entry's name; else the id when printable, else "0x" + eight hex
  /// digits. An empty id is std::out_of_range. Never adds an entry.
  [[nodiscard]] std::string getItemName(std::string_view id) const;
  /// The related ids of the entry, or nullptr.
  [[nodiscard]] const std::vector<std::string>* getItemRelated(std::string_view id) const;
  /// Every entry that lists `id` among its related ids, in list order.
  [[nodiscard]] TRelatedEntries SearchItemBeingRelated(std::string_view id) const;
  [[nodiscard]] TMaxLevelInfo getMaxLevelInfo() const;
  /// Hands every entry's name with the entry to `add`, in list order.
  template <typename Add>
  void AssignToListBox(Add&& add) const {
    for (const auto& entry : entries_) {
      add(entry->Name, entry.get());
    }
  }

  // Item-list files (w3g_item_lists.cpp).

  /// Reads a list file into the list; see the file unit for the rules.
  void LoadXMLFile(const std::string& filename, bool bLoadHeader, bool bLoadUnits);
  /// The list as an item-list document.
  void writeXML(std::string& text) const;
  void writeXMLFile(const std::string& filename) const;

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getItem(std::int32_t pos, TAItemDetector** value) override;
  // The rest of the interface is with the file operations (w3g_item_lists.cpp).
  W3gStatus W3G_CALL LoadXMLFile(const char* filename, std::int32_t bLoadHeader, std::int32_t bLoadUnits) override;
  W3gStatus W3G_CALL writeXML(char** value) override;
  W3gStatus W3G_CALL writeXMLFile(const char* filename) override;
  W3gStatus W3G_CALL setItemByID(const TRItemDetector* item, TAItemDetector** value) override;
  W3gStatus W3G_CALL getItemByID(const char* id, TAItemDetector** value) override;
  W3gStatus W3G_CALL getHeaderField(const char* element, char** value) override;
  W3gStatus W3G_CALL setHeaderField(const char* element, const char* value) override;
  /// Header fields by element name (see getHeaderField); nothing for an
  /// unknown name.
  [[nodiscard]] std::optional<std::string> headerField(std::string_view element) const;
  /// False (nothing changed) for an unknown name; a "UseCustomUnits" value
  /// that is not a boolean text is std::runtime_error.
  bool assignHeaderField(std::string_view element, std::string_view value);

 private:
  void reindex();
  // Entries in insertion order, and lower-case id -> position.
  std::vector<std::unique_ptr<TItemDetector>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// ---- action results -------------------------------------------------------------

class TActionResult;

/// Every action result alive, by slot; a released result empties its slot.
/// The results themselves belong to their players' lists.
class TActionResultList {
 public:
  std::int32_t registerResult(TActionResult* result);
  void unregisterResult(std::int32_t pos, const TActionResult* result) noexcept;
  [[nodiscard]] std::size_t slotCount() const noexcept { return slots_.size(); }
  [[nodiscard]] std::size_t liveCount() const noexcept;
  /// Forgets every slot (end of a replay); logs "Nb actionResult deleted: "
  /// with the number of slots visited and returns it.
  std::size_t releaseAll();

 private:
  std::vector<TActionResult*> slots_;
};

/// The library's registry of action results.
TActionResultList& actionResultList();

class TActionResult final : public TAActionResult {
 public:
  /// A result for the object `itemID`; the entry comes from `list`
  /// (getItemRecord, so unknown ids are added; none for short ids).
  TActionResult(std::int32_t time, std::string heroIdent, TPlayer* player, std::string itemID, TItemDetectorList& list);
  /// A result for `itemID` whose entry the caller already looked up.
  TActionResult(std::int32_t time, std::string heroIdent, TPlayer* player, std::string itemID, TItemDetector* entry);
  /// A message standing for no object.
  TActionResult(std::int32_t time, std::string sMessage, TPlayer* player);
  TActionResult(const TActionResult&) = delete;
  TActionResult& operator=(const TActionResult&) = delete;
  virtual ~TActionResult();

  std::int32_t Level = 0;
  std::int32_t SkillLevel = 0;
  std::int32_t Time = 0;
  std::string sMessage;
  std::string itemID;
  std::string heroIdent;
  std::int32_t posInList = -1;
  /// hero name -> hero entry this skill was counted for (entries not owned).
  std::vector<std::pair<std::string, TItemDetector*>> AssociatedHeroList;
  bool hasHeroList = false;
  bool isDuplicate = false;
  TPlayer* player = nullptr;
  TItemDetector* recordId = nullptr;

  /// Adds an "Item" element for the report to `parent` and returns it.
  /// `playerFirstHero` is the player's first detected hero when the player
  /// has a DotA hero name; it gives the related icon of a skill.
  TSimpleXML& AddToXMLContainer(TSimpleXML& parent, const TItemDetector* playerFirstHero = nullptr);
  [[nodiscard]] std::string getRelatedHero() const;
  void SetLevel(std::int32_t level) noexcept { Level = level; }
  [[nodiscard]] std::int32_t getLevel() const noexcept { return Level; }
  void SetSkillLevel(std::int32_t level) noexcept { SkillLevel = level; }
  [[nodiscard]] std::int32_t getSkillLevel() const noexcept { return SkillLevel; }
  [[nodiscard]] std::int32_t getTime() const noexcept { return Time; }
  [[nodiscard]] std::string ToString() const;
  [[nodiscard]] std::string getCost() const;
  [[nodiscard]] const std::string& getHeroIdent() const noexcept { return heroIdent; }
  /// The entry's icon path; a missing entry is looked up again in `list`.
  [[nodiscard]] std::string getIconID(TItemDetectorList& list);
  [[nodiscard]] std::string getName() const;
  [[nodiscard]] std::string getUser() const;
  void setDuplicate(bool duplicate) noexcept { isDuplicate = duplicate; }
  [[nodiscard]] bool isStat() const noexcept;
  [[nodiscard]] bool isUtimate() const noexcept;

  W3gStatus W3G_CALL _getLevel(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSkillLevel(std::int32_t* value) override;
  W3gStatus W3G_CALL _getTime(std::int32_t* value) override;
  W3gStatus W3G_CALL _getSMessage(const char** value) override;
  W3gStatus W3G_CALL _getItemID(const char** value) override;
  W3gStatus W3G_CALL _getHeroIdent(const char** value) override;
  W3gStatus W3G_CALL _getPosInList(std::int32_t* value) override;
  W3gStatus W3G_CALL _getIsDuplicate(std::int32_t* value) override;
  W3gStatus W3G_CALL _getPlayer(TAPlayer** value) override;
  W3gStatus W3G_CALL _getRecordId(TAItemDetector** value) override;
};

/// An icon path of the game archives as the report names it: the extension
/// replaced by ".png" and "\" turned into "/".
[[nodiscard]] std::string convertIconPath(std::string_view art);

// ---- level counters ---------------------------------------------------------------

/// Counts skill points per (player, name): starts at 1 and rises by one per
/// submission up to a maximum.
class THeroSkillLevelCounterList {
 public:
  /// Counts one more for (playerName, name) up to `max`; `maxReached` is set
  /// when the counter was already at or above `max`. Returns the count.
  std::int32_t submit(std::string_view name, std::string_view playerName, bool& maxReached, std::int32_t max);
  /// The current count, or -1 when (playerName, name) was never submitted.
  [[nodiscard]] std::int32_t getCounter(std::string_view name, std::string_view playerName) const;

 private:
  // lower-case player name + "\n" + lower-case name -> count
  std::unordered_map<std::string, std::int32_t> counters_;
};

// ---- hero detection ----------------------------------------------------------------

/// Where a player's detected heroes are kept (first = main hero). Supplied by
/// the owner of the player records.
using THeroListOf = std::function<std::vector<TItemDetector*>&(TPlayer& player)>;

/// Decides which hero each player played: from how often each player
/// selected a hero unit, then from who learned the skills of heroes left
/// over.
class THeroDetectorList {
 public:
  /// Selections of hero units at or below this count decide nothing.
  static constexpr std::int32_t kMinSelections = 10;

  explicit THeroDetectorList(TItemDetectorList& list) : list_(list) {}

  /// `player` selected the hero unit `uniqRef` of hero type `id`.
  void submitControl(std::string_view uniqRef, std::string_view id, TPlayer& player);
  /// The same with the hero type's entry already looked up.
  void submitControl(std::string_view uniqRef, TItemDetector& record, TPlayer& player);
  /// The same for a unit known by its raw object id, whose text is
  /// `uniqRef`: a game selects the same few hero units thousands of times.
  void submitControl(std::uint32_t object, std::string_view uniqRef, TItemDetector& record, TPlayer& player);
  /// `player` learned the skill `id`.
  void submitSkill(std::string_view id, TPlayer& player);
  /// True when some selected hero unit has the hero type `id` (exact case).
  [[nodiscard]] bool IsIdPresent(std::string_view id) const;
  /// Gives the heroes to the players (once, after all submissions).
  void check(const THeroListOf& heroListOf);
  /// The heroes whose skills include `skillId`, in list order. Worked out
  /// once per skill: the list does not change owners during a replay.
  const TRelatedEntries& ownersOf(std::string_view skillId);

 private:
  struct TCounter {
    std::string playerName;
    std::int32_t counter = 1;
    TPlayer* player = nullptr;
  };
  struct THeroDetector {
    std::string key;
    TItemDetector* recordID = nullptr;
    std::string uniqRef;
    std::vector<TCounter> list;
    void submit(TPlayer& player);
  };
  // Detectors in the order they were made, and lower-case key -> position.
  struct TDetectors {
    std::vector<THeroDetector> list;
    std::unordered_map<std::string, std::size_t> index;
  };
  static THeroDetector& findOrAdd(TDetectors& detectors, std::string_view key, TItemDetector* record,
                                  std::string_view uniqRef);

  TItemDetectorList& list_;
  std::unordered_map<std::string, TRelatedEntries> related_;  // skill id -> owning heroes
  TDetectors listControl_;
  TDetectors listSKill_;
  RawIdMap<std::size_t> controlByObject_;  // raw object id -> position in listControl_
};

/// Counts skill levels and hero levels over the replay's skill results, in
/// the order they were learned, and links each skill to its hero. A maximum
/// level text of the list that is not a number is std::invalid_argument.
void countLevels(const std::vector<TActionResult*>& skills, TItemDetectorList& list, THeroDetectorList& heroes,
                 const THeroListOf& heroListOf);

}  // namespace tessa::engine::kb

#endif  // TESSA_ENGINE_W3G_KNOWLEDGE_H
