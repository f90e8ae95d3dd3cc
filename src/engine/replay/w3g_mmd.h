// W3MMD statistics: the messages many custom maps (and the ladder maps of
// several versions) send through the game cache "MMD.Dat" to report who won,
// per-player variables and events. Each message is an integer stored under
// the mission key "val:N" whose key is the message text; "chk:N" entries
// carry checksums. The decoder takes those entries one by one and keeps
// what they say as plain values; it knows nothing of the replay around it.
#ifndef TESSA_ENGINE_W3G_MMD_H
#define TESSA_ENGINE_W3G_MMD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessa::engine {

/// The game cache file that carries the messages.
inline constexpr std::string_view kMmdCacheFile = "MMD.Dat";

// Bounds of what one replay keeps: a map that sends more loses the rest,
// counted.
inline constexpr std::size_t kMmdMaxMessages = 20000;    // distinct messages taken
inline constexpr std::size_t kMmdMaxMessageText = 1024;  // a longer message is refused
inline constexpr std::size_t kMmdMaxVariables = 1000;
inline constexpr std::size_t kMmdMaxValues = 20000;  // over all players
inline constexpr std::size_t kMmdMaxEventDefinitions = 1000;
inline constexpr std::size_t kMmdMaxEvents = 5000;
inline constexpr std::size_t kMmdMaxCustom = 1000;
inline constexpr std::size_t kMmdMaxArguments = 32;
inline constexpr std::size_t kMmdMaxWords = 64;
inline constexpr std::int32_t kMmdMaxPid = 255;
inline constexpr std::size_t kMmdMaxText = 256;        // a name, value or argument
inline constexpr std::size_t kMmdMaxEventText = 1024;  // a formatted event
inline constexpr std::size_t kMmdMaxProblems = 5;      // problem lines kept for the log

enum class MmdType : std::uint8_t { Int, Real, String };
enum class MmdGoal : std::uint8_t { High, Low, None };
enum class MmdSuggestion : std::uint8_t { None, Track, Leaderboard };
enum class MmdFlag : std::uint8_t { Winner, Loser, Drawer, Leaver, Practicing };

[[nodiscard]] std::string_view mmdTypeText(MmdType type) noexcept;
[[nodiscard]] std::string_view mmdGoalText(MmdGoal goal) noexcept;
[[nodiscard]] std::string_view mmdSuggestionText(MmdSuggestion suggestion) noexcept;
[[nodiscard]] std::string_view mmdFlagText(MmdFlag flag) noexcept;

/// A per-player variable the map declared (DefVarP).
struct MmdVariable {
  std::string name;
  MmdType type = MmdType::Int;
  MmdGoal goal = MmdGoal::None;
  MmdSuggestion suggestion = MmdSuggestion::None;
};

/// A player's value of a variable, after every operation on it so far.
struct MmdValue {
  std::size_t variable = 0;  // index into MmdStats::variables
  MmdType type = MmdType::Int;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;

  /// The value as the report writes it: an integer in decimal, a real in
  /// its shortest exact form, a string as it is.
  [[nodiscard]] std::string toText() const;
};

/// One player as the map numbers them: `pid` is the player's 0-based slot
/// position.
struct MmdPlayer {
  std::int32_t pid = 0;
  std::string name;              // as the map named the player (init pid); may be empty
  std::vector<MmdFlag> flags;    // distinct, in the order first set
  std::vector<MmdValue> values;  // in the order first set

  [[nodiscard]] bool hasFlag(MmdFlag flag) const noexcept;
  /// The last of winner, loser and drawer the map set, if any.
  [[nodiscard]] std::optional<MmdFlag> result() const noexcept;
  /// The value of the variable at index `variable`, or none.
  [[nodiscard]] const MmdValue* value(std::size_t variable) const noexcept;
};

/// An event kind the map declared (DefEvent).
struct MmdEventDefinition {
  std::string name;
  std::vector<std::string> argumentNames;
  std::string format;  // "{0}", "{1}"... stand for the arguments
};

struct MmdEvent {
  std::int32_t time = 0;  // game time in ms
  std::string name;
  std::vector<std::string> arguments;
  std::string text;  // the definition's format filled in
};

/// A "Custom" message: its text after the kind word.
struct MmdCustom {
  std::int32_t time = 0;
  std::string text;
};

/// Everything the messages of one replay said.
struct MmdStats {
  std::optional<std::int32_t> minimumVersion;  // init version MIN CUR
  std::optional<std::int32_t> version;
  std::vector<MmdVariable> variables;
  std::vector<MmdEventDefinition> eventDefinitions;
  std::vector<MmdPlayer> players;  // by pid
  std::vector<MmdEvent> events;    // in game order
  std::vector<MmdCustom> custom;
  std::uint32_t messages = 0;    // distinct messages taken (understood or not)
  std::uint32_t duplicates = 0;  // a message number and text already taken (several senders)
  std::uint32_t checksums = 0;
  std::uint32_t rejected = 0;  // messages not understood or breaking the convention
  std::uint32_t dropped = 0;   // understood but beyond a bound
  /// The first kMmdMaxProblems rejected messages, as log lines.
  std::vector<std::string> problems;

  /// True when the replay carried no MMD entry at all.
  [[nodiscard]] bool empty() const noexcept {
    return messages == 0 && checksums == 0 && duplicates == 0 && dropped == 0;
  }
  [[nodiscard]] const MmdPlayer* player(std::int32_t pid) const noexcept;
  /// The index of variable `name`, or none.
  [[nodiscard]] std::optional<std::size_t> variableIndex(std::string_view name) const noexcept;
};

/// A message text cut into words: blanks separate them; "\" takes the next
/// character as it is ("\ " a blank, "\\" a backslash, "\"" a quote); a word
/// that starts with a quote runs to the matching quote, blanks included, and
/// loses the quotes. None for a text that ends inside an escape or a quoted
/// word, or that has more than kMmdMaxWords words.
[[nodiscard]] std::optional<std::vector<std::string>> splitMmdWords(std::string_view text);

/// Fills "{0}", "{1}"... of `format` with `arguments`; a placeholder without
/// an argument stays as it is. The result is cut to kMmdMaxEventText bytes.
[[nodiscard]] std::string formatMmdEvent(std::string_view format, const std::vector<std::string>& arguments);

class MmdDecoder {
 public:
  /// One entry of the MMD cache (an integer stored and synchronised):
  /// `sender` is the id of the player whose block carried it. Messages are
  /// kept until finish(): the clients send them as they come, not in the
  /// order the map numbered them.
  void feed(std::int32_t time, std::int32_t sender, std::string_view missionKey, std::string_view key,
            std::int32_t value);
  /// Applies the messages fed, in the order of their numbers (those of one
  /// number in the order they came); stats() is then complete.
  void finish();
  /// Applies one message text at once, as a "val:" entry carries it.
  void message(std::int32_t time, std::string_view text);

  /// What the messages applied so far said.
  [[nodiscard]] const MmdStats& stats() const noexcept { return stats_; }
  [[nodiscard]] bool empty() const noexcept { return stats_.empty() && pending_.empty(); }

 private:
  /// Why a message was not taken; empty when it was.
  std::string_view apply(std::int32_t time, std::string_view text, const std::vector<std::string>& words);
  std::string_view applyInit(const std::vector<std::string>& words);
  std::string_view applyDefVar(const std::vector<std::string>& words);
  std::string_view applyVar(const std::vector<std::string>& words);
  std::string_view applyFlag(const std::vector<std::string>& words);
  std::string_view applyDefEvent(const std::vector<std::string>& words);
  std::string_view applyEvent(std::int32_t time, const std::vector<std::string>& words);
  void reject(std::string_view why, std::string_view text);
  [[nodiscard]] MmdPlayer* findPlayer(std::int32_t pid) noexcept;
  /// The entry of `pid`, created when missing.
  MmdPlayer& playerEntry(std::int32_t pid);

  struct Pending {
    std::uint32_t number;
    std::int32_t time;
    std::string text;
  };
  MmdStats stats_;
  std::vector<Pending> pending_;
  std::unordered_set<std::uint64_t> seen_;  // message number and text hash of the messages taken
  std::unordered_map<std::string, std::size_t> variableIndex_;
  std::unordered_map<std::string, std::size_t> eventIndex_;
  std::size_t valueCount_ = 0;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_MMD_H
