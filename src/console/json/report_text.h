// The texts of a replay report as UTF-8.
//
// The library writes its report in the encoding it declares, ISO-8859-1:
// a character up to U+00FF is its single byte, any other one a numeric
// character reference ("&#29579;"), and a byte of a replay's text that was
// not UTF-8 to begin with passes as it is. Reports written by other builds
// or re-saved by other programs may hold UTF-8 instead. The JSON report
// must carry proper UTF-8 whatever it is given.
#ifndef TESSA_CONSOLE_JSON_REPORT_TEXT_H
#define TESSA_CONSOLE_JSON_REPORT_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tessa::report_json {

/// Appends the character `c` as UTF-8; a value that is no character
/// (a surrogate, above U+10FFFF) becomes U+FFFD.
void appendUtf8(std::string& out, std::uint32_t c);

/// The character a single byte stands for in a report that is not UTF-8:
/// ISO-8859-1, except that 0x80 to 0x9F are read as Windows-1252 where it
/// defines them (a Windows client's "€" or curly quote is far likelier
/// there than a C1 control character).
[[nodiscard]] std::uint32_t characterOfByte(unsigned char b) noexcept;

/// True when every byte at or above 0x80 belongs to a well-formed UTF-8
/// sequence and there is at least one such sequence.
[[nodiscard]] bool holdsUtf8(std::string_view raw) noexcept;

/// Bytes that are no XML text (a file name) as UTF-8: kept when they are
/// UTF-8 already, else read one by one (characterOfByte).
[[nodiscard]] std::string toUtf8(std::string_view bytes);

/// One value as it stands between its tags (character references still in
/// it), as UTF-8: the references XML knows are decoded ("&amp;", "&lt;",
/// "&gt;", "&quot;", "&apos;", "&#N;", "&#xN;"; a reference to NUL, a
/// surrogate or beyond U+10FFFF gives U+FFFD; an "&" that starts none stays
/// as it is); the bytes themselves pass when the value is UTF-8
/// (holdsUtf8) and are otherwise read one by one (characterOfByte).
/// The result is always well-formed UTF-8.
[[nodiscard]] std::string decodeReportText(std::string_view raw);

}  // namespace tessa::report_json

#endif  // TESSA_CONSOLE_JSON_REPORT_TEXT_H
