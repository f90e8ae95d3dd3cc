// Facts about the shared real replays recorded by an independent reader
// (FACTS.jsonl beside them, one replay a line), as plain structs for tests
// that hold the engine's results against them.
#ifndef TESSA_TESTS_SUPPORT_FACTS_H
#define TESSA_TESTS_SUPPORT_FACTS_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::test {

struct FactSettings {
  bool referees = false;
  std::string observerMode;  // "NONE", "FULL", "REFEREES", ...
  bool fixedTeams = false;
  bool fullSharedUnitControl = false;
  bool alwaysVisible = false;
  bool hideTerrain = false;
  bool mapExplored = false;
  bool teamsTogether = false;
  bool randomHero = false;
  bool randomRaces = false;
  std::int64_t speed = 0;
};

struct FactPlayer {
  std::int64_t id = 0;
  std::string name;  // UTF-8 (that reader shows invalid bytes as U+FFFD)
};

struct FactHero {
  std::optional<std::string> id;  // four-character code; none when unknown
  std::int64_t level = 0;
};

struct FactSlot {
  std::int64_t slot = 0;       // 1-based position
  std::int64_t player_id = 0;  // 0 for computers and empty slots
  std::int64_t status = 0;     // 0 empty, 1 closed, 2 used
  std::int64_t computer = 0;
  std::int64_t team = 0;  // 12 (24 in the newest versions) for observers
  std::int64_t colour = 0;
  std::int64_t race_flags = 0;
  std::int64_t ai_strength = 0;
  std::int64_t handicap = 0;
  std::string name;
  std::optional<FactHero> first_hero;
};

struct FactLeave {
  std::int64_t player_id = 0;
  std::int64_t reason = 0;
  std::int64_t result = 0;
  std::int64_t slot_time_ms = 0;  // paused time slots included
};

struct FactChat {
  std::int64_t player_id = 0;
  std::string mode;  // "All", "Team", "Obervers" (sic), "Private"
  std::int64_t time_ms = 0;
  std::string message;
};

struct ReplayFacts {
  std::string file;  // relative to replaysDir(), "/" separated
  std::string game_version;
  std::int64_t build = 0;
  std::string game_name;
  std::string map_path;
  std::string map_checksum;  // eight hex digits, the bytes in file order
  std::array<std::uint8_t, 4> map_checksum_bytes{};
  std::string host;
  std::string speed;  // "Slow", "Normal", "Fast"
  FactSettings settings;
  std::int64_t random_seed = 0;
  std::int64_t start_spots = 0;
  std::int64_t length_ms = 0;
  std::vector<FactPlayer> players;
  std::vector<FactSlot> slots;
  std::vector<FactLeave> leaves;
  std::int64_t reader_warnings = 0;
  std::vector<FactChat> chat;

  [[nodiscard]] std::filesystem::path path() const;
  /// The slot at 1-based position `slot`, or none.
  [[nodiscard]] const FactSlot* findSlot(std::int64_t slot) const;
  /// The player record with id `id`, or none.
  [[nodiscard]] const FactPlayer* findPlayer(std::int64_t id) const;
};

/// The whole facts file, or why it could not be read.
struct FactsFile {
  std::vector<ReplayFacts> replays;
  std::string error;  // empty when every line was read
};

/// One line of the facts file; throws json::JsonError (std::runtime_error)
/// when the line is not JSON or a field is missing or of the wrong kind.
[[nodiscard]] ReplayFacts parseFactsLine(std::string_view line);
/// Reads a facts file; a missing file gives no replays and an error text.
[[nodiscard]] FactsFile loadFactsFile(const std::filesystem::path& path);

/// The shared facts file, read once (empty when the shared folder is absent).
[[nodiscard]] const FactsFile& sharedFacts();
/// The facts for `file` (relative name as in the replay list), or none.
[[nodiscard]] const ReplayFacts* findFacts(std::string_view file);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_FACTS_H
