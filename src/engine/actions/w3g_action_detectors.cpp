/*
 * Reads a text listing of replay actions into tables of definitions, one table per range of game
 * versions, and uses them to cut a player's byte block into single actions. Reader turns lines
 * into calls of place and addFormat; place must come first, since addFormat skips ids without a
 * definition. Both go through splitFor, which keeps the split points in ascending order, each
 * serving the versions above the one before it up to its own. The array selected_ borrows pointers
 * from the chosen table, so refreshSelected must follow any change of tables. cutActionSlow and
 * cutsExactly share definedLength to measure an action.
 */
#include "engine/actions/w3g_action_detectors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>

#include "engine/interface/w3g_interface_support.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace {

bool contains(std::string_view text, std::string_view part) noexcept {
  return text.find(part) != std::string_view::npos;
}

/// The text after the first `mark`, or empty when there is none.
std::string_view after(std::string_view text, std::string_view mark) noexcept {
  const auto pos = text.find(mark);
  // A missing mark and a mark at the very end both give an empty view, so callers cannot tell the
  // two apart.
  return pos == std::string_view::npos ? std::string_view{} : text.substr(pos + mark.size());
}

/// The text before the first `mark`, or all of it when there is none.
std::string_view before(std::string_view text, std::string_view mark) noexcept {
  return text.substr(0, text.find(mark));
}

/// Characters `from` (1-based) on, at most `count` of them; shorter or empty
/// near the end of the text.
std::string_view chars(std::string_view text, std::size_t from, std::size_t count) noexcept {
  // This test must come before substr, which throws for a start past the end, while this function
  // is noexcept.
  return from - 1 >= text.size() ? std::string_view{} : text.substr(from - 1, count);
}

std::optional<std::uint8_t> parseHexByte(std::string_view text) noexcept {
  // One or two digits only, so the result always fits a byte: "7" gives 7 and "6B" gives 6 * 16 +
  // 11 = 107.
  if (text.empty() || text.size() > 2) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

/// A decimal number with an optional sign and nothing else, within 32 bits.
std::optional<std::int32_t> parseDecimal(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Eleven digits at most cannot overflow the 64-bit value, so the 32-bit range can be tested once
  // at the end. A lone sign is empty by now and fails here.
  if (text.empty() || text.size() > 11) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// "*" applies to all versions and ignores the version number beside it. A plain "=" is not
// accepted.
bool isOperator(std::string_view op) noexcept {
  return op == "<" || op == "<=" || op == ">" || op == ">=" || op == "*";
}

}  // namespace

// Stores for each 'd' letter its byte position counted from the action's id byte, in the slot of
// that letter's index. Repeats of a block go on into the slots behind the format's end. For "brwd"
// slot 3 gets 4 (id, one byte, one word), and the repeats give slot 5 the value 10 and slot 7 the
// value 16, as far as there are slots.
void TactionDetector::computeDwordOffsets() const {
  {
    // Walk the letters once: offsets stay known while only fixed widths
    // have been passed; "r" repeats the letters after it.
    dwordOffsets_.fill(-1);
    const std::string_view letters = format;
    // While this equals the format's length, no repeated block has begun.
    std::size_t blockStart = letters.size();
    std::size_t offset = 1;
    for (std::size_t i = 0; i < kOffsetSlots; ++i) {
      char letter = '\0';
      if (i < blockStart || blockStart >= letters.size()) {
        letter = i < letters.size() ? letters[i] : '\0';
      } else {
        letter = letters[blockStart + (i - blockStart) % (letters.size() - blockStart)];
      }
      // Only 'd' is recorded; an 'f' is just as wide and moves the offset on, but its slot stays
      // -1.
      if (letter == 'd') {
        dwordOffsets_[i] = static_cast<std::int16_t>(offset);
      }
      if (letter == 'b') {
        offset += 1;
      } else if (letter == 'w') {
        offset += 2;
      } else if (letter == 'd' || letter == 'f') {
        offset += 4;
      } else if (letter == 'r' && blockStart == letters.size() && i + 1 < letters.size()) {
        // Requiring a letter after the 'r' keeps the block from being empty, which would make the
        // modulo above divide by zero. The 'r' takes up a slot but no bytes.
        blockStart = i + 1;
      } else {
        // A zero-terminated text, a digit letter, a second 'r' or the end of the format ends the
        // walk, and all later slots stay -1.
        break;
      }
    }
    // Notes the format length these offsets were computed from, as addFormat may append more
    // letters later.
    offsetsFormatSize_ = format.size();
  }
}

// Gives the bytes one format letter stands for, or -1 when the width depends on the data. A digit
// is its own width, so '4' means four bytes, and an unknown letter counts as 0.
std::int32_t formatLetterWidth(char letter) noexcept {
  switch (letter) {
    case 'b':
      return 1;
    case 'w':
      return 2;
    case 'd':
    case 'f':
      return 4;
    case 'n':
    case 'r':
      return -1;
    default:
      return (letter >= '0' && letter <= '9') ? letter - '0' : 0;
  }
}

namespace {

/// Game time as minutes and seconds for log lines; a negative time (never
/// written by the game) keeps its sign instead of wrapping around.
std::string timeText(std::int32_t time) {
  if (time < 0) {
    // Widened to 64 bits before the minus, because negating the lowest 32-bit value would
    // overflow.
    return "-" + TimeToStrMS(static_cast<std::uint32_t>(-static_cast<std::int64_t>(time)));
  }
  return TimeToStrMS(static_cast<std::uint32_t>(time));
}

constexpr std::string_view kChatDescription = "Chat message (not an action)";

/// Keeps a text made by `make` in `holder` and hands out a view of it.
template <typename Make>
W3gStatus deliverHeld(const char** value, std::string& holder, Make make) noexcept {
  return guarded([&] {
    requireOutput(value);
    // The pointer handed out stays good until the same getter runs again on this definition or the
    // definition is destroyed. Each getter passes a holder of its own, so calling one leaves the
    // texts of the others intact.
    holder = make();
    *value = holder.c_str();
  });
}

}  // namespace

// ---- TactionDetector ----------------------------------------------------------

TactionDetector::TactionDetector(std::uint8_t number_, std::int8_t apm, std::uint8_t size_, std::string desc_)
    : APM(apm),
      Selected(number_ == 0 || number_ == 10 || number_ == 60 || number_ == 68),
      desc(std::move(desc_)),
      number(number_),
      size(size_),
      kind(number_) {}

// The constructor sets Selected again from the number, so a changed value is not carried over. The
// display text is left out as well; cloneSplits copies it separately.
std::unique_ptr<TactionDetector> TactionDetector::copy() const {
  auto result = std::make_unique<TactionDetector>(number, APM, size, desc);
  result->format = format;
  result->formatDesc = formatDesc;
  result->kind = kind;
  return result;
}

std::string TactionDetector::apmText() const {
  switch (APM) {
    case 1:
      return "APM+";
    case -1:
      return "APM-";
    case 0:
      return "APM?";
    default:
      return {};
  }
}

std::string TactionDetector::sizeText() const {
  std::string text;
  if (size == 0) {
    text = "NA";
  } else if (size == kVariableSize) {
    text = "var";
  } else {
    text = std::to_string(size);
  }
  return LeadChar(text, 4, ' ');
}

std::string TactionDetector::actionText() const { return "$" + HexByte(number); }
std::string TactionDetector::descText() const { return LeadChar(desc, 60, ' '); }
std::string TactionDetector::formatText() const { return LeadChar(format, 10, ' '); }
std::string TactionDetector::displayText() const { return LeadChar(display, 10, ' '); }

std::unique_ptr<TSimpleXML> TactionDetector::toXmlTree() const {
  auto node = TSimpleXML::createContainer("ActionDetector");
  node->addString("Number", std::to_string(number));
  node->addString("Size", std::to_string(size));
  node->addString("APM", std::to_string(APM));
  node->addString("Desc", desc);
  node->addString("Selected", Selected ? "-1" : "0");
  node->addString("Format", format);
  node->addString("Display", display);
  TSimpleXML& descriptions = node->addContainer("FormatDesc");
  for (const std::string& line : formatDesc) {
    descriptions.addString("string", line);
  }
  return node;
}

// The size the format letters add up to, for comparison with the declared one. It starts at 1 for
// the id byte, so "bd" gives 1 + 1 + 4 = 6. A single 'n' or 'r' makes the whole action variable.
std::int32_t TactionDetector::computedSize() const {
  std::int32_t total = 1;
  for (const char letter : format) {
    const std::int32_t width = formatLetterWidth(letter);
    if (width < 0) {
      return kVariableSize;
    }
    total += width;
  }
  return total;
}

W3gStatus W3G_CALL TactionDetector::toXML(tessa::TSimpleXML** value) {
  return guarded([&] {
    requireOutput(value);
    *value = toXmlTree().release();
  });
}

// The caller owns the copy and ends its life with release().
W3gStatus W3G_CALL TactionDetector::copyImpl(TActionDetectorDef** value) {
  return guarded([&] {
    requireOutput(value);
    *value = copy().release();
  });
}

W3gStatus W3G_CALL TactionDetector::GetAPM(const char** value) {
  return deliverHeld(value, apmHolder_, [this] { return apmText(); });
}

W3gStatus W3G_CALL TactionDetector::GetAction(const char** value) {
  return deliverHeld(value, actionHolder_, [this] { return actionText(); });
}

W3gStatus W3G_CALL TactionDetector::GetSize(const char** value) {
  return deliverHeld(value, sizeHolder_, [this] { return sizeText(); });
}

W3gStatus W3G_CALL TactionDetector::getDesc(const char** value) {
  return deliverHeld(value, descHolder_, [this] { return descText(); });
}

W3gStatus W3G_CALL TactionDetector::getDisplay(const char** value) {
  return deliverHeld(value, displayHolder_, [this] { return displayText(); });
}

W3gStatus W3G_CALL TactionDetector::getFormat(const char** value) {
  return deliverHeld(value, formatHolder_, [this] { return formatText(); });
}

// Destroys the object itself, so nothing may touch it afterwards. It suits copies from copyImpl; a
// definition still held in a list's table is owned there and would be deleted twice.
void W3G_CALL TactionDetector::release() { std::unique_ptr<TactionDetector> owned(this); }

// ---- reading the definition file ------------------------------------------------

namespace {

// This must match a whole line exactly. Everything up to and including it is skipped, and a text
// without it adds no definitions and raises no error.
constexpr std::string_view kStartLine = "2.0 Action ID's";
constexpr std::string_view kEndLine = "3.0 AbilityFlags";
constexpr std::string_view kCheatTableLine =
    "0x20, 0x22-0x32 - Single Player Cheats                       [ * bytes ] [APM-]";
constexpr std::string_view kSeparator = "- - - -";
constexpr std::string_view kRepeatedBlock = "block repeated n times:";
// Texts that stand in the number column of the cheat table's own heading and
// ruler lines rather than a cheat's number.
constexpr std::array<std::string_view, 11> kCheatTableNonNumbers = {" ",  "  ", "io", "- ", " -", "--",
                                                                    " 1", "Ac", "Ch", "ap", "yt"};

struct VersionCondition {
  // The patch number times ten plus the place of its letter: 1.13 is 130 and 1.14b is 142.
  std::int32_t version = 0;
  std::string op;
};

}  // namespace

/// Reads definition lines into a list, one line at a time.
class TactionDetectorList::Reader {
 public:
  // Both the list and the source name are only borrowed and must outlive the reader.
  Reader(TactionDetectorList& list, std::string_view source) : list_(list), source_(source) {}

  void run(std::string_view text) {
    bool started = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      // Checked before the start line is found too, so an overlong line anywhere up to the end
      // line rejects the text. It stands outside the try block, so its message gets the line
      // prefix once.
      if (line.size() > kMaxDefinitionLineLength) {
        fail(lineNumber, "line longer than " + std::to_string(kMaxDefinitionLineLength) + " characters");
      }
      if (!started) {
        started = line == kStartLine;
        continue;
      }
      try {
        processLine(line);
      } catch (const ActionDefinitionError& e) {
        // The parsing steps below throw without knowing their position; source name and line
        // number are added here.
        fail(lineNumber, e.what());
      }
      // The end line has already gone through processLine by now; whatever follows it is not read.
      if (line == kEndLine) {
        break;
      }
    }
  }

 private:
  [[noreturn]] void fail(std::size_t lineNumber, const std::string& what) const {
    throw ActionDefinitionError(std::string(source_) + " line " + std::to_string(lineNumber) + ": " + what);
  }

  void processLine(std::string_view line) {
    // Tested first because this line also begins with "0x" and would otherwise be taken for an
    // action header.
    if (line == kCheatTableLine) {
      inCheatTable_ = true;
      return;
    }
    // Shorter lines inside the cheat table fall through to the ordinary branches below. Only a
    // long separator line, seen by cheatLine, leaves the table.
    if (inCheatTable_ && line.size() > 45) {
      cheatLine(line);
    } else if (line.size() > 2 && line.starts_with("0x")) {
      headerLine(line);
    } else if (line.starts_with(kSeparator)) {
      separator();
    } else if (separators_ == 1) {
      parameterLine(line);
    }
  }

  // Takes a header line apart. From "0x1A - Name [ 5 bytes ] [APM+]" come the number "1A", the
  // description "Name", the size "5" and the marker "APM+". Nothing reaches the list yet; that
  // waits for the first separator, so that continuation lines can still add a condition.
  void headerLine(std::string_view line) {
    // Saved before being overwritten, since only the description further on shows whether this is
    // a continuation line that needs the old values back.
    previousNumber_ = numberText_;
    previousDesc_ = desc_;
    numberText_ = std::string(chars(line, 3, 2));
    const auto dash = line.find('-');
    const std::string_view rest = dash == std::string_view::npos ? std::string_view{} : line.substr(dash + 1);
    const std::string_view desc = trimBlanks(before(rest, " ["));
    if (desc.empty()) {
      // A continuation line: it only names a version condition (and maybe
      // another id) for the entry it follows.
      numberText_ = previousNumber_;
      desc_ = previousDesc_;
      pending_ = std::string(rest);
      return;
    }
    desc_ = std::string(desc);
    // A condition in the header itself is held as well. It then applies to the definition and to
    // the parameter lines that carry no condition of their own.
    if (contains(rest, "version")) {
      pending_ = std::string(rest);
    }
    const std::string_view sizePart = after(rest, " [");
    sizeText_ = std::string(trimBlanks(before(sizePart, "byte")));
    apmText_ = std::string(before(after(sizePart, " ["), "]"));
    inEntry_ = true;
    separators_ = 0;
  }

  // An entry has two separators: the first ends the header and creates the definition, the second
  // closes the entry. The lines between them are its parameters. Separators outside an entry are
  // ignored.
  void separator() {
    if (!inEntry_) {
      return;
    }
    ++separators_;
    if (separators_ == 1) {
      createDefinition();
    } else if (separators_ == 2) {
      inEntry_ = false;
      separators_ = 0;
      previousNumber_.clear();
      // The held condition must not leak into the next entry.
      pending_.clear();
    }
  }

  void createDefinition() {
    if (const auto parsed = parseHexByte(numberText_)) {
      number_ = *parsed;
    }
    std::uint8_t size = kVariableSize;
    // Any "n" in the size text means a variable size. A text that is no number, or one out of
    // range, keeps the variable size set above.
    if (!contains(sizeText_, "n")) {
      const auto parsed = parseDecimal(sizeText_);
      if (parsed && *parsed >= 0 && *parsed <= kVariableSize) {
        size = static_cast<std::uint8_t>(*parsed);
      }
    }
    // The sign is the fourth character, as in "APM+", so a shorter marker has to be refused before
    // it is indexed.
    if (apmText_.size() < 4) {
      throw ActionDefinitionError("APM marker \"" + apmText_ + "\" is too short");
    }
    std::int8_t apm = 0;
    switch (apmText_[3]) {
      case '*':
      case '+':
        apm = 1;
        break;
      case '-':
        apm = -1;
        break;
      default:
        apm = 0;
        break;
    }
    if (contains(desc_, "version")) {
      const VersionCondition condition = extractCondition(desc_);
      list_.place(condition.version, condition.op, apm, size, desc_, number_);
    } else {
      list_.place(kEveryVersion, "*", apm, size, desc_, number_);
    }
    // Places the entry again for the versions of the held condition, under the other id if one is
    // named. The last argument becomes the definition's kind, so variableLength reads a renumbered
    // action by this entry's layout.
    if (!pending_.empty()) {
      const std::optional<std::uint8_t> other = pendingNumber();
      const VersionCondition condition = extractCondition(pending_);
      // The older number still stands for this entry's action.
      list_.place(condition.version, condition.op, apm, size, desc_, other.value_or(number_), number_);
    }
  }

  /// The id a pending condition names, or none when it names the entry's own
  /// id ("el" as in «Select», or "-").
  std::optional<std::uint8_t> pendingNumber() const {
    // The id stands in the third and fourth character of the held text. In " Select" those are
    // "el", which is why that text means the entry's own id.
    const std::string_view text = chars(pending_, 3, 2);
    if (text == "el" || text == "-") {
      return std::nullopt;
    }
    const auto parsed = parseHexByte(text);
    if (!parsed) {
      throw ActionDefinitionError("version condition \"" + pending_ + "\" does not name an action id");
    }
    return parsed;
  }

  // Reads a row by fixed columns: the number in columns 5 and 6, a one-digit size in column 11 and
  // the description from column 20 on. Such a row is complete in itself and needs no separators.
  void cheatLine(std::string_view line) {
    const std::string_view numberText = chars(line, 5, 2);
    if (!numberText.empty() && std::find(kCheatTableNonNumbers.begin(), kCheatTableNonNumbers.end(), numberText) ==
                                   kCheatTableNonNumbers.end()) {
      const auto number = parseHexByte(numberText);
      const std::string_view sizeText = chars(line, 11, 1);
      if (!number) {
        throw ActionDefinitionError("cheat number \"" + std::string(numberText) + "\" is not hexadecimal");
      }
      if (sizeText.size() != 1 || sizeText[0] < '0' || sizeText[0] > '9') {
        throw ActionDefinitionError("cheat size \"" + std::string(sizeText) + "\" is not a digit");
      }
      const auto size = static_cast<std::uint8_t>(sizeText[0] - '0');
      number_ = *number;
      list_.place(kEveryVersion, "*", -1, size, trimBlanks(chars(line, 20, line.size())), number_);
      // The size counts the id byte, so the loop starts at 1: a size of 6 adds five 'b' letters,
      // and computedSize gives 6 again.
      for (std::uint8_t i = 1; i < size; ++i) {
        list_.addFormat(kEveryVersion, "*", "byte", 'b', number_);
      }
    }
    // Reached without an error because columns 5 and 6 of a "- - - -" line hold "- ", which is
    // among the texts that are not numbers.
    if (line.starts_with(kSeparator)) {
      inCheatTable_ = false;
      inEntry_ = false;
      separators_ = 0;
    }
  }

  // Turns a line such as " 1 word - text" into one format letter: the count is its second
  // character, the unit starts at the fourth, and the description follows the first dash. Lines
  // that do not fit this shape are passed over silently.
  void parameterLine(std::string_view line) {
    if (contains(line, kRepeatedBlock)) {
      list_.addFormat(kEveryVersion, "*", "block repeated n times", 'r', number_);
    }
    const auto dash = line.find('-');
    if (dash == std::string_view::npos) {
      return;
    }
    const std::string_view syntax = line.substr(0, dash);
    const std::string_view desc = trimBlanks(line.substr(dash + 1));
    if (!contains(line, "byte") && !contains(line, "word")) {
      return;
    }
    if (line.size() < 2 || !((line[1] >= '0' && line[1] <= '9') || line[1] == 'n')) {
      return;
    }
    const char count = line[1];
    const std::string_view unit = trimBlanks(chars(syntax, 4, syntax.size()));

    // A condition in the line itself wins over the one held from the header, which is not looked
    // at in this branch.
    if (contains(desc, "version")) {
      const VersionCondition condition = extractCondition(desc);
      if (contains(line, "('")) {
        const std::string_view quoted = after(line, "('");
        const std::string_view alternative = before(quoted, "'");
        append(letterFor(count, alternative, desc), desc, condition.version, condition.op, number_);
        // The quoted unit serves the versions below the limit and the ordinary unit the rest. For
        // " 1 word - text ('byte' for version < 1.13)" versions under 130 get 'b' and the others
        // 'w'.
        if (condition.op == "<") {
          append(letterFor(count, unit, desc), desc, condition.version, ">=", number_);
        }
      } else {
        append(letterFor(count, unit, desc), desc, condition.version, condition.op, number_);
      }
      return;
    }
    const std::optional<char> letter = letterFor(count, unit, desc);
    if (pending_.empty()) {
      append(letter, desc, kEveryVersion, "*", number_);
      return;
    }
    const VersionCondition condition = extractCondition(pending_);
    // The letter goes to the other id for the versions of the condition. With "<=" the entry's own
    // id gets it for the versions above, so each id has its parameters where it is in use.
    if (const std::optional<std::uint8_t> other = pendingNumber()) {
      append(letter, desc, condition.version, condition.op, *other);
      if (condition.op == "<=") {
        append(letter, desc, condition.version, ">", number_);
      }
    } else {
      append(letter, desc, condition.version, condition.op, number_);
    }
  }

  static std::optional<char> letterFor(char count, std::string_view unit, std::string_view desc) {
    // A count of 2 to 9 becomes the letter itself, whatever the unit says, and formatLetterWidth
    // later reads it as that many bytes.
    if (count >= '2' && count <= '9') {
      return count;
    }
    if (count == 'n') {
      return 'n';
    }
    if (unit == "byte") {
      return 'b';
    }
    if (unit == "word") {
      return 'w';
    }
    if (unit == "dword") {
      // Matches both "Location" and "location". Either letter is four bytes wide, but
      // computeDwordOffsets records positions for 'd' alone.
      return contains(desc, "ocation") ? 'f' : 'd';
    }
    return std::nullopt;
  }

  void append(std::optional<char> letter, std::string_view desc, std::int32_t version, std::string_view op,
              std::uint8_t number) {
    if (letter) {
      list_.addFormat(version, op, desc, *letter, number);
    }
  }

  /// The condition written after the first "version" of a text, as in
  /// «(version < 1.13)» or «version >= 1.14b».
  static VersionCondition extractCondition(std::string_view text) {
    const auto at = text.find("version");
    if (at == std::string_view::npos) {
      throw ActionDefinitionError("no version condition in \"" + std::string(text) + "\"");
    }
    const std::string_view condition = trimBlanks(text.substr(at + 7));
    const auto blank = condition.find(' ');
    VersionCondition result;
    result.op = std::string(condition.substr(0, blank));
    if (!isOperator(result.op) || blank == std::string_view::npos) {
      throw ActionDefinitionError("no version operator in \"" + std::string(condition) + "\"");
    }
    // The text before the blank is a known operator by now and holds no dot, so the dot lies
    // behind the blank and the subtraction further down cannot wrap.
    const auto dot = condition.find('.');
    if (dot == std::string_view::npos) {
      throw ActionDefinitionError("no version number in \"" + std::string(condition) + "\"");
    }
    // Turns the part after the dot into a number with the letter as its last digit. From ">=
    // 1.14b" comes "14b", the added zero makes it "14b0", and "b0" is replaced by '2', giving 142.
    // Without a letter the zero stays: 1.13 becomes 130.
    std::string digits(condition.substr(dot + 1, blank + 1));
    digits += '0';
    for (char letter = 'a'; letter <= 'i'; ++letter) {
      const std::string pattern{letter, '0'};
      const char replacement = static_cast<char>('1' + (letter - 'a'));
      for (auto pos = digits.find(pattern); pos != std::string::npos; pos = digits.find(pattern, pos)) {
        digits.replace(pos, 2, 1, replacement);
      }
    }
    // A bracket may have been taken along with the number: ">= 1.13)" has become "13)0" here and
    // gives 130 once it is gone.
    std::erase(digits, ')');
    const auto version = parseDecimal(digits);
    if (!version) {
      throw ActionDefinitionError("version \"" + std::string(condition) + "\" is not a number");
    }
    result.version = *version;
    // Patches of a later major release ("2.00") count on from 1000, where a
    // replay of such a patch is looked up (see lookupVersion).
    const auto major = parseDecimal(trimBlanks(condition.substr(blank, dot - blank)));
    // For ">= 2.00" the digits give 0 and the major number adds (2 - 1) * 1000, so the result is
    // 1000.
    if (major && *major >= 2 && *major <= 9) {
      result.version += (*major - 1) * 1000;
    }
    return result;
  }

  TactionDetectorList& list_;
  std::string_view source_;
  std::string numberText_;
  std::string desc_;
  std::string sizeText_;
  std::string apmText_;
  std::string previousNumber_;
  std::string previousDesc_;
  // Text of a version condition that waits for the entry's definition and parameter lines; the
  // second separator empties it.
  std::string pending_;
  std::uint8_t number_ = 0;  // the id last given a definition
  bool inCheatTable_ = false;
  bool inEntry_ = false;
  // Separators seen in the current entry; parameter lines are read only while it is 1.
  int separators_ = 0;
};

// ---- TactionDetectorList ------------------------------------------------------

TactionDetectorList::TactionDetectorList() {
  // Starts with one split point for all versions, so placing something for every version finds it
  // and adds no other. Slot 0 holds an entry of size 0 for chat.
  SplitPoint all;
  all.version = kEveryVersion;
  auto chat = std::make_unique<TactionDetector>(0, 0, 0, std::string(kChatDescription));
  chat->formatDesc.emplace_back();
  all.table.push_back(std::move(chat));
  versionSplitList.push_back(std::move(all));
  refreshSelected();
}

// Rebuilds the borrowed pointers from the table versionIndex names. An index out of range leaves
// them all null. Needed whenever a definition is replaced or the split points move; adding letters
// to a definition does not call for it.
void TactionDetectorList::refreshSelected() noexcept {
  selected_.fill(nullptr);
  if (versionIndex < 0 || static_cast<std::size_t>(versionIndex) >= versionSplitList.size()) {
    return;
  }
  const auto& table = versionSplitList[static_cast<std::size_t>(versionIndex)].table;
  for (std::size_t i = 0; i < table.size() && i < selected_.size(); ++i) {
    selected_[i] = table[i].get();
  }
}

// Gives the layouts of a version without changing the selected one. The pointers are borrowed and
// go stale when the list replaces its definitions.
DefinitionTable TactionDetectorList::tableFor(std::int32_t version) const noexcept {
  DefinitionTable result{};
  if (versionSplitList.empty()) {
    return result;
  }
  const auto& table = versionSplitList[indexFor(version)].table;
  for (std::size_t i = 0; i < table.size() && i < result.size(); ++i) {
    result[i] = table[i].get();
  }
  return result;
}

std::vector<TactionDetectorList::SplitPoint> TactionDetectorList::cloneSplits() const {
  std::vector<SplitPoint> copies;
  copies.reserve(versionSplitList.size());
  for (const SplitPoint& split : versionSplitList) {
    SplitPoint copy;
    copy.version = split.version;
    copy.table.reserve(split.table.size());
    for (const auto& definition : split.table) {
      copy.table.push_back(definition ? definition->copy() : nullptr);
      // Restores what copy() leaves out; an empty slot stays empty so that ids keep their
      // positions.
      if (definition) {
        copy.table.back()->display = definition->display;
      }
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

void TactionDetectorList::parseFile(const std::string& filename, std::vector<std::string>* memo) {
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(filename, ec);
  // Binary mode keeps the number of bytes read equal to the file size, which is compared below;
  // carriage returns are removed later, line by line.
  std::ifstream file(filename, std::ios::binary);
  if (!file || ec) {
    throw ActionDefinitionError("Cannot open file \"" + filename + "\". No such file or directory");
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (fileSize > kMaxDefinitionFileSize) {
    throw ActionDefinitionError("\"" + filename + "\" is larger than " + std::to_string(kMaxDefinitionFileSize) +
                                " bytes");
  }
  std::string text(static_cast<std::size_t>(fileSize), '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (static_cast<std::uintmax_t>(file.gcount()) != fileSize) {
    throw ActionDefinitionError("Cannot read file \"" + filename + "\"");
  }
  parseText(text, memo, filename);
}

void TactionDetectorList::parseText(std::string_view text, std::vector<std::string>* memo, std::string_view source) {
  // Read into a copy so that a file that fails half-way leaves no trace.
  TactionDetectorList work;
  // The copy starts from the present definitions, so a second text adds to the first and replaces
  // the ids it defines again.
  work.versionSplitList = cloneSplits();
  Reader(work, source).run(text);
  // The old definitions are destroyed here, which ends the life of pointers that find or tableFor
  // gave out before.
  versionSplitList = std::move(work.versionSplitList);
  // The text may have added split points, so the index of the selected version has to be found
  // anew; with no version set it is the first one.
  versionIndex = Fversion == 0 ? 0 : static_cast<std::int32_t>(indexFor(Fversion));
  refreshSelected();
  if (memo != nullptr) {
    for (const SplitPoint& split : versionSplitList) {
      memo->push_back(std::to_string(split.version));
    }
  }
}

std::int32_t lookupVersion(std::int32_t version) noexcept {
  return version >= kPatchOffsetVersion ? version - kPatchOffsetVersion : version;
}

// Returns the first split point whose version is not below the wanted one. With split points 129
// and 142, version 130 gets the second. The search relies on ascending order.
std::size_t TactionDetectorList::indexFor(std::int32_t version) const noexcept {
  const std::int32_t wanted = lookupVersion(version);
  for (std::size_t i = 0; i < versionSplitList.size(); ++i) {
    if (versionSplitList[i].version >= wanted) {
      return i;
    }
  }
  // Newer than every split point: the newest layouts serve it.
  return versionSplitList.empty() ? 0 : versionSplitList.size() - 1;
}

void TactionDetectorList::selectVersion(std::int32_t version) {
  // Also keeps the size warnings below from being logged again for an unchanged version.
  if (version == Fversion) {
    return;
  }
  Fversion = version;
  versionIndex = static_cast<std::int32_t>(indexFor(version));
  refreshSelected();
  if (versionSplitList.empty()) {
    return;
  }
  for (const auto& definition : versionSplitList[static_cast<std::size_t>(versionIndex)].table) {
    // A mismatch is only logged: the declared size still decides how a fixed-size action is cut.
    // Slot 0 is exempt.
    if (definition && definition->number != 0 && definition->computedSize() != definition->size) {
      linked_log("warning: " + definition->actionText() + " parameters does not match the declared size");
    }
  }
}

TactionDetector* TactionDetectorList::find(std::uint8_t action) noexcept {
  // Reuses the const overload; dropping const is allowed because this list is not const here.
  return const_cast<TactionDetector*>(std::as_const(*this).find(action));
}

// Counts table slots, the empty ones included, so it is the highest id placed plus one rather than
// the number of definitions.
std::int32_t TactionDetectorList::slotCount() const noexcept {
  if (versionIndex < 0 || static_cast<std::size_t>(versionIndex) >= versionSplitList.size()) {
    return 0;
  }
  return static_cast<std::int32_t>(versionSplitList[static_cast<std::size_t>(versionIndex)].table.size());
}

// Turns a version condition into an inclusive range of split points, adding one where the
// condition's border falls inside a range. "< 130" looks for 129: if missing, it is inserted
// before the next higher one, and the range runs from the first split point to it.
TactionDetectorList::Concerned TactionDetectorList::splitFor(std::int32_t version, std::string_view op) {
  if (!isOperator(op)) {
    throw ActionDefinitionError("unknown version operator \"" + std::string(op) + "\"");
  }
  // Computed in 64 bits so that stepping past either end of the 32-bit range is caught below
  // instead of overflowing.
  std::int64_t wanted = version;
  if (op == "<") {
    --wanted;
  } else if (op == ">") {
    ++wanted;
  }
  if (wanted < std::numeric_limits<std::int32_t>::min() || wanted > std::numeric_limits<std::int32_t>::max()) {
    throw ActionDefinitionError("version " + std::to_string(version) + " " + std::string(op) + " is out of range");
  }
  const auto v = static_cast<std::int32_t>(wanted);
  std::size_t index = 0;
  while (index < versionSplitList.size() && versionSplitList[index].version < v) {
    ++index;
  }
  if (index == versionSplitList.size() || versionSplitList[index].version != v) {
    if (versionSplitList.size() >= kMaxSplitPoints) {
      throw ActionDefinitionError("more than " + std::to_string(kMaxSplitPoints) + " version split points");
    }
    // The new split point takes over the versions the one it splits served,
    // so it starts as a copy of that one (of the newest beyond the end).
    SplitPoint split;
    split.version = v;
    if (!versionSplitList.empty()) {
      const SplitPoint& source = versionSplitList[std::min(index, versionSplitList.size() - 1)];
      split.table.reserve(source.table.size());
      for (const auto& definition : source.table) {
        // Real copies, not shared definitions: letters added later on one side of the border must
        // not show on the other.
        split.table.push_back(definition ? definition->copy() : nullptr);
      }
    }
    versionSplitList.insert(versionSplitList.begin() + static_cast<std::ptrdiff_t>(index), std::move(split));
    // The insertion may have moved the selected version's table up by one place or put a new one
    // in charge of it.
    if (Fversion != 0) {
      versionIndex = static_cast<std::int32_t>(indexFor(Fversion));
    }
    refreshSelected();
  }
  if (op == "<" || op == "<=") {
    return {0, index};
  }
  if (op == ">" || op == ">=") {
    return {index, versionSplitList.size() - 1};
  }
  return {0, versionSplitList.size() - 1};
}

// Replaces the definition of an id in every split point of the range. Each gets an object of its
// own, with an empty format, so letters added earlier are lost.
void TactionDetectorList::place(std::int32_t version, std::string_view op, std::int8_t apm, std::uint8_t size,
                                std::string_view desc, std::uint8_t number, std::optional<std::uint8_t> kind) {
  const Concerned range = splitFor(version, op);
  for (std::size_t i = range.first; i <= range.last; ++i) {
    auto& table = versionSplitList[i].table;
    if (table.size() <= number) {
      // Slots skipped by the resize stay null, which means no definition for those ids.
      table.resize(static_cast<std::size_t>(number) + 1);
    }
    table[number] = std::make_unique<TactionDetector>(number, apm, size, std::string(desc));
    table[number]->kind = kind.value_or(number);
  }
  // The replaced definitions are gone, and selected_ may still point at them.
  refreshSelected();
}

void TactionDetectorList::addFormat(std::int32_t version, std::string_view op, std::string_view formatDesc, char letter,
                                    std::uint8_t number) {
  const Concerned range = splitFor(version, op);
  for (std::size_t i = range.first; i <= range.last; ++i) {
    auto& table = versionSplitList[i].table;
    // An id without a definition is skipped silently, so the order of place before addFormat
    // matters.
    if (number < table.size() && table[number]) {
      TactionDetector& definition = *table[number];
      if (definition.format.size() >= kMaxFormatLetters) {
        throw ActionDefinitionError("more than " + std::to_string(kMaxFormatLetters) + " parameters for " +
                                    definition.actionText());
      }
      // Letter and description are added together, so both have the same index.
      definition.format += letter;
      definition.formatDesc.emplace_back(formatDesc);
    }
  }
}

std::unique_ptr<TSimpleXML> TactionDetectorList::toXmlTree() const {
  auto root = TSimpleXML::createContainer("ActionDetectorList");
  for (const SplitPoint& split : versionSplitList) {
    // Version and action list are siblings; only their order tells which list belongs to which
    // version.
    root->addString("version", std::to_string(split.version));
    TSimpleXML& actions = root->addContainer("ActionList");
    for (const auto& definition : split.table) {
      if (definition) {
        actions.addObject(definition->toXmlTree());
      }
    }
  }
  return root;
}

W3gStatus W3G_CALL TactionDetectorList::setVersion(std::int32_t version) {
  return guarded([&] { selectVersion(version); });
}

W3gStatus W3G_CALL TactionDetectorList::count(std::int32_t* value) { return deliver(value, slotCount()); }

W3gStatus W3G_CALL TactionDetectorList::getCorrespondingActionDetector(std::uint8_t action,
                                                                       TActionDetectorDef** value) {
  // The list stays the owner, so the caller must not release this pointer, and it is good only
  // until the definition is replaced.
  return deliver(value, static_cast<TActionDetectorDef*>(find(action)));
}

W3gStatus W3G_CALL TactionDetectorList::instanciateAction(std::int32_t version, const char* op, std::int32_t apm,
                                                          std::int32_t size, const char* desc, std::uint8_t number) {
  return guarded([&] {
    // Checked before the casts below, which would cut a larger number down without notice: 256
    // would become a size of 0.
    if (op == nullptr || apm < std::numeric_limits<std::int8_t>::min() ||
        apm > std::numeric_limits<std::int8_t>::max() || size < 0 || size > kVariableSize) {
      throw std::invalid_argument("bad definition");
    }
    place(version, op, static_cast<std::int8_t>(apm), static_cast<std::uint8_t>(size),
          desc == nullptr ? std::string_view{} : std::string_view(desc), number);
  });
}

W3gStatus W3G_CALL TactionDetectorList::updateFormat(std::int32_t version, const char* op, const char* formatDesc,
                                                     const char* format, std::uint8_t number) {
  return guarded([&] {
    // Any single character passes, and one that formatLetterWidth does not know adds no bytes to
    // the size.
    if (op == nullptr || format == nullptr || std::strlen(format) != 1) {
      throw std::invalid_argument("one format letter expected");
    }
    addFormat(version, op, formatDesc == nullptr ? std::string_view{} : std::string_view(formatDesc), format[0],
              number);
  });
}

W3gStatus W3G_CALL TactionDetectorList::parseW3g_actionsTextFile(const char* filename, TALineSink* memo) {
  return guarded([&] {
    if (filename == nullptr) {
      throw std::invalid_argument("no file name");
    }
    std::vector<std::string> lines;
    // The lines are collected first and sent on only after the whole file was read, so a failed
    // read sends nothing to memo.
    parseFile(filename, memo == nullptr ? nullptr : &lines);
    if (memo != nullptr) {
      for (const std::string& line : lines) {
        memo->addLine(line.c_str());
      }
    }
  });
}

W3gStatus W3G_CALL TactionDetectorList::toXMl(tessa::TSimpleXML** value) {
  return guarded([&] {
    requireOutput(value);
    *value = toXmlTree().release();
  });
}

// ---- cutting one action -----------------------------------------------------------

namespace {

/// Length of a zero-terminated run starting at `from`, terminator included.
std::size_t zeroRun(std::span<const std::uint8_t> bytes, std::size_t from) {
  // Also keeps the start pointer and the remaining length below valid.
  if (from >= bytes.size()) {
    throw ActionRangeError("text of an action runs past the player's data");
  }
  const auto* begin = bytes.data() + from;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, bytes.size() - from));
  if (nul == nullptr) {
    throw ActionRangeError("text of an action runs past the player's data");
  }
  // The bytes 41 42 00 give 3, and an empty text gives 1, so a text always moves the position on.
  return static_cast<std::size_t>(nul - begin) + 1;
}

// Returns the count unchanged once it is known to fit, so that callers can check and add in one
// step.
std::size_t fixedPart(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  // Written as a subtraction because from + count could wrap; the first test keeps the subtraction
  // from wrapping.
  if (count > bytes.size() || from > bytes.size() - count) {
    throw ActionRangeError("an action runs past the player's data");
  }
  return count;
}

/// Length of a variable-size action that its format letters describe: fixed
/// parts and zero-terminated texts. A repeated block has no count to go by,
/// so such an action (and one without letters) is its id byte alone.
std::size_t formatLength(std::span<const std::uint8_t> rest, std::string_view format) {
  if (format.find('r') != std::string_view::npos) {
    return 1;
  }
  std::size_t length = 1;
  for (const char letter : format) {
    if (letter == 'n') {
      length += zeroRun(rest, length);
    } else {
      // The width is never -1 here, as 'n' is handled above and a format with 'r' has already
      // returned. For "bn" and a two-letter text the length is 1 + 1 + 3 = 5.
      length += fixedPart(rest, length, static_cast<std::size_t>(formatLetterWidth(letter)));
    }
  }
  return length;
}

/// Length of a variable-size action by the action its definition stands for.
std::size_t variableLength(std::span<const std::uint8_t> rest, const TactionDetector& definition) {
  std::size_t length = 1;
  const auto texts = [&](int n) {
    for (int i = 0; i < n; ++i) {
      length += zeroRun(rest, length);
    }
  };
  // Goes by kind rather than number, so an action listed under another id in some versions is
  // still read by the layout it stands for.
  switch (definition.kind) {
    case 0x06:
      texts(1);
      break;
    case 0x16:
    case 0x17: {
      // This check must precede the reads of rest[2] and rest[3]. They hold a count, low byte
      // first, and eight bytes follow per unit: a count of 2 gives 1 + 3 + 16 = 20.
      length += fixedPart(rest, length, 3);
      const std::size_t units = static_cast<std::size_t>(rest[2]) | (static_cast<std::size_t>(rest[3]) << 8);
      length += fixedPart(rest, length, units * 8);
      break;
    }
    case 0x60:
      length += fixedPart(rest, length, 8);
      texts(1);
      break;
    case 0x6B:
      texts(3);
      length += fixedPart(rest, length, 4);
      break;
    case 0x70:
      texts(3);
      break;
    case kActionCacheUnit:
      // The stored unit follows the three texts in a layout of its own
      // (items, hero data); it is the last thing the player's block holds.
      texts(3);
      length = rest.size();
      break;
    default:
      length = formatLength(rest, definition.format);
      break;
  }
  return length;
}

/// Zero bytes only: some hosts fill a player's block up with them after its
/// last action, where nothing was done.
bool isPadding(std::span<const std::uint8_t> rest) noexcept {
  return !rest.empty() && rest[0] == 0 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
}

/// The length `definition` gives the action `rest` starts with: a fixed
/// size as declared (which may exceed `rest`), a variable one as its layout
/// reads; 0 without a definition or for a definition of size 0. Throws
/// ActionRangeError for a text or count that runs past the end.
std::size_t definedLength(std::span<const std::uint8_t> rest, const TactionDetector* definition) {
  if (definition == nullptr) {
    return 0;
  }
  return definition->size == kVariableSize ? variableLength(rest, *definition) : definition->size;
}

}  // namespace

CutAction cutActionSlow(std::span<const std::uint8_t>& rest, std::int32_t time, const TactionDetectorList& list) {
  // Cuts the first action off rest and moves rest behind it. The bytes returned are a view into
  // the caller's data and the detector is borrowed from the list. If a text or count runs past the
  // end the exception leaves rest as it was.
  if (rest.empty()) {
    throw ActionRangeError("empty player action data");
  }
  const std::uint8_t id = rest[0];
  CutAction result;
  // Must come before the lookup: id 0 has the chat entry of size 0, so zero fill would otherwise
  // be logged as an action of zero length.
  if (isPadding(rest)) {
    result.padding = true;
    rest = {};
    return result;
  }
  result.detector = list.find(id);
  if (result.detector == nullptr) {
    linked_log("Action unknown: 0x" + HexByte(id) + "at " + timeText(time));
  }
  // A fixed-size action the block ends inside takes what is left.
  const std::size_t length = std::min(definedLength(rest, result.detector), rest.size());
  // Without a length the start of the next action is unknown, so the remaining data is dropped. An
  // unknown id ends here too, after its own log line.
  if (length == 0) {
    linked_log("Action of zero length found time " + timeText(time));
    rest = {};
    return result;
  }
  result.bytes = rest.first(length);
  rest = rest.subspan(length);
  return result;
}

// Tells whether a table's layouts divide the block without remainder, trailing zero bytes aside;
// empty data counts as a match. It works on its own copy of the span and writes no log lines, so
// several tables can be tried on the same data.
bool cutsExactly(std::span<const std::uint8_t> bytes, const DefinitionTable& table) noexcept {
  try {
    while (!bytes.empty() && !isPadding(bytes)) {
      const std::size_t length = definedLength(bytes, table[bytes[0]]);
      // Stricter than cutActionSlow, which shortens the last action: here a fixed size of 10 with
      // 6 bytes left means that the table does not fit.
      if (length == 0 || length > bytes.size()) {
        return false;
      }
      bytes = bytes.subspan(length);
    }
  } catch (const ActionRangeError&) {
    return false;
  }
  return true;
}

}  // namespace tessa::engine
