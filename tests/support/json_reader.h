// A small, strict JSON reader for test data (RFC 8259): objects, arrays,
// strings (escapes, \u with surrogate pairs, stored as UTF-8), numbers,
// true, false and null. Whatever is not JSON is refused with the offset of
// the first byte that is wrong; nothing is read beyond the text given.
#ifndef TESSA_TESTS_SUPPORT_JSON_READER_H
#define TESSA_TESTS_SUPPORT_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessa::test::json {

/// Refused text, or a value asked for as what it is not.
class JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& message, std::size_t offset)
      : std::runtime_error(message + " at offset " + std::to_string(offset)), offset_(offset) {}
  explicit JsonError(const std::string& message) : std::runtime_error(message) {}
  /// Byte offset into the parsed text (0 for errors of access).
  [[nodiscard]] std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_ = 0;
};

/// Nesting deeper than this is refused, so that hostile input cannot
/// exhaust the stack.
inline constexpr std::size_t kMaxDepth = 200;

class Value;
using Elements = std::vector<Value>;
/// Members in the order of the text; a name given twice is refused.
using Members = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Array, Object };

  Value() = default;
  explicit Value(bool b) : data_(b) {}
  explicit Value(std::int64_t i) : data_(i) {}
  explicit Value(double d) : data_(d) {}
  explicit Value(std::string s) : data_(std::move(s)) {}
  explicit Value(Elements a) : data_(std::move(a)) {}
  explicit Value(Members o) : data_(std::move(o)) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::Null; }

  /// Each accessor throws JsonError when the value is of another kind.
  [[nodiscard]] bool asBool() const;
  /// Numbers written without fraction or exponent that fit in 64 bits.
  [[nodiscard]] std::int64_t asInt() const;
  /// Any number (integers converted).
  [[nodiscard]] double asDouble() const;
  [[nodiscard]] const std::string& asString() const;
  [[nodiscard]] const Elements& asArray() const;
  [[nodiscard]] const Members& asObject() const;

  /// The member named `name` of an object, or none.
  [[nodiscard]] const Value* find(std::string_view name) const;
  /// The member named `name`; throws JsonError when it is missing.
  [[nodiscard]] const Value& at(std::string_view name) const;

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Elements, Members> data_{nullptr};
};

[[nodiscard]] const char* kindName(Value::Kind kind) noexcept;

/// Parses one JSON text (white space around it allowed); throws JsonError.
[[nodiscard]] Value parse(std::string_view text);

}  // namespace tessa::test::json

#endif  // TESSA_TESTS_SUPPORT_JSON_READER_H
