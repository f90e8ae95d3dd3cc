// Text, path and time helpers shared by every deliverable.
#ifndef TESSA_FOUNDATION_STR_UTIL_H
#define TESSA_FOUNDATION_STR_UTIL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessa {

/// True for both folder separators: names read from replays and data files
/// use "\", native paths here use "/".
[[nodiscard]] constexpr bool isPathSeparator(char c) noexcept { return c == '/' || c == '\\'; }
/// `path` with every separator in the platform's own form, so that folder
/// names read from data files ("map\\x.xml") work here.
[[nodiscard]] std::string nativePath(std::string_view path);
/// `path` with a trailing separator, unless it is empty or already has one.
[[nodiscard]] std::string withTrailingSeparator(std::string_view path);
/// The part after the last separator of either kind.
[[nodiscard]] std::string_view fileNamePart(std::string_view path) noexcept;
/// The part up to and including the last separator of either kind ("" if none).
[[nodiscard]] std::string_view folderPart(std::string_view path) noexcept;
/// Text without leading and trailing blanks and control bytes (bytes <= 32).
[[nodiscard]] std::string_view trimBlanks(std::string_view text) noexcept;

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::string_view text) noexcept;
/// A name or message read from a replay in the system code page, which here
/// is UTF-8: every well-formed sequence stays as it is, and each byte that
/// starts none is taken as the single-byte character of its value
/// (U+0080..U+00FF). Nothing is lost, and the result is always valid UTF-8.
[[nodiscard]] std::string convertFromUtf8(std::string_view text);

/// Creates `path` and any missing parents; failures are ignored.
void MkDirMulti(std::string_view path);
/// `path` + `filename` if it exists, else the first match in a depth-first
/// walk of the sub-folders of `path` (symbolic links to folders are not
/// followed). When nothing matches the result names a missing file. An empty
/// `path` stands for the current folder; an empty `filename` matches nothing
/// and is answered without a walk.
[[nodiscard]] std::string FindFilename(std::string_view filename, std::string_view path);
/// Number of bytes `c` in `str`; the pieces between them go to `pieces`.
std::int32_t StrCount(std::string_view str, char c, std::vector<std::string>* pieces = nullptr);
/// `str` with `c` put in front up to `nb` bytes.
[[nodiscard]] std::string PadChar(std::string_view str, char c, std::size_t nb);
/// `str` with `c` appended up to `nb` bytes.
[[nodiscard]] std::string LeadChar(std::string_view str, std::size_t nb, char c);
/// "HH:MM:SS" (hours at least two digits).
[[nodiscard]] std::string TimeToStrHMS(std::uint32_t time);
/// "MM:SS" with minutes not limited to 59; throws std::out_of_range for
/// 65,536 minutes or more.
[[nodiscard]] std::string TimeToStrMS(std::uint32_t time);
/// Whole seconds followed by "s".
[[nodiscard]] std::string TimeToStrS(std::uint32_t time);
/// A game clock as "MM:SS"; times before the start (only damaged data has
/// them) show as the start instead of wrapping round to a huge time.
[[nodiscard]] std::string GameTimeToStrMS(std::int32_t time);
/// Two upper-case hexadecimal digits ("0A").
[[nodiscard]] std::string HexByte(std::uint8_t value);
/// Appends two upper-case hexadecimal digits.
void appendHexByte(std::string& out, std::uint8_t value);
/// `text` with a-z turned into A-Z (other bytes, UTF-8 included, unchanged).
[[nodiscard]] std::string UpperCase(std::string_view text);
/// Bytes in reverse order.
[[nodiscard]] std::string InverseStr(std::string_view str);

/// Splits a text field by field: each copyKey(sep) returns the trimmed text
/// before the next separator and drops it and the separator.
class TStringParser {
 public:
  void init(std::string_view str);
  std::string copyKey(std::string_view sep);
  std::string copyKey();
  void Next();
  void skip();
  [[nodiscard]] const std::string& rest() const noexcept { return StringToParse; }
  [[nodiscard]] std::int32_t startPosition() const noexcept { return startPos; }
  [[nodiscard]] std::int32_t endPosition() const noexcept { return endPos; }

 private:
  std::string StringToParse;
  std::string smatch;
  std::int32_t startPos = 0;
  std::int32_t endPos = 0;
};

}  // namespace tessa

#endif  // TESSA_FOUNDATION_STR_UTIL_H
