// The replay report: the XML document that sums up a loaded replay, the
// time-synchronisation list and the DotA game summary; and the byte form in
// which reports leave the engine.
//
// The engine's texts are UTF-8 (player and game names, chat), while the
// report declares ISO-8859-1, the encoding its readers have always been
// given. appendReportEncoding bridges the two: every character keeps its
// meaning for any XML reader. The library hands the report's text out in
// that form (W3gGetXML); a program that takes the report as a tree
// (generateXMLReport) writes its text with the same routine, which is why
// this header carries no engine types.
#ifndef TESSA_ENGINE_W3G_REPORT_H
#define TESSA_ENGINE_W3G_REPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/simple_xml.h"
#include "foundation/utf8.h"

namespace tessa {
class TSimpleXML;
}  // namespace tessa

namespace tessa::engine {

class TReplay;

/// The parser the report names: the library's client version text.
inline constexpr std::string_view kReportParserClient = "tessacore - 0.16_7 Legacy version";
/// The processing instructions written ahead of the report's root, in order.
inline constexpr std::string_view kReportDeclaration = R"(?xml version="1.0" encoding="ISO-8859-1"?)";
inline constexpr std::string_view kReportStylesheet =
    R"(?xml-stylesheet type="text/xsl" href="../xml-style/simple-replay-report.xsl"?)";

/// What a report holds beyond its basic information.
struct ReportContent {
  /// Leaves out structures, units and upgrades from the players' item lists,
  /// and the minimap pings and the unknown objects.
  bool basicInfo = false;
  /// Adds the chat log.
  bool chatLog = false;
};

/// The report tree of a loaded replay, dated `genDate` (whole seconds of
/// local time counted as if it were UTC). The replay's data are only read;
/// like every reader of the player list it creates the players missing
/// below the list's count. Times before the game start show as "00:00".
[[nodiscard]] std::unique_ptr<TSimpleXML> buildXMLReport(TReplay& replay, ReportContent content, std::int64_t genDate);
/// The same report as the bytes written out: exactly
/// toReportEncoding(buildXMLReport(...)->toString(0)), written without
/// building the tree, which costs far more than the text for a long game.
[[nodiscard]] std::string buildXMLReportText(TReplay& replay, ReportContent content, std::int64_t genDate);
/// The current local date and time as whole seconds since 1970-01-01 00:00,
/// the local time counted as if it were UTC.
[[nodiscard]] std::int64_t reportGenDate();
/// The report as the bytes written out, dated now (buildXMLReportText).
[[nodiscard]] std::string reportText(TReplay& replay, ReportContent content);

/// The time-synchronisation list: one line per time slot, "orig_time time
/// inc shift owner", numbers in decimal, each line ended by CR LF.
[[nodiscard]] std::string timeSyncText(TReplay& replay);
/// The DotA game summary in the rich-text markup: per team a grey line with
/// the team's race text, then each player's line and a grey empty line.
/// Empty for games that are not DotA.
[[nodiscard]] std::string gameSummaryText(TReplay& replay);

// ---- the report's bytes ------------------------------------------------------

/// The replacement character, written for characters XML cannot carry.
inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

namespace report_detail {

/// True for the characters an XML 1.0 document may contain.
[[nodiscard]] constexpr bool isXmlChar(std::uint32_t c) noexcept {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

/// The bytes that end a run copied as it is: all but printable ASCII, tab,
/// line feed and "&".
inline constexpr auto kRunStops = [] {
  std::array<bool, 256> stops{};
  for (std::size_t b = 0; b < stops.size(); ++b) {
    stops[b] = b >= 0x80 || b == '&' || (b < 0x20 && b != 0x09 && b != 0x0A);
  }
  return stops;
}();

/// The numeric character reference starting at `pos` (readNumericReference;
/// the report writes its hexadecimal ones in lower case).
[[nodiscard]] constexpr std::size_t readReference(std::string_view text, std::size_t pos, std::uint32_t& c) noexcept {
  return readNumericReference(text, pos, c);
}

inline void appendReference(std::string& out, std::uint32_t c) {
  out.append("&#");
  out.append(std::to_string(c));
  out.push_back(';');
}

}  // namespace report_detail

/// Appends a written report (UTF-8 text, as the XML tree writes it), or a
/// piece of one, as the bytes of its declared encoding, ISO-8859-1:
/// - characters up to U+00FF become their single byte;
/// - every other character becomes a numeric character reference "&#N;";
/// - a byte that does not begin a well-formed UTF-8 sequence is taken as the
///   ISO-8859-1 character of its value, so text that is not UTF-8 passes
///   unchanged;
/// - characters an XML document cannot contain (control characters other
///   than tab, line feed and carriage return; U+FFFE, U+FFFF), whether raw
///   or written as a reference, become the reference of U+FFFD;
/// - a carriage return inside a text becomes "&#13;": readers turn a raw
///   one into a line feed. The tree's own line ends (CR LF right after a
///   tag's ">") stay, so a value that begins with CR LF loses that CR;
/// - markup and the references already in the text ("&amp;", "&lt;") stay
///   as they are.
/// `before` is the byte that precedes `text` in the document (0 at its
/// start), so that a piece converts as it would inside the whole.
inline void appendReportEncoding(std::string& out, std::string_view text, char before = '\0') {
  using namespace report_detail;
  const auto previous = [&](std::size_t pos) { return pos == 0 ? before : text[pos - 1]; };
  const auto isLineEnd = [&](std::size_t pos) {
    return previous(pos) == '>' && pos + 1 < text.size() && text[pos + 1] == '\n';
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Plain ASCII and the tree's line ends pass in runs.
    std::size_t run = pos;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (!kRunStops[b]) {
        ++run;
      } else if (b == 0x0D && isLineEnd(run)) {
        run += 2;
      } else {
        break;
      }
    }
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) {
      break;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    std::uint32_t c = 0;
    if (b == '&') {
      const std::size_t length = readReference(text, pos, c);
      if (length != 0 && !isXmlChar(c)) {
        appendReference(out, kReplacementCharacter);
        pos += length;
      } else {
        out.push_back('&');
        ++pos;
      }
    } else if (b == 0x0D) {
      out.append("&#13;");  // not a line end of the tree (those pass above)
      ++pos;
    } else if (b < 0x80) {
      appendReference(out, kReplacementCharacter);  // a control character
      ++pos;
    } else if (const std::size_t length = decodeUtf8(text, pos, c); length == 0) {
      out.push_back(static_cast<char>(b));
      ++pos;
    } else {
      if (c <= 0xFF) {
        out.push_back(static_cast<char>(c));
      } else {
        appendReference(out, isXmlChar(c) ? c : kReplacementCharacter);
      }
      pos += length;
    }
  }
}

/// A written report as the bytes of its declared encoding (see
/// appendReportEncoding).
[[nodiscard]] inline std::string toReportEncoding(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  appendReportEncoding(out, text);
  return out;
}

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_REPORT_H
