// Reading UTF-8 text one character at a time, strictly: the report writer
// and the key sender take text from strangers and must tell a character
// from a stray byte the same way.
#ifndef TESSA_FOUNDATION_UTF8_H
#define TESSA_FOUNDATION_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessa {

[[nodiscard]] constexpr bool isContinuation(unsigned char b) noexcept { return (b & 0xC0U) == 0x80U; }

/// The well-formed UTF-8 sequence starting at `pos`: its length, with its
/// character in `c`; 0 when the bytes there are not one (a stray byte, an
/// overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
/// A byte below 0x80 is no sequence here: callers take ASCII on its own.
[[nodiscard]] constexpr std::size_t decodeUtf8(std::string_view text, std::size_t pos, std::uint32_t& c) noexcept {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !isContinuation(at(1))) {
      return 0;
    }
    c = ((lead & 0x1FU) << 6) | (at(1) & 0x3FU);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !isContinuation(at(1)) || !isContinuation(at(2))) {
      return 0;
    }
    if ((lead == 0xE0 && at(1) < 0xA0) || (lead == 0xED && at(1) > 0x9F)) {
      return 0;  // overlong, or a surrogate
    }
    c = ((lead & 0x0FU) << 12) | ((at(1) & 0x3FU) << 6) | (at(2) & 0x3FU);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !isContinuation(at(1)) || !isContinuation(at(2)) || !isContinuation(at(3))) {
      return 0;
    }
    if ((lead == 0xF0 && at(1) < 0x90) || (lead == 0xF4 && at(1) > 0x8F)) {
      return 0;  // overlong, or beyond U+10FFFF
    }
    c = ((lead & 0x07U) << 18) | ((at(1) & 0x3FU) << 12) | ((at(2) & 0x3FU) << 6) | (at(3) & 0x3FU);
    return 4;
  }
  return 0;
}

}  // namespace tessa

#endif  // TESSA_FOUNDATION_UTF8_H
