// SHA-256, for tests that compare bytes with figures recorded by an
// independent tool.
#ifndef TESSA_TESTS_SUPPORT_SHA256_H
#define TESSA_TESTS_SUPPORT_SHA256_H

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tessa::test {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  /// The digest as 64 lower-case hexadecimal digits; ends the hashing.
  [[nodiscard]] std::string hexDigest();
  [[nodiscard]] std::uint64_t length() const noexcept { return length_; }

 private:
  void block(const std::uint8_t* data);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingLength_ = 0;
  std::uint64_t length_ = 0;
};

[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_SHA256_H
