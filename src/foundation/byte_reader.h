// One bounds-checked reader for every binary format the system reads
// (replay streams, action bytes, map tables, pictures, packets): a view of
// the bytes and a cursor, little-endian reads, NUL-terminated texts. Reading
// past the end throws ReadOverrun and leaves the cursor where it was.
#ifndef TESSA_FOUNDATION_BYTE_READER_H
#define TESSA_FOUNDATION_BYTE_READER_H

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessa {

class ReadOverrun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
      : bytes_(bytes), pos_(position <= bytes.size() ? position : bytes.size()) {}

  [[nodiscard]] std::size_t position() const noexcept { return pos_; }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  [[nodiscard]] bool atEnd() const noexcept { return pos_ == bytes_.size(); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

  void seek(std::size_t position) {
    if (position > bytes_.size()) {
      throw ReadOverrun("seek past the end of the data");
    }
    pos_ = position;
  }
  void skip(std::size_t count) { (void)take(count); }

  [[nodiscard]] std::uint8_t u8() { return take(1)[0]; }
  [[nodiscard]] std::uint16_t u16() { return static_cast<std::uint16_t>(little(take(2))); }
  [[nodiscard]] std::uint32_t u32() { return static_cast<std::uint32_t>(little(take(4))); }
  [[nodiscard]] std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  [[nodiscard]] float f32() {
    const std::uint32_t raw = u32();
    float value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
  }
  [[nodiscard]] std::uint8_t peek() const {
    if (pos_ >= bytes_.size()) {
      throw ReadOverrun("read past the end of the data");
    }
    return bytes_[pos_];
  }

  /// The next `count` bytes as a view into the data.
  [[nodiscard]] std::span<const std::uint8_t> take(std::size_t count) {
    if (count > remaining()) {
      throw ReadOverrun("read past the end of the data");
    }
    const auto view = bytes_.subspan(pos_, count);
    pos_ += count;
    return view;
  }

  /// Bytes up to the next NUL (consumed, not returned), or all the rest when
  /// the data end first: for records that a cut stream delivers partly.
  [[nodiscard]] std::string_view cstringOrRest() noexcept {
    const std::string_view rest(reinterpret_cast<const char*>(bytes_.data()) + pos_, remaining());
    const auto nul = rest.find('\0');
    pos_ += nul == std::string_view::npos ? rest.size() : nul + 1;
    return rest.substr(0, nul);
  }

  /// Bytes up to the next NUL (which is consumed, not returned). Without a
  /// NUL before the end this is an overrun.
  [[nodiscard]] std::string_view cstring() {
    if (remaining() == 0) {
      throw ReadOverrun("text without end mark");
    }
    const auto* begin = bytes_.data() + pos_;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, remaining()));
    if (nul == nullptr) {
      throw ReadOverrun("text without end mark");
    }
    const auto length = static_cast<std::size_t>(nul - begin);
    pos_ += length + 1;
    return {reinterpret_cast<const char*>(begin), length};
  }

 private:
  static std::uint64_t little(std::span<const std::uint8_t> raw) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      value |= static_cast<std::uint64_t>(raw[i]) << (8 * i);
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace tessa

#endif  // TESSA_FOUNDATION_BYTE_READER_H
