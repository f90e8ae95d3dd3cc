// The game description at the start of the inflated stream: player records,
// the encoded settings string, the slot table, and the tables that turn
// their codes into display texts.
#ifndef TESSA_ENGINE_W3G_RECORDS_H
#define TESSA_ENGINE_W3G_RECORDS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tessa::engine {

class TplayerList;

/// Decodes the stored settings bytes: every eighth byte (from the first) is
/// a mask; a data byte whose mask bit is clear was stored one higher.
/// Decoding stops at the first stored 0 byte.
[[nodiscard]] std::string decodeSettingsString(std::string_view stored);

[[nodiscard]] std::string convert_speed(std::uint8_t value);
[[nodiscard]] std::string convert_visibility(std::uint8_t flags);
/// Observer code 0..4 (4 for referees).
[[nodiscard]] std::string convert_observers(std::uint8_t code);
/// `ladder`: the host's record carried ladder data.
[[nodiscard]] std::string convert_game_type(std::uint8_t value, bool ladder);
[[nodiscard]] std::string convert_race(std::uint8_t flags, bool isDota);
[[nodiscard]] std::string convert_ai(std::uint8_t value);
[[nodiscard]] std::string convert_select_mode(std::uint8_t value);
/// The chat target text for a chat's 16-bit flags.
[[nodiscard]] std::string convert_chat_mode(std::uint16_t flags, TplayerList& players);

/// Whether a DotA mode text survives the mode validity rules.
[[nodiscard]] bool isValidDotaGameMode(std::string_view mode);

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_RECORDS_H
