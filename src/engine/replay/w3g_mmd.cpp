#include "engine/replay/w3g_mmd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>

namespace tessa::engine {
namespace {

constexpr std::string_view kValuePrefix = "val:";
constexpr std::string_view kChecksumPrefix = "chk:";
/// How much of a rejected message a log line quotes.
constexpr std::size_t kQuotedText = 120;

/// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return std::string(text);
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
    --end;
  }
  return std::string(text.substr(0, end));
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> parseReal(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> parsePid(std::string_view text) {
  const std::optional<std::int32_t> pid = parseNumber<std::int32_t>(text);
  if (!pid || *pid < 0 || *pid > kMmdMaxPid) {
    return std::nullopt;
  }
  return pid;
}

// The words of each kind of value, in both directions.
template <typename Enum>
struct Word {
  Enum value;
  std::string_view text;
};
constexpr Word<MmdType> kTypes[] = {{MmdType::Int, "int"}, {MmdType::Real, "real"}, {MmdType::String, "string"}};
constexpr Word<MmdGoal> kGoals[] = {{MmdGoal::High, "high"}, {MmdGoal::Low, "low"}, {MmdGoal::None, "none"}};
constexpr Word<MmdSuggestion> kSuggestions[] = {
    {MmdSuggestion::None, "none"}, {MmdSuggestion::Track, "track"}, {MmdSuggestion::Leaderboard, "leaderboard"}};
constexpr Word<MmdFlag> kFlags[] = {{MmdFlag::Winner, "winner"},
                                    {MmdFlag::Loser, "loser"},
                                    {MmdFlag::Drawer, "drawer"},
                                    {MmdFlag::Leaver, "leaver"},
                                    {MmdFlag::Practicing, "practicing"}};

template <typename Enum, std::size_t N>
std::optional<Enum> parseWord(const Word<Enum> (&words)[N], std::string_view text) noexcept {
  for (const Word<Enum>& word : words) {
    if (word.text == text) {
      return word.value;
    }
  }
  return std::nullopt;
}

template <typename Enum, std::size_t N>
std::string_view wordOf(const Word<Enum> (&words)[N], Enum value) noexcept {
  for (const Word<Enum>& word : words) {
    if (word.value == value) {
      return word.text;
    }
  }
  return "unknown";
}

std::optional<MmdType> parseType(std::string_view text) { return parseWord(kTypes, text); }
std::optional<MmdGoal> parseGoal(std::string_view text) { return parseWord(kGoals, text); }
std::optional<MmdSuggestion> parseSuggestion(std::string_view text) { return parseWord(kSuggestions, text); }
std::optional<MmdFlag> parseFlag(std::string_view text) { return parseWord(kFlags, text); }

}  // namespace

std::string_view mmdTypeText(MmdType type) noexcept { return wordOf(kTypes, type); }
std::string_view mmdGoalText(MmdGoal goal) noexcept { return wordOf(kGoals, goal); }
std::string_view mmdSuggestionText(MmdSuggestion suggestion) noexcept { return wordOf(kSuggestions, suggestion); }
std::string_view mmdFlagText(MmdFlag flag) noexcept { return wordOf(kFlags, flag); }

std::string MmdValue::toText() const {
  switch (type) {
    case MmdType::Int:
      return std::to_string(integer);
    case MmdType::Real: {
      char buffer[64];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, real);
      return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    case MmdType::String:
      return text;
  }
  return {};
}

bool MmdPlayer::hasFlag(MmdFlag flag) const noexcept {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<MmdFlag> MmdPlayer::result() const noexcept {
  for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
    if (*it == MmdFlag::Winner || *it == MmdFlag::Loser || *it == MmdFlag::Drawer) {
      return *it;
    }
  }
  return std::nullopt;
}

const MmdValue* MmdPlayer::value(std::size_t variable) const noexcept {
  for (const MmdValue& v : values) {
    if (v.variable == variable) {
      return &v;
    }
  }
  return nullptr;
}

const MmdPlayer* MmdStats::player(std::int32_t pid) const noexcept {
  const auto it = std::lower_bound(players.begin(), players.end(), pid,
                                   [](const MmdPlayer& p, std::int32_t id) { return p.pid < id; });
  return it != players.end() && it->pid == pid ? &*it : nullptr;
}

std::optional<std::size_t> MmdStats::variableIndex(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (variables[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> splitMmdWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    if (words.size() == kMmdMaxWords) {
      return std::nullopt;
    }
    std::string word;
    const bool quoted = text[pos] == '"';
    if (quoted) {
      ++pos;
    }
    bool closed = !quoted;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '\\') {
        if (pos + 1 == text.size()) {
          return std::nullopt;  // an escape of nothing
        }
        word.push_back(text[pos + 1]);
        pos += 2;
        continue;
      }
      if (quoted && c == '"') {
        closed = true;
        ++pos;
        break;
      }
      if (!quoted && c == ' ') {
        break;
      }
      word.push_back(c);
      ++pos;
    }
    if (!closed || (pos < text.size() && text[pos] != ' ')) {
      return std::nullopt;  // an open quote, or text glued to the closing one
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string formatMmdEvent(std::string_view format, const std::vector<std::string>& arguments) {
  std::string text;
  std::size_t pos = 0;
  while (pos < format.size() && text.size() < kMmdMaxEventText) {
    if (format[pos] == '{') {
      const std::size_t close = format.find('}', pos + 1);
      if (close != std::string_view::npos) {
        const std::optional<std::uint32_t> index = parseNumber<std::uint32_t>(format.substr(pos + 1, close - pos - 1));
        if (index && *index < arguments.size()) {
          text.append(arguments[*index]);
          pos = close + 1;
          continue;
        }
      }
    }
    text.push_back(format[pos]);
    ++pos;
  }
  return cut(text, kMmdMaxEventText);
}

void MmdDecoder::feed(std::int32_t time, std::int32_t sender, std::string_view missionKey, std::string_view key,
                      std::int32_t /*value*/) {
  if (missionKey.starts_with(kChecksumPrefix)) {
    // The checksum of message N, stored under key "N"; the messages
    // themselves are taken as they come.
    ++stats_.checksums;
    return;
  }
  const std::optional<std::uint32_t> number = missionKey.starts_with(kValuePrefix)
                                                  ? parseNumber<std::uint32_t>(missionKey.substr(kValuePrefix.size()))
                                                  : std::nullopt;
  if (!number) {
    ++stats_.messages;
    reject("mission key is neither val:N nor chk:N (from player " + std::to_string(sender) + ")",
           std::string(missionKey) + " " + std::string(key));
    return;
  }
  // Every client may send the same message: the message number and its text
  // name it. Ladder maps reuse numbers for different texts, so the number
  // alone does not.
  const std::uint64_t id = std::hash<std::string_view>{}(key) ^ (std::uint64_t{*number} * 0x9E3779B97F4A7C15ULL);
  if (seen_.contains(id)) {
    ++stats_.duplicates;
    return;
  }
  if (seen_.size() >= kMmdMaxMessages) {
    ++stats_.dropped;
    return;
  }
  seen_.insert(id);
  if (key.size() > kMmdMaxMessageText) {
    ++stats_.messages;
    reject("message too long", key);
    return;
  }
  pending_.push_back(Pending{*number, time, std::string(key)});
}

void MmdDecoder::finish() {
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.number < b.number; });
  for (const Pending& p : pending_) {
    message(p.time, p.text);
  }
  std::vector<Pending>().swap(pending_);
}

void MmdDecoder::message(std::int32_t time, std::string_view text) {
  ++stats_.messages;
  const std::optional<std::vector<std::string>> words = splitMmdWords(text);
  if (!words) {
    reject("unbalanced escape or quote, or too many words", text);
    return;
  }
  const std::string_view why = apply(time, text, *words);
  if (!why.empty()) {
    reject(why, text);
  }
}

void MmdDecoder::reject(std::string_view why, std::string_view text) {
  ++stats_.rejected;
  if (stats_.problems.size() < kMmdMaxProblems) {
    std::string line = "W3MMD message not understood (";
    line.append(why).append("): ").append(cut(text, kQuotedText));
    if (text.size() > kQuotedText) {
      line.append("...");
    }
    stats_.problems.push_back(std::move(line));
  }
}

std::string_view MmdDecoder::apply(std::int32_t time, std::string_view text, const std::vector<std::string>& words) {
  if (words.empty()) {
    return "empty message";
  }
  const std::string& kind = words[0];
  if (kind == "init") {
    return applyInit(words);
  }
  if (kind == "DefVarP") {
    return applyDefVar(words);
  }
  if (kind == "VarP") {
    return applyVar(words);
  }
  if (kind == "FlagP") {
    return applyFlag(words);
  }
  if (kind == "DefEvent") {
    return applyDefEvent(words);
  }
  if (kind == "Event") {
    return applyEvent(time, words);
  }
  if (kind == "Blank") {
    return {};
  }
  if (kind == "Custom") {
    if (stats_.custom.size() >= kMmdMaxCustom) {
      ++stats_.dropped;
      return {};
    }
    const std::size_t start = text.find("Custom") + 6;
    std::string_view rest = text.substr(std::min(start, text.size()));
    while (!rest.empty() && rest.front() == ' ') {
      rest.remove_prefix(1);
    }
    stats_.custom.push_back(MmdCustom{time, cut(rest, kMmdMaxText)});
    return {};
  }
  return "unknown kind";
}

std::string_view MmdDecoder::applyInit(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    return "init without a subject";
  }
  if (words[1] == "version") {
    if (words.size() != 4) {
      return "init version needs two numbers";
    }
    const std::optional<std::int32_t> minimum = parseNumber<std::int32_t>(words[2]);
    const std::optional<std::int32_t> current = parseNumber<std::int32_t>(words[3]);
    if (!minimum || !current || *minimum < 0 || *current < 0) {
      return "init version needs two numbers";
    }
    stats_.minimumVersion = *minimum;
    stats_.version = *current;
    return {};
  }
  if (words[1] == "pid") {
    if (words.size() != 4) {
      return "init pid needs a player number and a name";
    }
    const std::optional<std::int32_t> pid = parsePid(words[2]);
    if (!pid) {
      return "bad player number";
    }
    // Some maps send the names again later, as they show them then.
    playerEntry(*pid).name = cut(words[3], kMmdMaxText);
    return {};
  }
  return "unknown init";
}

std::string_view MmdDecoder::applyDefVar(const std::vector<std::string>& words) {
  if (words.size() != 5) {
    return "DefVarP needs a name, type, goal and suggestion";
  }
  const std::optional<MmdType> type = parseType(words[2]);
  const std::optional<MmdGoal> goal = parseGoal(words[3]);
  const std::optional<MmdSuggestion> suggestion = parseSuggestion(words[4]);
  if (!type || !goal || !suggestion) {
    return "unknown type, goal or suggestion";
  }
  const std::string name = cut(words[1], kMmdMaxText);
  if (variableIndex_.contains(name)) {
    return "variable defined twice";
  }
  if (stats_.variables.size() >= kMmdMaxVariables) {
    ++stats_.dropped;
    return {};
  }
  variableIndex_.emplace(name, stats_.variables.size());
  stats_.variables.push_back(MmdVariable{name, *type, *goal, *suggestion});
  return {};
}

std::string_view MmdDecoder::applyVar(const std::vector<std::string>& words) {
  if (words.size() != 5) {
    return "VarP needs a player, a variable, an operation and a value";
  }
  const std::optional<std::int32_t> pid = parsePid(words[1]);
  if (!pid) {
    return "bad player number";
  }
  const auto found = variableIndex_.find(cut(words[2], kMmdMaxText));
  if (found == variableIndex_.end()) {
    return "variable not defined";
  }
  const std::string& op = words[3];
  if (op != "=" && op != "+=" && op != "-=") {
    return "unknown operation";
  }
  const MmdType type = stats_.variables[found->second].type;
  MmdValue next;
  next.variable = found->second;
  next.type = type;
  // The value before the operation: the one set so far, else zero.
  MmdPlayer* const existing = findPlayer(*pid);
  MmdValue* current = nullptr;
  if (existing != nullptr) {
    const auto at = std::find_if(existing->values.begin(), existing->values.end(),
                                 [&](const MmdValue& v) { return v.variable == found->second; });
    current = at != existing->values.end() ? &*at : nullptr;
  }
  switch (type) {
    case MmdType::Int: {
      const std::optional<std::int64_t> operand = parseNumber<std::int64_t>(words[4]);
      if (!operand) {
        return "not an integer";
      }
      const std::int64_t before = current != nullptr ? current->integer : 0;
      std::int64_t after = *operand;
      if ((op == "+=" && __builtin_add_overflow(before, *operand, &after)) ||
          (op == "-=" && __builtin_sub_overflow(before, *operand, &after))) {
        return "integer out of range";
      }
      next.integer = after;
      break;
    }
    case MmdType::Real: {
      const std::optional<double> operand = parseReal(words[4]);
      if (!operand) {
        return "not a real";
      }
      const double before = current != nullptr ? current->real : 0.0;
      const double after = op == "+=" ? before + *operand : op == "-=" ? before - *operand : *operand;
      if (!std::isfinite(after)) {
        return "real out of range";
      }
      next.real = after;
      break;
    }
    case MmdType::String:
      if (op != "=") {
        return "a string can only be set";
      }
      next.text = cut(words[4], kMmdMaxText);
      break;
  }
  if (current != nullptr) {
    *current = std::move(next);
    return {};
  }
  if (valueCount_ >= kMmdMaxValues) {
    ++stats_.dropped;
    return {};
  }
  ++valueCount_;
  MmdPlayer& player = existing != nullptr ? *existing : playerEntry(*pid);
  player.values.push_back(std::move(next));
  return {};
}

std::string_view MmdDecoder::applyFlag(const std::vector<std::string>& words) {
  if (words.size() != 3) {
    return "FlagP needs a player and a flag";
  }
  const std::optional<std::int32_t> pid = parsePid(words[1]);
  if (!pid) {
    return "bad player number";
  }
  const std::optional<MmdFlag> flag = parseFlag(words[2]);
  if (!flag) {
    return "unknown flag";
  }
  MmdPlayer& player = playerEntry(*pid);
  if (!player.hasFlag(*flag)) {
    player.flags.push_back(*flag);
  }
  return {};
}

std::string_view MmdDecoder::applyDefEvent(const std::vector<std::string>& words) {
  if (words.size() < 4) {
    return "DefEvent needs a name, an argument count and a format";
  }
  const std::optional<std::uint32_t> count = parseNumber<std::uint32_t>(words[2]);
  if (!count || *count > kMmdMaxArguments) {
    return "bad argument count";
  }
  if (words.size() != 4 + std::size_t{*count}) {
    return "argument names do not match the count";
  }
  const std::string name = cut(words[1], kMmdMaxText);
  if (eventIndex_.contains(name)) {
    return "event defined twice";
  }
  if (stats_.eventDefinitions.size() >= kMmdMaxEventDefinitions) {
    ++stats_.dropped;
    return {};
  }
  MmdEventDefinition definition;
  definition.name = name;
  for (std::size_t i = 0; i < *count; ++i) {
    definition.argumentNames.push_back(cut(words[3 + i], kMmdMaxText));
  }
  definition.format = cut(words.back(), kMmdMaxEventText);
  eventIndex_.emplace(name, stats_.eventDefinitions.size());
  stats_.eventDefinitions.push_back(std::move(definition));
  return {};
}

std::string_view MmdDecoder::applyEvent(std::int32_t time, const std::vector<std::string>& words) {
  if (words.size() < 2) {
    return "Event needs a name";
  }
  const auto found = eventIndex_.find(cut(words[1], kMmdMaxText));
  if (found == eventIndex_.end()) {
    return "event not defined";
  }
  const MmdEventDefinition& definition = stats_.eventDefinitions[found->second];
  if (words.size() - 2 != definition.argumentNames.size()) {
    return "argument count does not match the definition";
  }
  if (stats_.events.size() >= kMmdMaxEvents) {
    ++stats_.dropped;
    return {};
  }
  MmdEvent event;
  event.time = time;
  event.name = definition.name;
  for (std::size_t i = 2; i < words.size(); ++i) {
    event.arguments.push_back(cut(words[i], kMmdMaxText));
  }
  event.text = formatMmdEvent(definition.format, event.arguments);
  stats_.events.push_back(std::move(event));
  return {};
}

MmdPlayer* MmdDecoder::findPlayer(std::int32_t pid) noexcept {
  const auto it = std::lower_bound(stats_.players.begin(), stats_.players.end(), pid,
                                   [](const MmdPlayer& p, std::int32_t id) { return p.pid < id; });
  return it != stats_.players.end() && it->pid == pid ? &*it : nullptr;
}

MmdPlayer& MmdDecoder::playerEntry(std::int32_t pid) {
  auto it = std::lower_bound(stats_.players.begin(), stats_.players.end(), pid,
                             [](const MmdPlayer& p, std::int32_t id) { return p.pid < id; });
  if (it == stats_.players.end() || it->pid != pid) {
    MmdPlayer player;
    player.pid = pid;
    it = stats_.players.insert(it, std::move(player));
  }
  return *it;
}

}  // namespace tessa::engine
