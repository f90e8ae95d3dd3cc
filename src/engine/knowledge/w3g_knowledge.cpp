#include "engine/knowledge/w3g_knowledge.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "engine/interface/w3g_interface_support.h"
#include "engine/replay/w3g_model.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"

namespace tessa::engine::kb {

namespace {

constexpr std::array<std::string_view, 10> kTypeTexts = {"UNKNOWN", "HERO", "STAT",      "SKILL",   "ULTAMATE",
                                                         "ITEM",    "UNIT", "STRUCTURE", "UPGRADE", "AID"};

char lowerChar(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isIdByte(unsigned char c) noexcept { return (c >= '0' && c <= '9') || (c >= 65 && c <= 122); }

// A decimal text as a number; false for anything else.
bool toNumber(std::string_view text, std::int32_t& value) noexcept {
  std::int32_t parsed = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
  }
  const auto result = std::from_chars(first, last, parsed);
  if (first == last || result.ec != std::errc() || result.ptr != last) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

std::string GgetItemType(std::int32_t type) {
  if (type < 1 || type > 9) {
    return std::string(kTypeTexts[0]);
  }
  return std::string(kTypeTexts[static_cast<std::size_t>(type)]);
}

std::int32_t GgetItemType_2(std::string_view text) {
  for (std::size_t i = 1; i < kTypeTexts.size(); ++i) {
    if (kTypeTexts[i] == text) {
      return static_cast<std::int32_t>(i);
    }
  }
  return kTypeUnknown;
}

std::string rewriteOrderId(std::string_view id) {
  if (id.size() == 4 && id[0] == '\0' && id[1] == '\x0D') {
    std::string out = "$";
    appendHexByte(out, static_cast<std::uint8_t>(id[2]));
    appendHexByte(out, static_cast<std::uint8_t>(id[3]));
    return out;
  }
  return std::string(id);
}

bool isPrintableId(std::string_view id) noexcept {
  if (id.size() < 4) {
    return false;
  }
  const auto first = static_cast<unsigned char>(id[0]);
  if (first != '$' && !isIdByte(first)) {
    return false;
  }
  for (std::size_t i = 1; i < 4; ++i) {
    if (!isIdByte(static_cast<unsigned char>(id[i]))) {
      return false;
    }
  }
  return true;
}

std::string numericIdText(std::string_view id) {
  // Short ids are padded with zero bytes so that the text always has eight
  // digits.
  std::string out = "0x";
  for (std::size_t i = 0; i < 4; ++i) {
    appendHexByte(out, i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0U);
  }
  return out;
}

std::string lowerId(std::string_view id) {
  std::string out(id);
  std::transform(out.begin(), out.end(), out.begin(), lowerChar);
  return out;
}

bool sameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerChar(x) == lowerChar(y); });
}

std::string convertIconPath(std::string_view art) {
  std::string out(art.substr(0, art.size() >= 4 ? art.size() - 4 : 0));
  out += ".png";
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// ---- entry ----------------------------------------------------------------------

TItemDetector::TItemDetector(std::string_view id) { init(id); }

TItemDetector::TItemDetector(std::string_view id, std::int32_t type) : TItemDetector(id) { itemType = type; }

void TItemDetector::init(std::string_view id) {
  Id = std::string(id);
  itemType = kTypeUnknown;
  Name.clear();
  ProperNames.clear();
  art.clear();
  uberTip.clear();
  cost.clear();
  comment.clear();
  notSaved = false;
  maxOrders = 0;
  RelatedTo.clear();
}

std::unique_ptr<TItemDetector> TItemDetector::CreateRaw(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeUnknown);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateHero(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeHero);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateStat(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeStat);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateSkill(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeSkill);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateUltimate(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeUltimate);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateItem(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeItem);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateStructure(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeStructure);
}
std::unique_ptr<TItemDetector> TItemDetector::CreateUnknown(std::string_view id) {
  return std::make_unique<TItemDetector>(id, kTypeUnknown);
}

bool TItemDetector::isRelatedTo(std::string_view id) const noexcept {
  return std::any_of(RelatedTo.begin(), RelatedTo.end(), [id](const std::string& r) { return sameText(r, id); });
}

W3gStatus W3G_CALL TItemDetector::_getId(const char** value) { return deliverView(value, Id); }
W3gStatus W3G_CALL TItemDetector::_getName(const char** value) { return deliverView(value, Name); }
W3gStatus W3G_CALL TItemDetector::_getProperNames(const char** value) { return deliverView(value, ProperNames); }
W3gStatus W3G_CALL TItemDetector::_getArt(const char** value) { return deliverView(value, art); }
W3gStatus W3G_CALL TItemDetector::_getItemType(std::int32_t* value) { return deliver(value, itemType); }
W3gStatus W3G_CALL TItemDetector::_getNotSaved(std::int32_t* value) { return deliver(value, notSaved ? 1 : 0); }
W3gStatus W3G_CALL TItemDetector::_getUberTip(const char** value) { return deliverView(value, uberTip); }
W3gStatus W3G_CALL TItemDetector::_getCost(const char** value) { return deliverView(value, cost); }
W3gStatus W3G_CALL TItemDetector::_getMaxOrders(std::int32_t* value) { return deliver(value, maxOrders); }
W3gStatus W3G_CALL TItemDetector::_getComment(const char** value) { return deliverView(value, comment); }

// ---- the list -------------------------------------------------------------------

TItemDetector& TItemDetectorList::getItem(std::size_t index) const {
  if (index >= entries_.size()) {
    throw std::out_of_range("item detector index out of range");
  }
  return *entries_[index];
}

void TItemDetectorList::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_.try_emplace(lowerId(entries_[i]->Id), i);
  }
}

void TItemDetectorList::setItem(std::size_t index, std::unique_ptr<TItemDetector> entry) {
  if (index >= entries_.size()) {
    throw std::out_of_range("item detector index out of range");
  }
  if (!entry) {
    throw std::invalid_argument("no item detector");
  }
  if (entry.get() == entries_[index].get()) {
    (void)entry.release();  // the same entry: keep it as it is
    return;
  }
  entries_[index] = std::move(entry);
  reindex();
}

TItemDetector* TItemDetectorList::getItemByID(std::string_view id) const {
  const auto found = index_.find(lowerId(id));
  return found == index_.end() ? nullptr : entries_[found->second].get();
}

TItemDetector& TItemDetectorList::setItemByID(std::string_view id, std::unique_ptr<TItemDetector> entry) {
  if (!entry) {
    throw std::invalid_argument("no item detector");
  }
  const std::string key = lowerId(id);
  const auto found = index_.find(key);
  if (found == index_.end()) {
    entries_.push_back(std::move(entry));
    index_.emplace(key, entries_.size() - 1);
    return *entries_.back();
  }
  auto& slot = entries_[found->second];
  if (slot.get() == entry.get()) {
    (void)entry.release();  // the same entry: keep it as it is
  } else {
    slot = std::move(entry);
  }
  return *slot;
}

void TItemDetectorList::clearItems() noexcept {
  entries_.clear();
  index_.clear();
}

TItemDetector* TItemDetectorList::getItemRecord(std::string_view id) {
  if (id.size() <= 3) {
    return nullptr;
  }
  const std::string key = rewriteOrderId(id);
  if (TItemDetector* found = getItemByID(key)) {
    return found;
  }
  auto entry = TItemDetector::CreateUnknown(key);
  entry->Name = key;
  return &setItemByID(key, std::move(entry));
}

std::int32_t TItemDetectorList::getItemType(std::string_view id) const {
  if (id.empty()) {
    throw std::out_of_range("empty object id");
  }
  const TItemDetector* found = getItemByID(rewriteOrderId(id));
  return found == nullptr ? kTypeUnknown : found->itemType;
}

std::string TItemDetectorList::getItemName(std::string_view id) const {
  if (const TItemDetector* found = getItemByID(id)) {
    return found->Name;
  }
  if (id.empty()) {
    throw std::out_of_range("empty object id");
  }
  const std::string key = rewriteOrderId(id);
  if (key != id) {
    if (const TItemDetector* found = getItemByID(key)) {
      return found->Name;
    }
  }
  if (isPrintableId(key)) {
    return key;
  }
  return numericIdText(id);
}

const std::vector<std::string>* TItemDetectorList::getItemRelated(std::string_view id) const {
  const TItemDetector* found = getItemByID(id);
  return found == nullptr ? nullptr : &found->RelatedTo;
}

TRelatedEntries TItemDetectorList::SearchItemBeingRelated(std::string_view id) const {
  TRelatedEntries related;
  for (const auto& entry : entries_) {
    if (entry->isRelatedTo(id)) {
      related.emplace_back(entry->Id, entry.get());
    }
  }
  return related;
}

TMaxLevelInfo TItemDetectorList::getMaxLevelInfo() const {
  TMaxLevelInfo info;
  if (!toNumber(maxLevelHero, info.Hero)) {
    return info;
  }
  if (!toNumber(maxLevelSkill, info.Skill)) {
    return info;
  }
  if (!toNumber(maxLevelUltimate, info.Ultimate)) {
    return info;
  }
  (void)toNumber(maxLevelStats, info.Stats);
  return info;
}

W3gStatus W3G_CALL TItemDetectorList::count(std::int32_t* value) {
  return deliver(value, static_cast<std::int32_t>(entries_.size()));
}

W3gStatus W3G_CALL TItemDetectorList::getItem(std::int32_t pos, TAItemDetector** value) {
  return guarded([&] {
    if (value == nullptr || pos < 0) {
      throw std::invalid_argument("bad argument");
    }
    *value = &getItem(static_cast<std::size_t>(pos));
  });
}

// ---- action results -------------------------------------------------------------

std::int32_t TActionResultList::registerResult(TActionResult* result) {
  slots_.push_back(result);
  return static_cast<std::int32_t>(slots_.size() - 1);
}

void TActionResultList::unregisterResult(std::int32_t pos, const TActionResult* result) noexcept {
  if (pos >= 0 && static_cast<std::size_t>(pos) < slots_.size() && slots_[static_cast<std::size_t>(pos)] == result) {
    slots_[static_cast<std::size_t>(pos)] = nullptr;
  }
}

std::size_t TActionResultList::liveCount() const noexcept {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](auto* r) { return r != nullptr; }));
}

std::size_t TActionResultList::releaseAll() {
  const std::size_t visited = slots_.size();
  // The results are owned by their players' lists; detach them so that their
  // release later no longer touches this list.
  for (TActionResult* result : slots_) {
    if (result != nullptr) {
      result->posInList = -1;
    }
  }
  slots_.clear();
  linked_log("Nb actionResult deleted: " + std::to_string(visited));
  return visited;
}

TActionResultList& actionResultList() {
  static TActionResultList list;
  return list;
}

TActionResult::TActionResult(std::int32_t time, std::string heroIdentIn, TPlayer* playerIn, std::string itemIDIn,
                             TItemDetectorList& list)
    : TActionResult(time, std::move(heroIdentIn), playerIn, itemIDIn, list.getItemRecord(itemIDIn)) {}

TActionResult::TActionResult(std::int32_t time, std::string heroIdentIn, TPlayer* playerIn, std::string itemIDIn,
                             TItemDetector* entry)
    : Time(time),
      itemID(std::move(itemIDIn)),
      heroIdent(std::move(heroIdentIn)),
      hasHeroList(true),
      player(playerIn),
      recordId(entry) {
  posInList = actionResultList().registerResult(this);
}

TActionResult::TActionResult(std::int32_t time, std::string sMessageIn, TPlayer* playerIn)
    : Time(time), sMessage(std::move(sMessageIn)), player(playerIn) {
  posInList = actionResultList().registerResult(this);
}

TActionResult::~TActionResult() { actionResultList().unregisterResult(posInList, this); }

std::string TActionResult::getRelatedHero() const {
  std::string out;
  for (const auto& [name, entry] : AssociatedHeroList) {
    out += name;
    out += ' ';
  }
  return out;
}

std::string TActionResult::ToString() const {
  return "player: " + getUser() + " itemID:" + itemID + " sMessage:" + sMessage;
}

std::string TActionResult::getCost() const { return recordId == nullptr ? std::string() : recordId->cost; }

std::string TActionResult::getIconID(TItemDetectorList& list) {
  if (!sMessage.empty()) {
    return {};
  }
  if (recordId == nullptr) {
    recordId = list.getItemRecord(itemID);
  }
  return recordId == nullptr ? std::string() : recordId->art;
}

std::string TActionResult::getName() const {
  return (recordId == nullptr || !sMessage.empty()) ? std::string() : recordId->Name;
}

std::string TActionResult::getUser() const { return player == nullptr ? std::string() : player->getName(); }

bool TActionResult::isStat() const noexcept { return recordId != nullptr && recordId->isStat(); }

bool TActionResult::isUtimate() const noexcept { return recordId != nullptr && recordId->isUltimate(); }

TSimpleXML& TActionResult::AddToXMLContainer(TSimpleXML& parent, const TItemDetector* playerFirstHero) {
  TSimpleXML& node = parent.addContainer("Item");
  if (recordId == nullptr || !sMessage.empty()) {
    return node;
  }
  const TItemDetector& entry = *recordId;
  switch (entry.itemType) {
    case kTypeUnknown:
      node.addString("Type", "UNKNOWN");
      break;
    case kTypeStat:
    case kTypeSkill:
    case kTypeUltimate: {
      node.addString("Type", "SKILL");
      node.addString("IconID", convertIconPath(entry.art));
      std::string related;
      if (!AssociatedHeroList.empty()) {
        const TItemDetector* hero = playerFirstHero;
        if (hero == nullptr || player == nullptr || player->dotaHero.empty()) {
          hero = AssociatedHeroList.front().second;
        }
        related = hero == nullptr ? std::string() : convertIconPath(hero->art);
      }
      node.addString("RelatedIconID", related);
      node.addString("Level", std::to_string(Level));
      node.addString("SkillLevel", std::to_string(SkillLevel));
      node.addString("User", getUser());
      break;
    }
    case kTypeItem:
      node.addString("Type", "ITEM");
      node.addString("IconID", convertIconPath(entry.art));
      node.addString("Cost", entry.cost);
      break;
    case kTypeUnit:
    case kTypeStructure:
    case kTypeUpgrade:
      node.addString("Type", GgetItemType(entry.itemType));
      node.addString("Cost", entry.cost);
      break;
    case kTypeOrder:
      node.addString("Type", "AID");
      break;
    default:
      break;
  }
  node.addString("Name", entry.Name);
  node.addString("Duplicate", isDuplicate ? "-1" : "0");
  node.addString("Time", TimeToStrMS(static_cast<std::uint32_t>(std::max(Time, 0))));
  return node;
}

W3gStatus W3G_CALL TActionResult::_getLevel(std::int32_t* value) { return deliver(value, Level); }
W3gStatus W3G_CALL TActionResult::_getSkillLevel(std::int32_t* value) { return deliver(value, SkillLevel); }
W3gStatus W3G_CALL TActionResult::_getTime(std::int32_t* value) { return deliver(value, Time); }
W3gStatus W3G_CALL TActionResult::_getSMessage(const char** value) { return deliverView(value, sMessage); }
W3gStatus W3G_CALL TActionResult::_getItemID(const char** value) { return deliverView(value, itemID); }
W3gStatus W3G_CALL TActionResult::_getHeroIdent(const char** value) { return deliverView(value, heroIdent); }
W3gStatus W3G_CALL TActionResult::_getPosInList(std::int32_t* value) { return deliver(value, posInList); }
W3gStatus W3G_CALL TActionResult::_getIsDuplicate(std::int32_t* value) { return deliver(value, isDuplicate ? 1 : 0); }
W3gStatus W3G_CALL TActionResult::_getPlayer(TAPlayer** value) {
  return guarded([&] {
    requireOutput(value);
    *value = player;
  });
}
W3gStatus W3G_CALL TActionResult::_getRecordId(TAItemDetector** value) {
  return guarded([&] {
    requireOutput(value);
    *value = recordId;
  });
}

// ---- level counters ---------------------------------------------------------------

namespace {
std::string counterKey(std::string_view name, std::string_view playerName) {
  return lowerId(playerName) + '\n' + lowerId(name);
}
}  // namespace

std::int32_t THeroSkillLevelCounterList::submit(std::string_view name, std::string_view playerName, bool& maxReached,
                                                std::int32_t max) {
  maxReached = false;
  auto [it, created] = counters_.try_emplace(counterKey(name, playerName), 1);
  if (!created) {
    if (it->second < max) {
      ++it->second;
    } else {
      maxReached = true;
    }
  }
  return it->second;
}

std::int32_t THeroSkillLevelCounterList::getCounter(std::string_view name, std::string_view playerName) const {
  const auto found = counters_.find(counterKey(name, playerName));
  return found == counters_.end() ? -1 : found->second;
}

// ---- hero detection ----------------------------------------------------------------

void THeroDetectorList::THeroDetector::submit(TPlayer& player) {
  // The same player object always has the same name: most submissions end
  // here without building the name.
  for (TCounter& counter : list) {
    if (counter.player == &player) {
      ++counter.counter;
      return;
    }
  }
  const std::string name = player.getName();
  for (TCounter& counter : list) {
    if (sameText(counter.playerName, name)) {
      ++counter.counter;
      return;
    }
  }
  list.push_back(TCounter{name, 1, &player});
}

THeroDetectorList::THeroDetector& THeroDetectorList::findOrAdd(TDetectors& detectors, std::string_view key,
                                                               TItemDetector* record, std::string_view uniqRef) {
  const auto [found, added] = detectors.index.try_emplace(lowerId(key), detectors.list.size());
  if (added) {
    try {
      detectors.list.push_back(THeroDetector{std::string(key), record, std::string(uniqRef), {}});
    } catch (...) {
      detectors.index.erase(found);
      throw;
    }
  }
  return detectors.list[found->second];
}

void THeroDetectorList::submitControl(std::string_view uniqRef, std::string_view id, TPlayer& player) {
  TItemDetector* record = list_.getItemRecord(id);
  if (record == nullptr) {
    return;  // not an object id
  }
  submitControl(uniqRef, *record, player);
}

void THeroDetectorList::submitControl(std::string_view uniqRef, TItemDetector& record, TPlayer& player) {
  findOrAdd(listControl_, uniqRef, &record, uniqRef).submit(player);
}

void THeroDetectorList::submitControl(std::uint32_t object, std::string_view uniqRef, TItemDetector& record,
                                      TPlayer& player) {
  if (const std::size_t* known = controlByObject_.find(object)) {
    listControl_.list[*known].submit(player);
    return;
  }
  THeroDetector& detector = findOrAdd(listControl_, uniqRef, &record, uniqRef);
  controlByObject_.emplace(object, static_cast<std::size_t>(&detector - listControl_.list.data()));
  detector.submit(player);
}

bool THeroDetectorList::IsIdPresent(std::string_view id) const {
  return std::any_of(listControl_.list.begin(), listControl_.list.end(),
                     [id](const THeroDetector& d) { return d.recordID != nullptr && d.recordID->Id == id; });
}

void THeroDetectorList::submitSkill(std::string_view id, TPlayer& player) {
  if (id.empty() || list_.getItemType(id) == kTypeStat) {
    return;
  }
  for (const auto& [heroId, hero] : ownersOf(id)) {
    if (IsIdPresent(heroId)) {
      findOrAdd(listSKill_, heroId, hero, {}).submit(player);
    }
  }
}

const TRelatedEntries& THeroDetectorList::ownersOf(std::string_view skillId) {
  // A game learns the same few skills over and over.
  auto cached = related_.find(std::string(skillId));
  if (cached == related_.end()) {
    cached = related_.emplace(std::string(skillId), list_.SearchItemBeingRelated(skillId)).first;
  }
  return cached->second;
}

void THeroDetectorList::check(const THeroListOf& heroListOf) {
  for (THeroDetector& detector : listControl_.list) {
    const TCounter* best = nullptr;
    for (const TCounter& counter : detector.list) {
      if (best == nullptr || counter.counter > best->counter) {
        best = &counter;
      }
    }
    if (best == nullptr || best->counter <= kMinSelections || detector.recordID == nullptr) {
      continue;
    }
    detector.recordID->maxOrders = best->counter;
    std::vector<TItemDetector*>& heroes = heroListOf(*best->player);
    if (!heroes.empty() && heroes.front()->maxOrders < detector.recordID->maxOrders) {
      heroes.insert(heroes.begin(), detector.recordID);
    } else {
      heroes.push_back(detector.recordID);
    }
  }
  for (THeroDetector& detector : listSKill_.list) {
    TPlayer* chosen = nullptr;
    std::int32_t chosenCount = 0;
    for (const TCounter& counter : detector.list) {
      if (heroListOf(*counter.player).empty()) {
        chosen = counter.player;
        chosenCount = counter.counter;
      } else if (counter.counter > chosenCount && (chosen == nullptr || !heroListOf(*chosen).empty())) {
        chosen = counter.player;
      }
    }
    if (chosen != nullptr && detector.recordID != nullptr && heroListOf(*chosen).empty()) {
      heroListOf(*chosen).push_back(detector.recordID);
    }
  }
}

namespace {
std::int32_t levelNumber(const std::string& text) {
  std::int32_t value = 0;
  if (!toNumber(text, value)) {
    throw std::invalid_argument("maximum level is not a number: " + text);
  }
  return value;
}
}  // namespace

void countLevels(const std::vector<TActionResult*>& skills, TItemDetectorList& list, THeroDetectorList& heroes,
                 const THeroListOf& heroListOf) {
  THeroSkillLevelCounterList skillCounters;
  THeroSkillLevelCounterList heroCounters;
  for (TActionResult* result : skills) {
    if (result == nullptr || result->recordId == nullptr || result->player == nullptr) {
      continue;
    }
    const TItemDetector& skill = *result->recordId;
    std::int32_t max = 0;
    if (skill.itemType == kTypeStat) {
      max = levelNumber(list.maxLevelStats);
    } else if (skill.itemType == kTypeSkill) {
      max = levelNumber(list.maxLevelSkill);
    } else if (skill.itemType == kTypeUltimate) {
      max = levelNumber(list.maxLevelUltimate);
    } else {
      continue;
    }
    TPlayer& player = *result->player;
    const std::string playerName = player.getName();
    bool maxReached = false;
    result->SetSkillLevel(skillCounters.submit(skill.Name, playerName, maxReached, max));

    TItemDetector* hero = nullptr;
    if (skill.itemType == kTypeStat) {
      std::vector<TItemDetector*>& own = heroListOf(player);
      hero = own.empty() ? nullptr : own.front();
    } else {
      for (const auto& [heroId, entry] : heroes.ownersOf(skill.Id)) {
        if (heroes.IsIdPresent(heroId)) {
          hero = entry;
          break;
        }
      }
    }
    if (hero == nullptr) {
      continue;
    }
    result->AssociatedHeroList.emplace_back(hero->Name, hero);
    if (maxReached) {
      result->SetLevel(heroCounters.getCounter(hero->Name, playerName));
    } else {
      bool heroMax = false;
      result->SetLevel(heroCounters.submit(hero->Name, playerName, heroMax, levelNumber(list.maxLevelHero)));
    }
  }
}

}  // namespace tessa::engine::kb
