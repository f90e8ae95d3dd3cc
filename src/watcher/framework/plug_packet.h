// Packet decoders. A decoder declares its packet's layout as a string of
// field letters; the framework reads the packet into fields, never past its
// last byte, before the decoder's own code runs.
//
// Letters (upper case shows the value in valuesText, lower case reads the
// same and shows nothing): "1"-"9" that many bytes as text and one more byte
// skipped; "B" 8-bit, "W" 16-bit, "D" 32-bit little-endian numbers; "I" a
// 16-byte address record; "S" a zero-terminated text; "T" all remaining
// bytes; "r" starts a group of the letters after it, repeated as many times
// as the field before "r" says.
#ifndef TESSA_WATCHER_FRAMEWORK_PLUG_PACKET_H
#define TESSA_WATCHER_FRAMEWORK_PLUG_PACKET_H

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/plug_base.h"

namespace tessa::watch {

/// One field of a decoded packet.
class TBlizzardDatatype {
 public:
  explicit TBlizzardDatatype(char letter) : letter_(letter) {}

  [[nodiscard]] char letter() const noexcept { return letter_; }
  /// The number of a "B", "W" or "D" field (0 when left empty).
  [[nodiscard]] std::uint32_t number() const noexcept { return number_; }
  /// The text of a digit or "S" field, the bytes of a "T" field.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  /// The record of an "I" field.
  [[nodiscard]] const std::array<std::uint8_t, 16>& raw() const noexcept { return raw_; }
  /// The value as valuesText shows it (empty for lower-case letters).
  [[nodiscard]] std::string textForm() const;

  /// Empties the value.
  void clear() noexcept;
  /// Reads the value at `position` of `packet` and moves the position past
  /// it. A fixed-width field without room stays empty and does not move.
  void read(std::span<const std::uint8_t> packet, std::size_t& position);
  void setNumber(std::uint32_t value) noexcept { number_ = value; }

 private:
  char letter_;
  std::uint32_t number_ = 0;
  std::string text_;
  std::array<std::uint8_t, 16> raw_{};
};

/// True for the letters a format may hold.
[[nodiscard]] bool isFieldLetter(char letter) noexcept;

/// The hex dump of log lines: 16 bytes a line and one line after the last
/// full group of 16, each line "[ " + four groups of four "HH " separated by
/// "|" + "]" + the bytes as characters + CR LF.
[[nodiscard]] std::string hexDump(std::span<const std::uint8_t> bytes);

class TPlugPacket : public TPlugBase {
 public:
  /// A decoder of packets `classByte` `id`, laid out as `format`, accepting
  /// the directions of `directionMask` (1 received, 2 sent, 3 both). An
  /// unknown letter in `format` raises std::invalid_argument.
  TPlugPacket(std::uint8_t classByte, std::uint8_t id, std::string_view format, std::uint8_t directionMask);

  [[nodiscard]] std::string_view className() const override { return "TPlugPacket"; }
  /// The text forms of all fields, in order.
  [[nodiscard]] std::string valuesText() override;
  /// Attaches; kind 0 registers under the signature, 1 as the default
  /// decoder, 2 as the ignore decoder.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  /// The describe line with the signature.
  void describe(TDescribedPlugins& lines) override;
  /// Enabled, at least 4 bytes, the signature, and an accepted direction.
  [[nodiscard]] virtual bool matches(const TpacketData& packet);
  /// The decoder's own work on the fields read; `sender` is the side that
  /// sent the packet (none when unknown).
  virtual void process(TConInformation* sender) = 0;

  /// Reads the packet into the fields and processes it (see the unit notes).
  void analyse(const TpacketData& packet);

  [[nodiscard]] std::array<std::uint8_t, 2> signature() const noexcept { return signature_; }
  [[nodiscard]] std::uint8_t directionMask() const noexcept { return directionMask_; }
  [[nodiscard]] const std::vector<TBlizzardDatatype>& fields() const noexcept { return fields_; }
  [[nodiscard]] const TBlizzardDatatype& field(std::size_t index) const { return fields_.at(index); }
  [[nodiscard]] const std::string& repeatLetters() const noexcept { return repeat_; }
  [[nodiscard]] TDateTime captureTime() const noexcept { return captureTime_; }

 private:
  /// Reads the repeated groups, correcting a count the bytes do not bear out.
  void readRepeats(std::span<const std::uint8_t> packet, std::size_t& position);

  std::array<std::uint8_t, 2> signature_;
  std::vector<TBlizzardDatatype> fields_;
  std::uint8_t directionMask_;
  std::string repeat_;
  std::size_t repeatField_ = 0;  // index of the "r" field; 0: none
  TDateTime captureTime_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_PLUG_PACKET_H
