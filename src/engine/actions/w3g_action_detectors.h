// The action definitions: how the player actions of a replay are laid out,
// read from the text file "ini/w3g_actions.txt" that ships beside the
// library, kept per range of game versions, and the cutting of one action
// off a player's action bytes with them.
//
// Versions are whole numbers: a replay of major version v is looked up as
// v * 10, a version written "1.14b" in the file is 142 and 2000 stands for
// every version (see lookupVersion for the patches from 1.30.2 on). The table
// keeps a list of split points in ascending order; a split point S serves
// every version above its predecessor up to S, and the last one also serves
// every version above it. Each split point owns its own copies of the
// definitions, indexed by action number.
#ifndef TESSA_ENGINE_W3G_ACTION_DETECTORS_H
#define TESSA_ENGINE_W3G_ACTION_DETECTORS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface/tessacore.h"

namespace tessa::engine {

/// The size of a definition whose actions have no fixed length.
inline constexpr std::uint8_t kVariableSize = 255;
/// The version number that stands for every version.
inline constexpr std::int32_t kEveryVersion = 2000;
/// From patch 1.30.2 on the game records its patch plus 10000 as the major
/// version (10032 for 1.32, 10100 for 2.0), looked up as that times 10.
inline constexpr std::int32_t kPatchOffsetVersion = 100000;

/// The version a split point is looked up with: a version recorded with the
/// offset above loses it (100320 becomes 320, 101000 becomes 1000), so the
/// definition file can tell the later patches apart as "1.32" and "2.00".
[[nodiscard]] std::int32_t lookupVersion(std::int32_t version) noexcept;

class TactionDetector;
/// The definitions of one split point, indexed by action byte (none where
/// the version defines no such action).
using DefinitionTable = std::array<const TactionDetector*, 256>;

/// One action definition: the layout of the actions with one id byte.
class TactionDetector final : public TActionDetectorDef {
 public:
  /// A definition without parameters. `Selected` follows from the number.
  TactionDetector(std::uint8_t number, std::int8_t apm, std::uint8_t size, std::string desc);
  virtual ~TactionDetector() = default;

  TactionDetector(const TactionDetector&) = delete;
  TactionDetector& operator=(const TactionDetector&) = delete;

  /// A new definition with the same number, APM, size, description, format
  /// and format descriptions; the display mask is not copied.
  [[nodiscard]] std::unique_ptr<TactionDetector> copy() const;

  /// The fixed-width texts hosts show in tables (see the interface).
  [[nodiscard]] std::string apmText() const;      // "APM+", "APM-", "APM?" or ""
  [[nodiscard]] std::string sizeText() const;     // "NA", "var" or the size, 4 wide
  [[nodiscard]] std::string actionText() const;   // "$" and two upper-case hex digits
  [[nodiscard]] std::string descText() const;     // 60 wide
  [[nodiscard]] std::string formatText() const;   // 10 wide
  [[nodiscard]] std::string displayText() const;  // 10 wide
  /// The element "ActionDetector" with this definition's fields.
  [[nodiscard]] std::unique_ptr<TSimpleXML> toXmlTree() const;
  /// The size the format letters add up to, id byte included; 255 as soon as
  /// a letter of variable length ("n") or a repeated block ("r") appears.
  [[nodiscard]] std::int32_t computedSize() const;

  std::int8_t APM = 0;    // 1 counts for APM, -1 never, 0 undecided
  bool Selected = false;  // shown in the action log by default
  std::string desc;
  std::string display;                  // display mask of the action's text form; never filled
  std::string format;                   // one letter per parameter
  std::vector<std::string> formatDesc;  // one description per letter
  std::uint8_t number = 0;
  std::uint8_t size = 0;  // whole action, id byte included; 255 variable, 0 none
  /// The action this definition stands for, as the current patches number
  /// it. Equal to `number` except where an old version wrote the action
  /// under another id ("continue the game" is 0x6A, but 0x69 up to 1.06):
  /// whoever interprets an action by what it is asks this, not the byte.
  std::uint8_t kind = 0;

  /// Byte offset of parameter `pos` (1-based) when it is a dword ("d") that
  /// only fixed-width parameters precede (a repeated block counts its
  /// letters); -1 otherwise. Worked out again whenever the format's length
  /// changes: formats only grow, a letter at a time, while definitions are
  /// read (the statistics ask for offsets once per action).
  [[nodiscard]] std::int32_t fixedDwordOffset(std::int32_t pos) const {
    if (offsetsFormatSize_ != format.size()) {
      computeDwordOffsets();
    }
    return pos >= 1 && static_cast<std::size_t>(pos) <= kOffsetSlots ? dwordOffsets_[static_cast<std::size_t>(pos - 1)]
                                                                     : -1;
  }

  // TActionDetectorDef
  W3gStatus W3G_CALL toXML(tessa::TSimpleXML** value) override;
  W3gStatus W3G_CALL copyImpl(TActionDetectorDef** value) override;
  W3gStatus W3G_CALL GetAPM(const char** value) override;
  W3gStatus W3G_CALL GetAction(const char** value) override;
  W3gStatus W3G_CALL GetSize(const char** value) override;
  W3gStatus W3G_CALL getDesc(const char** value) override;
  W3gStatus W3G_CALL getDisplay(const char** value) override;
  W3gStatus W3G_CALL getFormat(const char** value) override;
  void W3G_CALL release() override;

 private:
  static constexpr std::size_t kOffsetSlots = 16;
  void computeDwordOffsets() const;
  // Length of the format the table was worked out for; none yet at first.
  mutable std::size_t offsetsFormatSize_ = static_cast<std::size_t>(-1);
  mutable std::array<std::int16_t, kOffsetSlots> dwordOffsets_{};
  // Holders for the texts handed out through the interface.
  std::string apmHolder_;
  std::string actionHolder_;
  std::string sizeHolder_;
  std::string descHolder_;
  std::string displayHolder_;
  std::string formatHolder_;
};

/// A definition file that cannot be read: what() names the file (or "text"),
/// the line and the fault.
class ActionDefinitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Safety limits for definition files, far above what a real file holds
/// (some 30 KiB, a dozen split points). Every split point holds its own
/// copies, so the memory a file can claim is about its size times the split
/// points: the limits keep that within a few tens of MiB.
inline constexpr std::uintmax_t kMaxDefinitionFileSize = std::uintmax_t{1024} * 1024;
inline constexpr std::size_t kMaxDefinitionLineLength = 1024;
inline constexpr std::size_t kMaxSplitPoints = 64;
inline constexpr std::size_t kMaxFormatLetters = 254;

/// The action definitions for every range of game versions.
class TactionDetectorList final : public TActionDetectorListDef {
 public:
  /// One split point: its version and its definitions by action number.
  struct SplitPoint {
    std::int32_t version = 0;
    std::vector<std::unique_ptr<TactionDetector>> table;  // empty slots are null
  };

  /// A list with the single split point 2000 holding the chat definition.
  TactionDetectorList();
  virtual ~TactionDetectorList() = default;
  TactionDetectorList(const TactionDetectorList&) = delete;
  TactionDetectorList& operator=(const TactionDetectorList&) = delete;

  /// Reads a definition file into the list. Throws ActionDefinitionError when
  /// the file cannot be opened or read; the list is then left as it was.
  /// With `memo`, one line per split point (its version) is appended.
  void parseFile(const std::string& filename, std::vector<std::string>* memo = nullptr);
  /// The same for definitions held in memory (`source` names them in errors).
  void parseText(std::string_view text, std::vector<std::string>* memo = nullptr, std::string_view source = "text");

  /// Selects the split point serving `version` and logs every definition
  /// whose format disagrees with its declared size. Selecting the version
  /// already selected does nothing.
  void selectVersion(std::int32_t version);
  /// The version last selected; 0 before the first selection.
  [[nodiscard]] std::int32_t version() const noexcept { return Fversion; }
  [[nodiscard]] std::int32_t selectedIndex() const noexcept { return versionIndex; }

  /// The definition of every action byte for `version`, as selecting that
  /// version would make them; for weighing layouts against each other
  /// without selecting (and logging) anything.
  [[nodiscard]] DefinitionTable tableFor(std::int32_t version) const noexcept;

  /// The definition of action byte `action` in the selected split point.
  [[nodiscard]] const TactionDetector* find(std::uint8_t action) const noexcept { return selected_[action]; }
  [[nodiscard]] TactionDetector* find(std::uint8_t action) noexcept;
  /// Slots of the selected split point's table (highest number + 1).
  [[nodiscard]] std::int32_t slotCount() const noexcept;

  /// Places a new definition under a version condition; `op` is one of
  /// "<", "<=", ">", ">=", "*". Throws ActionDefinitionError on a bad
  /// operator or version, or when the split point limit is reached.
  /// `kind` is the action the definition stands for when an old version
  /// wrote it under another number; by default the number itself.
  void place(std::int32_t version, std::string_view op, std::int8_t apm, std::uint8_t size, std::string_view desc,
             std::uint8_t number, std::optional<std::uint8_t> kind = std::nullopt);
  /// Appends one format letter and its description to the definitions of
  /// `number` under a version condition (slots without a definition are left
  /// alone). Same errors as place, and a format longer than the limit.
  void addFormat(std::int32_t version, std::string_view op, std::string_view formatDesc, char letter,
                 std::uint8_t number);

  [[nodiscard]] const std::vector<SplitPoint>& splitPoints() const noexcept { return versionSplitList; }
  /// The split point list as an XML tree ("ActionDetectorList").
  [[nodiscard]] std::unique_ptr<TSimpleXML> toXmlTree() const;

  // TActionDetectorListDef
  W3gStatus W3G_CALL setVersion(std::int32_t version) override;
  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getCorrespondingActionDetector(std::uint8_t action, TActionDetectorDef** value) override;
  W3gStatus W3G_CALL instanciateAction(std::int32_t version, const char* op, std::int32_t apm, std::int32_t size,
                                       const char* desc, std::uint8_t number) override;
  W3gStatus W3G_CALL updateFormat(std::int32_t version, const char* op, const char* formatDesc, const char* format,
                                  std::uint8_t number) override;
  W3gStatus W3G_CALL parseW3g_actionsTextFile(const char* filename, TALineSink* memo) override;
  W3gStatus W3G_CALL toXMl(tessa::TSimpleXML** value) override;

 private:
  class Reader;

  /// Index of the split point for `version` (inserted when missing) and the
  /// range of split points a condition concerns.
  struct Concerned {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
  };
  Concerned splitFor(std::int32_t version, std::string_view op);
  [[nodiscard]] std::size_t indexFor(std::int32_t version) const noexcept;
  [[nodiscard]] std::vector<SplitPoint> cloneSplits() const;

  /// Fills selected_ from the selected split point; called after every
  /// change of the split points, their tables or the selection.
  void refreshSelected() noexcept;

  std::int32_t Fversion = 0;
  std::int32_t versionIndex = 0;
  std::vector<SplitPoint> versionSplitList;
  // The selected split point's definitions by action byte, asked for every
  // action of a replay.
  DefinitionTable selected_{};
};

/// Bytes a format letter stands for in a fixed layout ("b" 1, "w" 2, "d" and
/// "f" 4, a digit its value); -1 for a letter of variable length ("n", "r");
/// 0 for anything else.
[[nodiscard]] std::int32_t formatLetterWidth(char letter) noexcept;

/// An action that cannot be cut from a player's action bytes: no bytes at
/// all, or a text or a count running past them. It ends the decoding of the
/// replay.
class ActionRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One action cut off the front of a player's action bytes.
struct CutAction {
  std::span<const std::uint8_t> bytes;        // id byte first; empty when nothing could be cut
  const TactionDetector* detector = nullptr;  // the definition used, or none
  bool padding = false;                       // the rest of the block was zero bytes, no action
};

/// The game cache action that stores a unit: three texts, then the unit.
inline constexpr std::uint8_t kActionCacheUnit = 0x6E;

/// Cuts the first action off `rest` with the definitions of the selected
/// version and advances `rest` past it.
///
/// A fixed-size action takes its declared size (less when `rest` is
/// shorter). Variable-size actions: 0x06, 0x16, 0x17, 0x60, 0x6B and 0x70 by
/// the layouts the engine knows (texts up to a zero byte, unit counts), a
/// stored unit (0x6E) as three texts and the rest of the block; any other by
/// its format letters (fixed parts and texts), or the id byte alone when its
/// format has a repeated block. Which layout applies follows the action the
/// definition stands for (its kind), not the byte. An unknown id or a
/// definition of size 0 gives an empty action, is logged ("Action unknown:
/// 0x..", "Action of zero length found time ..") and clears `rest`: the rest
/// of that player's block cannot be told apart. A rest made of zero bytes
/// only is padding: no action, no log line, `padding` set and `rest`
/// cleared. `time` (game milliseconds) only appears in the log lines.
///
/// Throws ActionRangeError for an empty `rest` and for a text or a unit count
/// that runs past its end.
CutAction cutActionSlow(std::span<const std::uint8_t>& rest, std::int32_t time, const TactionDetectorList& list);
inline CutAction cutAction(std::span<const std::uint8_t>& rest, std::int32_t time, const TactionDetectorList& list) {
  // Most actions have a fixed size: cut them here, everything else (and
  // every error) in cutActionSlow.
  if (!rest.empty()) {
    const TactionDetector* detector = list.find(rest[0]);
    if (detector != nullptr && detector->size != kVariableSize && detector->size != 0) {
      const std::size_t length = std::min<std::size_t>(detector->size, rest.size());
      CutAction result{rest.first(length), detector};
      rest = rest.subspan(length);
      return result;
    }
  }
  return cutActionSlow(rest, time, list);
}

/// True when a player's action bytes cut, with `table`, into defined actions
/// of non-zero length that end exactly where the bytes end (zero padding
/// after the last action counts as an end). Logs nothing and throws nothing:
/// it only tells whether a layout fits the bytes.
[[nodiscard]] bool cutsExactly(std::span<const std::uint8_t> bytes, const DefinitionTable& table) noexcept;

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_ACTION_DETECTORS_H
