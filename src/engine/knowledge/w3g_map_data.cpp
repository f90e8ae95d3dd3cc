#include "engine/knowledge/w3g_map_data.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/archives/w3g_image_pool.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine::kb {

namespace fs = std::filesystem;

namespace {

// The file list is our own small text; anything bigger is not one.
constexpr std::uintmax_t kMaxFileListSize = std::uintmax_t{1} << 20;

// Walks a text line by line; CR LF, LF and CR all end a line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) noexcept : text_(text) {}

  bool next(std::string_view& line) noexcept {
    if (pos_ >= text_.size()) {
      return false;
    }
    const std::size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      pos_ = text_.size();
      return true;
    }
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
      ++pos_;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The pieces of a comma-separated id list, trimmed; empty pieces dropped.
std::vector<std::string_view> splitIds(std::string_view text) {
  std::vector<std::string_view> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view piece = trimBlanks(text.substr(start, end - start));
    if (!piece.empty()) {
      ids.push_back(piece);
    }
    start = end + 1;
  }
  return ids;
}

bool hasAsciiLetter(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// A text without the double quotes around it.
std::string_view unquoted(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '"') {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == '"') {
    text.remove_suffix(1);
  }
  return text;
}

// The number of an SLK "X" or "Y" field. Coordinates are never negative, and
// one more than the largest must still be a 32-bit number (the table size
// fields count that way).
std::int32_t slkNumber(std::string_view field) {
  const std::string_view digits = trimBlanks(field.substr(1));
  std::int64_t value = -1;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  const auto result = std::from_chars(first, last, value);
  if (first == last || result.ec != std::errc() || result.ptr != last || value < 0 ||
      value >= std::numeric_limits<std::int32_t>::max()) {
    throw TMapDataError("malformed SLK coordinate \"" + std::string(field.substr(0, 32)) + "\"");
  }
  return static_cast<std::int32_t>(value);
}

TItemDetector& entryOf(TItemDetectorList& list, std::string_view id, std::int32_t typeWhenNew) {
  if (TItemDetector* found = list.getItemByID(id)) {
    return *found;
  }
  return list.setItemByID(id, std::make_unique<TItemDetector>(id, typeWhenNew));
}

// Relations added while a table is read, without duplicates. The ids an
// entry already relates to are gathered on first use, so adding stays cheap
// however long the lists grow; entries are held by the list and do not move.
class RelationSets {
 public:
  // Adds `id` to the entry's relations; false when it is already there.
  bool add(TItemDetector& entry, std::string_view id) {
    auto [it, fresh] = known_.try_emplace(&entry);
    if (fresh) {
      for (const std::string& related : entry.RelatedTo) {
        it->second.insert(lowerId(related));
      }
    }
    if (!it->second.insert(lowerId(id)).second) {
      return false;
    }
    entry.RelatedTo.emplace_back(id);
    return true;
  }

 private:
  std::unordered_map<const TItemDetector*, std::unordered_set<std::string>> known_;
};

// ---- SLK rules ---------------------------------------------------------------------

struct SlkColumns {
  explicit SlkColumns(const TSlkGrid& grid)
      : unitAbilID(grid.column("unitAbilID")),
        heroAbilList(grid.column("heroAbilList")),
        alias(grid.column("alias")),
        reqLevel(grid.column("reqLevel")),
        levels(grid.column("levels")),
        itemID(grid.column("itemID")),
        goldcost(grid.column("goldcost")),
        itemClass(grid.column("class")),
        unitID(grid.column("unitID")),
        targType(grid.column("targType")) {
    static constexpr std::string_view kFirst[] = {"DataC1", "DataC2", "DataC3", "DataC4"};
    static constexpr std::string_view kLast[] = {"DataF1", "DataF2", "DataF3", "DataF4"};
    for (std::size_t level = 0; level < 4; ++level) {
      data[level] = {grid.column(kFirst[level]), grid.column(kLast[level])};
    }
  }

  std::optional<std::int32_t> unitAbilID, heroAbilList, alias, reqLevel, levels, itemID, goldcost, itemClass, unitID,
      targType;
  // The first and last column of the contained-ability fields per level.
  std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> data[4];
};

std::string_view cellOf(const TSlkGrid::TRow& row, const std::optional<std::int32_t>& col) noexcept {
  return col ? row.at(*col) : std::string_view();
}

// Heroes and the skills they learn; every other unit row is a unit.
void readHeroRows(TItemDetectorList& list, const std::vector<TSlkGrid::TRow>& rows, const SlkColumns& c,
                  std::string_view comment, RelationSets& relations) {
  for (const TSlkGrid::TRow& row : rows) {
    const std::string_view id = row.at(*c.unitAbilID);
    if (id.empty()) {
      continue;
    }
    const std::string_view skills = row.at(*c.heroAbilList);
    if (skills.empty()) {
      // A footman is no item: units keep their own type, so that a list made
      // from the map does not override the common list's units with items.
      if (list.getItemByID(id) == nullptr) {
        list.setItemByID(id, std::make_unique<TItemDetector>(id, kTypeUnit)).comment = std::string(comment);
      }
      continue;
    }
    TItemDetector& hero = entryOf(list, id, kTypeHero);
    for (const std::string_view skill : splitIds(skills)) {
      relations.add(hero, skill);
      if (list.getItemByID(skill) == nullptr) {
        list.setItemByID(skill, TItemDetector::CreateSkill(skill));
      }
    }
    hero.comment = std::string(comment);
  }
}

// Skill types from the number of levels: stats have 10, skills 4, ultimates
// 3 (unless learnable from level 1, which makes a 3-level skill).
void readAbilityRows(TItemDetectorList& list, const std::vector<TSlkGrid::TRow>& rows, const SlkColumns& c,
                     std::string_view comment) {
  for (const TSlkGrid::TRow& row : rows) {
    const std::string_view id = row.at(*c.alias);
    const std::string_view levels = row.at(*c.levels);
    std::int32_t type = kTypeUnknown;
    if (levels == "10") {
      type = kTypeStat;
    } else if (levels == "4") {
      type = kTypeSkill;
    } else if (levels == "3") {
      type = row.at(*c.reqLevel) == "1" ? kTypeSkill : kTypeUltimate;
    }
    if (id.empty() || type == kTypeUnknown) {
      continue;
    }
    TItemDetector& entry = entryOf(list, id, type);
    entry.itemType = type;
    entry.comment = std::string(comment);
  }
}

void readItemRows(TItemDetectorList& list, const std::vector<TSlkGrid::TRow>& rows, const SlkColumns& c,
                  std::string_view comment) {
  for (const TSlkGrid::TRow& row : rows) {
    const std::string_view id = row.at(*c.itemID);
    if (id.empty()) {
      continue;
    }
    TItemDetector& entry = entryOf(list, id, kTypeItem);
    entry.cost = std::string(row.at(*c.goldcost));
    entry.comment = std::string(comment);
  }
}

void readStructureRows(TItemDetectorList& list, const std::vector<TSlkGrid::TRow>& rows, const SlkColumns& c) {
  for (const TSlkGrid::TRow& row : rows) {
    const std::string_view id = row.at(*c.unitID);
    if (!id.empty() && row.at(*c.targType) == "structure" && list.getItemByID(id) == nullptr) {
      list.setItemByID(id, TItemDetector::CreateStructure(id));
    }
  }
}

// Abilities that hold other abilities (spell books and the like) name them
// in their data fields: whoever learns the container also gets what it holds.
void readContainedAbilities(TItemDetectorList& list, const std::vector<TSlkGrid::TRow>& rows, const SlkColumns& c,
                            RelationSets& relations) {
  // Lower-case related id -> the entries relating to it, kept up to date as
  // relations are added, so each cell costs only its own holders.
  std::unordered_map<std::string, std::vector<TItemDetector*>> holdersOf;
  for (std::size_t i = 0; i < list.size(); ++i) {
    TItemDetector& entry = list.getItem(i);
    for (const std::string& related : entry.RelatedTo) {
      auto& holders = holdersOf[lowerId(related)];
      if (holders.empty() || holders.back() != &entry) {
        holders.push_back(&entry);
      }
    }
  }

  const auto readCell = [&](std::string_view text) {
    if (!hasAsciiLetter(text)) {
      return;
    }
    const std::vector<std::string_view> ids = splitIds(text);
    if (ids.size() < 2) {
      return;
    }
    const auto found = holdersOf.find(lowerId(ids.front()));
    if (found == holdersOf.end()) {
      return;
    }
    // Copied: adding a relation may add to the holders being walked.
    const std::vector<TItemDetector*> holders = found->second;
    for (TItemDetector* holder : holders) {
      for (std::size_t i = 1; i < ids.size(); ++i) {
        if (list.getItemByID(ids[i]) != nullptr && relations.add(*holder, ids[i])) {
          holdersOf[lowerId(ids[i])].push_back(holder);
        }
      }
    }
  };

  for (const TSlkGrid::TRow& row : rows) {
    const std::size_t levelCount = cellOf(row, c.levels) == "1" ? 1 : 4;
    for (std::size_t level = 0; level < levelCount; ++level) {
      const auto& [first, last] = c.data[level];
      if (!first || !last) {
        continue;
      }
      for (const TSlkGrid::TCell& cell : row.between(*first, *last)) {
        readCell(cell.text);
      }
    }
  }
}

// ---- profile texts -----------------------------------------------------------------

// "Name" without its first colour code and without colour ends.
std::string cleanName(std::string_view value) {
  std::string name(value);
  const std::size_t colour = name.find("|c");
  if (colour != std::string::npos) {
    name.erase(colour, 10);
  }
  for (std::size_t end = name.find("|r"); end != std::string::npos; end = name.find("|r", end)) {
    name.erase(end, 2);
  }
  return name;
}

struct ProfileSection {
  std::string_view id;
  // Name, Propernames, Ubertip, Art: the first value of each in the section.
  std::optional<std::string_view> values[4];
};

constexpr std::string_view kProfileKeys[4] = {"Name", "Propernames", "Ubertip", "Art"};

// ---- object modifications ---------------------------------------------------------

// The format versions read. Version 1 (Reign of Chaos editors) and version 2
// (Frozen Throne editors up to 1.32) have one layout; version 3 (1.33 on)
// gives each object its changes in sets, each behind a flag.
constexpr std::uint32_t kFirstModVersion = 1;
constexpr std::uint32_t kSetsVersion = 3;
constexpr std::uint32_t kLastModVersion = 3;

constexpr std::size_t kIdSize = 4;
// Base id, new id and change count (set count from version 3 on).
constexpr std::size_t kMinObjectSize = 3 * 4;
// Set flag and change count.
constexpr std::size_t kMinSetSize = 4 + 4;
// Field code, value type, the shortest value (an empty text) and end mark.
constexpr std::size_t kMinChangeSize = 4 + 4 + 1 + 4;
// Level (or variation) and data pointer of the changes of objects with
// levels.
constexpr std::size_t kLevelFieldsSize = 8;

constexpr std::string_view kZeroId("\0\0\0\0", kIdSize);

class ObjectDataDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string_view idText(std::span<const std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A count read from the file, checked against what the rest of the file can
// hold before anything is done with it.
std::uint32_t checkedCount(ByteReader& in, std::size_t minItemSize, std::string_view what) {
  const std::uint32_t count = in.u32();
  if (count > in.remaining() / minItemSize) {
    throw ObjectDataDamaged(std::string(what) + " count " + std::to_string(count) + " is larger than the data left");
  }
  return count;
}

void applyTextChange(TItemDetector& entry, std::string_view code, std::string_view value) {
  if (code == "unam" || code == "anam") {
    entry.Name = std::string(value);
  } else if (code == "utub") {
    entry.uberTip = std::string(value);
  } else if (code == "upro") {
    entry.ProperNames = std::string(value);
  } else if (code == "aart" || code == "arar") {
    entry.art = std::string(value);
  } else if (code == "atp1" && entry.Name.empty()) {
    entry.Name = std::string(value.substr(0, value.find('-')));
  }
}

// How the changes of one file are laid out.
struct ModLayout {
  bool levelFields = false;  // a level and a data pointer in every change
  bool sets = false;         // changes in flagged sets (version 3)
};

// One object's ids: the changes apply to the new id, or to the base id for a
// changed standard object (new id zero).
struct ModObject {
  std::string_view baseId;
  std::string_view newId;
  [[nodiscard]] std::string_view id() const noexcept { return newId == kZeroId ? baseId : newId; }
};

// A change count and the changes it counts.
void readChanges(TItemDetectorList& list, ByteReader& in, const ModLayout& layout, const ModObject& object) {
  const std::size_t minChange = kMinChangeSize + (layout.levelFields ? kLevelFieldsSize : 0);
  const std::uint32_t changes = checkedCount(in, minChange, "change");
  for (std::uint32_t m = 0; m < changes; ++m) {
    const std::string_view code = idText(in.take(kIdSize));
    const std::uint32_t valueType = in.u32();
    if (layout.levelFields) {
      in.skip(kLevelFieldsSize);
    }
    if (valueType <= 2) {
      in.skip(4);
    } else if (valueType == 3) {
      const std::string_view value = in.cstring();
      applyTextChange(entryOf(list, object.id(), kTypeUnknown), code, value);
    } else {
      throw ObjectDataDamaged("unknown value type " + std::to_string(valueType));
    }
    // Editors of every version end a change with zero or with one of the
    // object's own ids (the shared real maps hold all three).
    const std::string_view mark = idText(in.take(kIdSize));
    if (mark != object.newId && mark != object.baseId && mark != kZeroId) {
      linked_log("File format is not correct");
    }
  }
}

void readObjectTable(TItemDetectorList& list, ByteReader& in, const ModLayout& layout) {
  const std::uint32_t objects = checkedCount(in, kMinObjectSize, "object");
  for (std::uint32_t o = 0; o < objects; ++o) {
    ModObject object;
    object.baseId = idText(in.take(kIdSize));
    object.newId = idText(in.take(kIdSize));
    if (!layout.sets) {
      readChanges(list, in, layout, object);
      continue;
    }
    // Every set is read, in file order: a later set's text replaces an
    // earlier one's, as a later file's does.
    const std::uint32_t sets = checkedCount(in, kMinSetSize, "set");
    for (std::uint32_t s = 0; s < sets; ++s) {
      in.skip(4);  // the set flag
      readChanges(list, in, layout, object);
    }
  }
}

std::string inFile(std::string_view fileName) {
  return fileName.empty() ? std::string() : " in " + std::string(fileName);
}

// Quiet log for the length of a scope; the earlier state comes back after.
class QuietLog {
 public:
  QuietLog() : wasQuiet_(disableLog()) {}
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
  ~QuietLog() {
    if (!wasQuiet_) {
      undisablelog();
    }
  }

 private:
  bool wasQuiet_;
};

}  // namespace

// ---- choosing the reader --------------------------------------------------------------

TTableKind tableKindOf(std::string_view archivePath) noexcept {
  const std::string_view name = fileNamePart(archivePath);
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (extension == ".txt") {
    return TTableKind::Profile;
  }
  if (extension == ".slk") {
    return TTableKind::Slk;
  }
  // Upgrade and doodad changes carry the same level and data fields as
  // ability changes; reading them without would lose the thread at once.
  if (extension == ".w3a" || extension == ".w3q" || extension == ".w3d") {
    return TTableKind::AbilityMods;
  }
  return TTableKind::ObjectMods;
}

// ---- SLK grid -------------------------------------------------------------------------

TSlkGrid::TSlkGrid(std::string_view text) {
  LineCursor lines(text);
  std::string_view line;
  if (!lines.next(line) || line != kSlkSignature) {
    return;
  }
  char kind = 0;
  std::int32_t col = 0;
  std::int32_t row = 0;
  while (lines.next(line)) {
    std::size_t start = 0;
    for (int field = 0; field < 4 && start < line.size(); ++field) {
      const std::size_t semicolon = line.find(';', start);
      const std::size_t end = semicolon == std::string_view::npos ? line.size() : semicolon;
      const std::string_view value = line.substr(start, end - start);
      start = end + 1;
      if (value.empty()) {
        continue;
      }
      switch (value.front()) {
        case 'B':
        case 'C':
          kind = value.front();
          break;
        case 'X': {
          const std::int32_t number = slkNumber(value);
          if (kind == 'C') {
            col = number;
          }
          break;
        }
        case 'Y': {
          const std::int32_t number = slkNumber(value);
          if (kind == 'C') {
            row = number;
          }
          break;
        }
        case 'K': {
          const std::string_view cellText = trimBlanks(unquoted(value.substr(1)));
          if (!cells_.empty() && cells_.back().row == row && cells_.back().col == col) {
            cells_.back().text = cellText;
          } else {
            cells_.push_back({row, col, cellText});
          }
          break;
        }
        default:
          break;
      }
    }
  }
  // Order by position; of several values for one cell the last one counts.
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const TCell& a, const TCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (i + 1 < cells_.size() && cells_[i + 1].row == cells_[i].row && cells_[i + 1].col == cells_[i].col) {
      continue;
    }
    cells_[kept++] = cells_[i];
  }
  cells_.resize(kept);
}

std::string_view TSlkGrid::cell(std::int32_t col, std::int32_t row) const noexcept {
  const auto found = std::lower_bound(cells_.begin(), cells_.end(), std::pair(row, col), [](const TCell& c, auto key) {
    return c.row != key.first ? c.row < key.first : c.col < key.second;
  });
  return found != cells_.end() && found->row == row && found->col == col ? found->text : std::string_view();
}

std::optional<std::int32_t> TSlkGrid::column(std::string_view name) const noexcept {
  for (const TCell& c : cells_) {
    if (c.row > 1) {
      break;
    }
    if (c.row == 1 && c.text == name) {
      return c.col;
    }
  }
  return std::nullopt;
}

std::vector<TSlkGrid::TRow> TSlkGrid::dataRows() const {
  std::vector<TRow> rows;
  const std::span<const TCell> all(cells_);
  std::size_t i = 0;
  while (i < all.size()) {
    std::size_t end = i + 1;
    while (end < all.size() && all[end].row == all[i].row) {
      ++end;
    }
    if (all[i].row >= 2) {
      rows.emplace_back(all[i].row, all.subspan(i, end - i));
    }
    i = end;
  }
  return rows;
}

std::string_view TSlkGrid::TRow::at(std::int32_t col) const noexcept {
  const auto found =
      std::lower_bound(cells_.begin(), cells_.end(), col, [](const TCell& c, std::int32_t key) { return c.col < key; });
  return found != cells_.end() && found->col == col ? found->text : std::string_view();
}

std::span<const TSlkGrid::TCell> TSlkGrid::TRow::between(std::int32_t first, std::int32_t last) const noexcept {
  if (last < first) {
    return {};
  }
  const auto lower = std::lower_bound(cells_.begin(), cells_.end(), first,
                                      [](const TCell& c, std::int32_t key) { return c.col < key; });
  const auto upper =
      std::upper_bound(lower, cells_.end(), last, [](std::int32_t key, const TCell& c) { return key < c.col; });
  return {lower, upper};
}

// ---- readers ----------------------------------------------------------------------------

void parseSlk(TItemDetectorList& list, std::string_view data) {
  const TSlkGrid grid(data);
  if (grid.empty()) {
    return;
  }
  const SlkColumns c(grid);
  const std::vector<TSlkGrid::TRow> rows = grid.dataRows();
  const std::string_view comment = grid.cell(0, 0);
  RelationSets relations;
  if (c.unitAbilID && c.heroAbilList) {
    readHeroRows(list, rows, c, comment, relations);
  }
  if (c.alias && c.levels && c.reqLevel) {
    readAbilityRows(list, rows, c, comment);
  }
  if (c.itemID && c.goldcost && c.itemClass) {
    readItemRows(list, rows, c, comment);
  }
  if (c.unitID && c.targType) {
    readStructureRows(list, rows, c);
  }
  if (c.alias && c.data[0].first && c.data[0].second) {
    readContainedAbilities(list, rows, c, relations);
  }
}

void parseIni(TItemDetectorList& list, std::string_view data) {
  std::vector<ProfileSection> sections;
  std::unordered_map<std::string, std::size_t> sectionIndex;  // lower-case id -> section
  ProfileSection* current = nullptr;
  LineCursor lines(data);
  std::string_view line;
  while (lines.next(line)) {
    line = trimBlanks(line);
    if (line.empty()) {
      continue;
    }
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string_view id = trimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      // A section named twice continues the first one.
      const auto [it, fresh] = sectionIndex.try_emplace(lowerId(id), sections.size());
      if (fresh) {
        sections.push_back({id, {}});
      }
      current = &sections[it->second];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = trimBlanks(line.substr(0, equals));
    for (std::size_t k = 0; k < 4; ++k) {
      if (sameText(key, kProfileKeys[k]) && !current->values[k]) {
        current->values[k] = unquoted(trimBlanks(line.substr(equals + 1)));
      }
    }
  }

  for (const ProfileSection& section : sections) {
    TItemDetector* entry = list.getItemByID(section.id);
    if (entry == nullptr) {
      continue;
    }
    std::string* const fields[4] = {&entry->Name, &entry->ProperNames, &entry->uberTip, &entry->art};
    for (std::size_t k = 0; k < 4; ++k) {
      if (!section.values[k]) {
        continue;
      }
      std::string value = k == 0 ? cleanName(*section.values[k]) : std::string(*section.values[k]);
      if (!value.empty()) {
        *fields[k] = std::move(value);
      }
    }
  }
}

void parseW3uFile(TItemDetectorList& list, std::span<const std::uint8_t> data, bool isAbilityFile,
                  std::string_view fileName) {
  ByteReader in(data);
  try {
    const std::uint32_t version = in.u32();
    if (version < kFirstModVersion || version > kLastModVersion) {
      linked_log("Object modification file" + (fileName.empty() ? std::string() : " " + std::string(fileName)) +
                 " skipped: version " + std::to_string(version) + " is not read");
      return;
    }
    const ModLayout layout{isAbilityFile, version >= kSetsVersion};
    // The changes of standard objects, then the objects the map adds.
    readObjectTable(list, in, layout);
    readObjectTable(list, in, layout);
  } catch (const ObjectDataDamaged& e) {
    linked_log(std::string("Object modification file damaged: ") + e.what() + inFile(fileName));
  } catch (const ReadOverrun&) {
    linked_log("Object modification file damaged: it ends early" + inFile(fileName));
  }
}

void applyTable(TItemDetectorList& list, std::string_view sfname, std::string_view data) {
  switch (tableKindOf(sfname)) {
    case TTableKind::Profile:
      parseIni(list, data);
      break;
    case TTableKind::Slk:
      parseSlk(list, data);
      break;
    case TTableKind::AbilityMods:
    case TTableKind::ObjectMods:
      parseW3uFile(list, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                   tableKindOf(sfname) == TTableKind::AbilityMods, sfname);
      break;
  }
}

// ---- trigger strings ------------------------------------------------------------------------

namespace {

// A map's string table can be large; no real map holds this many.
constexpr std::size_t kMaxTriggerStrings = 200000;
constexpr std::string_view kTriggerStringPrefix = "TRIGSTR_";

// The number of a "STRING n" line, or none.
std::optional<std::uint32_t> stringNumber(std::string_view line) {
  constexpr std::string_view kKeyword = "STRING ";
  if (!line.starts_with(kKeyword)) {
    return std::nullopt;
  }
  const std::string_view digits = trimBlanks(line.substr(kKeyword.size()));
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

TTriggerStrings parseTriggerStrings(std::string_view text) {
  TTriggerStrings strings;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line) && strings.size() < kMaxTriggerStrings) {
    const std::optional<std::uint32_t> number = stringNumber(trimBlanks(line));
    if (!number) {
      continue;
    }
    // Comment lines may stand between the number and the opening brace.
    bool opened = false;
    while (lines.next(line)) {
      const std::string_view trimmed = trimBlanks(line);
      if (trimmed == "{") {
        opened = true;
        break;
      }
      if (!trimmed.starts_with("//") && !trimmed.empty()) {
        break;
      }
    }
    if (!opened) {
      continue;
    }
    std::string value;
    bool first = true;
    while (lines.next(line) && trimBlanks(line) != "}") {
      if (!first) {
        value += "\r\n";
      }
      value += line;
      first = false;
    }
    strings.insert_or_assign(*number, std::move(value));
  }
  return strings;
}

void resolveTriggerStrings(TItemDetectorList& list, const TTriggerStrings& strings) {
  if (strings.empty()) {
    return;
  }
  const auto resolved = [&strings](std::string_view value) -> const std::string* {
    if (!value.starts_with(kTriggerStringPrefix)) {
      return nullptr;
    }
    const std::string_view digits = value.substr(kTriggerStringPrefix.size());
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return nullptr;
    }
    const auto found = strings.find(number);
    return found == strings.end() ? nullptr : &found->second;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    TItemDetector& entry = list.getItem(i);
    if (const std::string* name = resolved(entry.Name)) {
      entry.Name = cleanName(*name);
    }
    if (const std::string* proper = resolved(entry.ProperNames)) {
      entry.ProperNames = *proper;
    }
    if (const std::string* tip = resolved(entry.uberTip)) {
      entry.uberTip = *tip;
    }
  }
}

// ---- archives -----------------------------------------------------------------------------

bool processMPQ(TItemDetectorList& list, const TMpqArchive& archive, std::string_view sfname) {
  if (!archive.hasFile(sfname)) {
    return false;
  }
  const std::optional<std::string> data = archive.readFile(sfname, kMaxTableFileSize);
  if (!data) {
    linked_log(std::string(sfname) + " could not be read from " + archive.path());
    return false;
  }
  applyTable(list, sfname, *data);
  return true;
}

std::vector<std::string> readFileList(const std::string& path) {
  const fs::path native(nativePath(path));
  std::error_code error;
  const std::uintmax_t size = fs::file_size(native, error);
  std::ifstream file(native, std::ios::binary);
  if (error || !file || size > kMaxFileListSize) {
    throw std::runtime_error("file list " + path + " could not be read");
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));

  std::vector<std::string> paths;
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    line = trimBlanks(line);
    if (!line.empty()) {
      paths.emplace_back(line);
    }
  }
  return paths;
}

std::unique_ptr<TItemDetectorList> loadmap(std::string_view sName, const std::string& sFileList,
                                           std::string_view w3xLocation,
                                           std::span<const TMpqArchive* const> gameArchives) {
  auto list = std::make_unique<TItemDetectorList>();
  const std::string mapName(fileNamePart(sName));
  {
    const QuietLog quiet;
    const std::vector<std::string> paths = readFileList(sFileList);
    std::string error;
    const std::unique_ptr<TMpqArchive> map = TMpqArchive::open(FindMapLocation(w3xLocation, mapName), 0, error);
    if (!map) {
      throw std::runtime_error(std::string(sName) + " not found");
    }
    for (const std::string& path : paths) {
      if (processMPQ(*list, *map, path)) {
        continue;
      }
      for (const TMpqArchive* archive : gameArchives) {
        if (archive != nullptr && processMPQ(*list, *archive, path)) {
          break;
        }
      }
    }
    // The map's own texts are often references into its string table.
    if (map->hasFile(kTriggerStringFile)) {
      if (const std::optional<std::string> text = map->readFile(kTriggerStringFile, kMaxTableFileSize)) {
        resolveTriggerStrings(*list, parseTriggerStrings(*text));
      }
    }
    // Only objects with an icon are worth keeping in a list file.
    for (std::size_t i = 0; i < list->size(); ++i) {
      TItemDetector& entry = list->getItem(i);
      if (entry.art.empty()) {
        entry.notSaved = true;
      }
    }
  }
  list->commonMapName = mapName;
  list->defaultName = mapName;
  list->svnID = "N/A";
  list->version = "N/A";
  list->maxLevelHero = "25";
  list->maxLevelSkill = "4";
  list->maxLevelUltimate = "3";
  list->maxLevelStats = "10";
  return list;
}

// ---- icons --------------------------------------------------------------------------------

void extractIcons(const TItemDetectorList& list, std::string_view w3xpath, std::string_view ImgPath, TImagePool& pool) {
  pool.setW3xPath(w3xpath);
  // Icon files are named image folder + art path: without the separator a
  // folder "img" would put them beside it, in "imgReplaceableTextures".
  pool.setImgPath(withTrailingSeparator(ImgPath));
  (void)pool.SetMap(replaceExtension(list.defaultName, ".w3x"));
  // Many entries share an icon. Paths differing in case stay apart: reports
  // name each icon file as its entry spells it.
  std::unordered_set<std::string_view> written;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& art = list.getItem(i).art;
    if (!art.empty() && written.insert(art).second) {
      (void)pool.WriteImage(art);
    }
  }
}

}  // namespace tessa::engine::kb
