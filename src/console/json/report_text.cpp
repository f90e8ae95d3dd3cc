#include "console/json/report_text.h"

#include <array>
#include <cstddef>

#include "foundation/simple_xml.h"
#include "foundation/utf8.h"

namespace tessa::report_json {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

/// Windows-1252 from 0x80 to 0x9F; 0 where it defines no character.
constexpr std::array<std::uint16_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct Named {
  std::string_view name;  // between "&" and ";"
  char c;
};
constexpr Named kNamedReferences[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

/// The reference starting at text[pos] (an "&"): its length and character,
/// or 0 when the "&" starts none.
std::size_t readReference(std::string_view text, std::size_t pos, std::uint32_t& c) noexcept {
  // The longest reference worth reading: "&#x10FFFF;" with leading
  // zeros; anything longer is text.
  constexpr std::size_t kLongest = 32;
  const std::size_t semicolon = text.substr(pos, kLongest).find(';');
  if (semicolon == std::string_view::npos) {
    return 0;
  }
  const std::string_view body = text.substr(pos + 1, semicolon - 1);
  for (const Named& named : kNamedReferences) {
    if (body == named.name) {
      c = static_cast<unsigned char>(named.c);
      return semicolon + 1;
    }
  }
  std::uint32_t value = 0;
  if (readNumericReference(text.substr(0, pos + semicolon + 1), pos, value) != semicolon + 1) {
    return 0;
  }
  c = value == 0 ? kReplacement : value;  // NUL ends texts in too many readers
  return semicolon + 1;
}

}  // namespace

void appendUtf8(std::string& out, std::uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    c = kReplacement;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (c >> 6)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (c >> 12)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (c >> 18)));
    out.push_back(static_cast<char>(0x80U | ((c >> 12) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  }
}

std::uint32_t characterOfByte(unsigned char b) noexcept {
  if (b >= 0x80 && b <= 0x9F && kWindows1252[b - 0x80U] != 0) {
    return kWindows1252[b - 0x80U];
  }
  return b;
}

bool holdsUtf8(std::string_view raw) noexcept {
  bool sequence = false;
  for (std::size_t pos = 0; pos < raw.size();) {
    if (static_cast<unsigned char>(raw[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::uint32_t c = 0;
    const std::size_t length = decodeUtf8(raw, pos, c);
    if (length == 0) {
      return false;
    }
    sequence = true;
    pos += length;
  }
  return sequence;
}

std::string toUtf8(std::string_view bytes) {
  if (holdsUtf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    appendUtf8(out, characterOfByte(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string decodeReportText(std::string_view raw) {
  const bool utf8 = holdsUtf8(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) {
    const auto b = static_cast<unsigned char>(raw[pos]);
    if (b == '&') {
      std::uint32_t c = 0;
      if (const std::size_t length = readReference(raw, pos, c); length != 0) {
        appendUtf8(out, c);
        pos += length;
        continue;
      }
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
    } else if (std::uint32_t c = 0; utf8) {
      const std::size_t length = decodeUtf8(raw, pos, c);
      out.append(raw.substr(pos, length));
      pos += length;
    } else {
      appendUtf8(out, characterOfByte(b));
      ++pos;
    }
  }
  return out;
}

}  // namespace tessa::report_json
