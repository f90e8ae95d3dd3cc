// A small JSON writer for the headless watcher's report. Texts taken from
// the network are untrusted bytes: quotes, backslashes and control
// characters are escaped, and every byte that is not part of a valid UTF-8
// sequence is written as \u00XX of its byte value, so the document is always
// valid JSON whatever the capture held.
#ifndef TESSA_WATCHER_HEADLESS_JSON_WRITER_H
#define TESSA_WATCHER_HEADLESS_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::watch {

/// Appends `text` as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

/// Length of the valid UTF-8 sequence starting at `text[0]`, or 0 when the
/// byte there does not begin one (overlong forms, surrogates and code points
/// beyond U+10FFFF are not valid).
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text) noexcept;

/// Writes one JSON document with commas and nesting kept by the writer.
/// Calls must nest properly (a key before each value inside an object);
/// the writer does not check it: it serves our own report code only.
class TJsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  /// The name of the next member of the current object.
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(std::int32_t number) { value(static_cast<std::int64_t>(number)); }
  void value(std::uint32_t number) { value(static_cast<std::uint64_t>(number)); }
  void value(bool flag);
  void null();

  /// key + value in one call.
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  /// An array under `name` of one object per item, filled by `write`.
  template <typename Items, typename Write>
  void objectArray(std::string_view name, const Items& items, Write write) {
    key(name);
    beginArray();
    for (const auto& item : items) {
      beginObject();
      write(item);
      endObject();
    }
    endArray();
  }

  [[nodiscard]] const std::string& text() const noexcept { return out_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  /// Writes the comma and indentation a new value needs.
  void beforeValue();
  void newline();

  std::string out_;
  // One entry per open container: whether it already holds a value.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_HEADLESS_JSON_WRITER_H
