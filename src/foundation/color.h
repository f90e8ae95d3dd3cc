// The named colour table: default colours of player slots and of every kind
// of log, event and player-list line, the rule that turns a player's leave
// into a colour and a reason, and the player colours by name.
//
// Colours are 32-bit Windows colour values: red in the lowest byte, then
// green, then blue (0x00BBGGRR).
#ifndef TESSA_FOUNDATION_COLOR_H
#define TESSA_FOUNDATION_COLOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessa {

/// One named colour with its label.
struct TColorContainer {
  std::uint32_t color = 0;
  std::string name;
  std::string desc;
};

/// Colours by key, in declaration order; keys match without regard to
/// letter case and keep their first spelling.
class TColorList {
 public:
  /// Label of keys that setColor had to add.
  static constexpr std::string_view kAutoAddedLabel = "Color auto added by setColor";

  /// Index of the key, added with colour 0 and label `desc` when new.
  std::size_t declareColor(std::string_view name, std::string_view desc);
  /// Sets the key's colour, adding the key first when needed.
  void setColor(std::string_view name, std::uint32_t color);
  /// The key's colour; 0 for an unknown key.
  [[nodiscard]] std::uint32_t getColor(std::string_view name) const;

  /// Position of the key, or npos.
  [[nodiscard]] std::size_t indexOf(std::string_view name) const;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] const TColorContainer& at(std::size_t index) const { return entries_.at(index); }
  [[nodiscard]] const std::vector<TColorContainer>& entries() const noexcept { return entries_; }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::vector<TColorContainer> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // folded key -> position
};

/// A table holding the system's default colours, in their fixed order.
[[nodiscard]] TColorList makeDefaultColorList();

/// The program-wide colour table, filled with the defaults on first use.
[[nodiscard]] TColorList& colorList();
/// colorList().getColor(name).
[[nodiscard]] std::uint32_t getColor(std::string_view name);

/// Key prefix for a display: "sbLog" (1, the log text), "sbEvents" (2, the
/// event list), "sbPlayer" (3, the player list), "sb" for anything else.
[[nodiscard]] std::string prepRequest(std::int32_t asIt);
/// Colour of slot colour `playerColour` (0-based): "sbLogPlayer<n>" for the
/// log text, "sbPlayer<n>" for every other display, n = playerColour + 1
/// taken as a byte.
[[nodiscard]] std::uint32_t w3gGetColor(std::int32_t asIt, std::uint8_t playerColour);
/// Colour of prepRequest(asIt) + name, e.g. (2, "ItemSelling").
[[nodiscard]] std::uint32_t w3gGetColor(std::int32_t asIt, std::string_view name);
/// "red", "blue", ... "brown", "black" for player colours 0 to 12; "black"
/// for any other number.
[[nodiscard]] std::string w3gGetHtmlColor(std::int32_t colourNumber);

/// Colour, colour name and reason text for how a player left. `LResult` is
/// the leave record's result, `Ltime` when the player left and `gameLength`
/// the game's length (milliseconds). `StrReason` is replaced by the reason;
/// `StrLeavingColor` is set for the known results and kept otherwise.
/// `didFF` does not change the result.
std::uint32_t W3GetLeavingColor(std::uint32_t LResult, std::int32_t Ltime, std::int32_t gameLength, bool didFF,
                                std::int32_t asIt, std::string& StrLeavingColor, std::string& StrReason);

}  // namespace tessa

#endif  // TESSA_FOUNDATION_COLOR_H
