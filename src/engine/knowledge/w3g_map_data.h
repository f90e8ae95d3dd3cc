// Building an object list from a map's own data tables, for maps that have
// no item-list file: the SLK spreadsheets, profile texts and object
// modification files inside the map archive and the game's archives, read in
// the order a file list gives, each file refining what the earlier ones made.
// Also writes the icons of a list as pictures into the image folder.
//
// Maps are written by strangers: every coordinate, count and length read here
// is checked against the data actually there before it is used, and nothing
// is allocated from a raw count.
#ifndef TESSA_ENGINE_W3G_MAP_DATA_H
#define TESSA_ENGINE_W3G_MAP_DATA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "engine/knowledge/w3g_knowledge.h"

namespace tessa::engine {
class TMpqArchive;
class TImagePool;
}  // namespace tessa::engine

namespace tessa::engine::kb {

/// Data that cannot be read (a malformed SLK coordinate): it ends the
/// building of a list.
class TMapDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The largest data table read out of an archive. The game's biggest tables
/// are a few hundred kilobytes; the bound keeps the cell store of a hostile
/// spreadsheet small.
inline constexpr std::size_t kMaxTableFileSize = std::size_t{16} << 20;

/// The first line of an SLK table.
inline constexpr std::string_view kSlkSignature = "ID;PWXL;N;E";

// ---- choosing the reader ----------------------------------------------------------

enum class TTableKind {
  Profile,      // ".txt": sections named by object id
  Slk,          // ".slk": spreadsheet
  AbilityMods,  // object modifications with level and data fields per change (.w3a, .w3q, .w3d)
  ObjectMods,   // any other extension: object modifications
};

/// The reader for an archive path, by its extension (compared exactly).
[[nodiscard]] TTableKind tableKindOf(std::string_view archivePath) noexcept;

// ---- SLK spreadsheets --------------------------------------------------------------

/// The cells of an SLK table, addressed by column and row as the file numbers
/// them (row 1 holds the column names). Cell texts are views into the text
/// the grid was read from, which must outlive the grid. Only cells the file
/// fills are stored, so a huge coordinate costs nothing.
class TSlkGrid {
 public:
  struct TCell {
    std::int32_t row = 0;
    std::int32_t col = 0;
    std::string_view text;
  };
  /// The cells of one row, ordered by column.
  class TRow {
   public:
    TRow(std::int32_t number, std::span<const TCell> cells) noexcept : number_(number), cells_(cells) {}
    [[nodiscard]] std::int32_t number() const noexcept { return number_; }
    /// The text at `col`; empty when the cell is not filled.
    [[nodiscard]] std::string_view at(std::int32_t col) const noexcept;
    /// The filled cells with a column from `first` to `last`.
    [[nodiscard]] std::span<const TCell> between(std::int32_t first, std::int32_t last) const noexcept;

   private:
    std::int32_t number_;
    std::span<const TCell> cells_;
  };

  /// Reads `text`; a table without the SLK first line gives an empty grid.
  /// A coordinate that is not a number is a TMapDataError.
  explicit TSlkGrid(std::string_view text);

  [[nodiscard]] bool empty() const noexcept { return cells_.empty(); }
  [[nodiscard]] std::size_t cellCount() const noexcept { return cells_.size(); }
  [[nodiscard]] std::string_view cell(std::int32_t col, std::int32_t row) const noexcept;
  /// The column whose name (row 1) is exactly `name`; the first one wins.
  [[nodiscard]] std::optional<std::int32_t> column(std::string_view name) const noexcept;
  /// Every filled row from row 2 on, in row order.
  [[nodiscard]] std::vector<TRow> dataRows() const;

 private:
  std::vector<TCell> cells_;  // ordered by row, then column
};

// ---- the three readers -------------------------------------------------------------

/// Applies an SLK table to `list`: heroes with their skills, units, skill
/// types, items with costs, structures and the abilities held by container
/// abilities. A malformed coordinate is a TMapDataError.
void parseSlk(TItemDetectorList& list, std::string_view data);
/// Applies a profile text to `list`: names, proper names, tooltips and icon
/// paths of objects already in the list.
void parseIni(TItemDetectorList& list, std::string_view data);
/// Applies an object modification file to `list`: the text changes (names,
/// proper names, tooltips, icons). Format versions 1 and 2 (the editors up
/// to 1.32, one layout) and 3 (1.33 on: each object's changes in flagged
/// sets, all of them read in order) are read; a file of another version is
/// skipped with a log line naming `fileName` and the version. Every change
/// of an ability-like file (`isAbilityFile`: abilities, upgrades, doodads)
/// carries a level and a data field. Damaged files are read as far as they
/// go and logged.
void parseW3uFile(TItemDetectorList& list, std::span<const std::uint8_t> data, bool isAbilityFile,
                  std::string_view fileName = {});
/// A map's string table ("war3map.wts"): texts by number. The map's object
/// files name many of their texts as "TRIGSTR_" + number.
using TTriggerStrings = std::unordered_map<std::uint32_t, std::string>;
inline constexpr std::string_view kTriggerStringFile = "war3map.wts";
/// Reads a string table: blocks of "STRING n", comment lines, "{", the text
/// lines, "}". A byte-order mark is skipped; lines of other blocks are
/// ignored; a later block of the same number replaces an earlier one.
[[nodiscard]] TTriggerStrings parseTriggerStrings(std::string_view text);
/// Replaces every name, proper name and tooltip of `list` that is exactly a
/// "TRIGSTR_" reference found in `strings` by its text (names without their
/// colour codes, as profile names).
void resolveTriggerStrings(TItemDetectorList& list, const TTriggerStrings& strings);

/// Applies `data`, a table read from the archive path `sfname`, with the
/// reader its extension selects.
void applyTable(TItemDetectorList& list, std::string_view sfname, std::string_view data);

// ---- archives ------------------------------------------------------------------------

/// Reads `sfname` from `archive` and applies it to `list`; false when the
/// archive does not hold the file (or it cannot be read).
bool processMPQ(TItemDetectorList& list, const TMpqArchive& archive, std::string_view sfname);

/// The archive paths of a file list, one a line, in order (blank lines are
/// skipped). A file list that cannot be read is an error.
[[nodiscard]] std::vector<std::string> readFileList(const std::string& path);

/// Builds a new list from the map `sName` (only its file-name part counts;
/// the file is looked for under `w3xLocation` as for any map), reading the
/// tables the file list `sFileList` names: from the map when it holds them,
/// else from the first of `gameArchives` that does. The log is quiet while
/// this runs. A map that cannot be opened is an error whose text is the map
/// name followed by " not found"; so is a missing file list.
[[nodiscard]] std::unique_ptr<TItemDetectorList> loadmap(std::string_view sName, const std::string& sFileList,
                                                         std::string_view w3xLocation,
                                                         std::span<const TMpqArchive* const> gameArchives);

// ---- icons ------------------------------------------------------------------------------

/// Writes the icon (`art`) of every entry of `list` as a PNG file into the
/// image folder `ImgPath`, where `pool` names it: the pictures come from the
/// map the list was made for (its default name with ".w3x", looked for under
/// `w3xpath`) and the game's archives. Icon paths that could leave the image
/// folder are refused by the pool. The pool keeps both folders.
void extractIcons(const TItemDetectorList& list, std::string_view w3xpath, std::string_view ImgPath, TImagePool& pool);

}  // namespace tessa::engine::kb

#endif  // TESSA_ENGINE_W3G_MAP_DATA_H
