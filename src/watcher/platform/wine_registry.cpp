#include "watcher/platform/wine_registry.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "foundation/lang.h"

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;

/// A folder holding more entries than this is not searched for a name
/// differing in case only: the game's folders hold a few dozen.
constexpr std::size_t kMaxFolderScan = 4096;

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Reads one escaped UTF-16 unit at text[pos] (just after the "\"), moving
/// pos past it. None for an escape that names nothing.
std::optional<std::uint32_t> readEscape(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const char c = text[pos];
  if (c == 'x') {
    ++pos;
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < 4 && pos < text.size() && hexDigit(text[pos]) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(hexDigit(text[pos]));
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  if (c >= '0' && c <= '7') {
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7') {
      value = value * 8 + static_cast<std::uint32_t>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    return value;
  }
  ++pos;
  switch (c) {
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'e': return 0x1B;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return static_cast<unsigned char>(c);
  }
}

/// The escaped text from text[pos] up to the unescaped `end` character;
/// pos ends just past it. None when it never ends, holds a NUL, or a
/// surrogate half stands alone.
std::optional<std::string> readEscaped(std::string_view text, std::size_t& pos, char end) {
  std::string out;
  std::uint32_t pendingHigh = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == end) {
      ++pos;
      if (pendingHigh != 0) return std::nullopt;
      return out;
    }
    if (c != '\\') {
      if (pendingHigh != 0) return std::nullopt;
      out.push_back(c);
      ++pos;
      continue;
    }
    ++pos;
    const std::optional<std::uint32_t> unit = readEscape(text, pos);
    if (!unit || *unit == 0) return std::nullopt;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (pendingHigh != 0) return std::nullopt;
      pendingHigh = *unit;
      continue;
    }
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      if (pendingHigh == 0) return std::nullopt;
      appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (*unit - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    if (pendingHigh != 0) return std::nullopt;
    appendUtf8(out, *unit);
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

/// The string of a value line's right side: "text" or str(2):"text".
std::optional<std::string> stringValue(std::string_view right) {
  for (std::string_view typed : {std::string_view("str(1):"), std::string_view("str(2):")}) {
    if (right.substr(0, typed.size()) == typed) {
      right.remove_prefix(typed.size());
      break;
    }
  }
  if (right.empty() || right.front() != '"') return std::nullopt;
  std::size_t pos = 1;
  std::optional<std::string> value = readEscaped(right, pos, '"');
  if (!value || !trimmed(right.substr(pos)).empty()) return std::nullopt;
  return value;
}

/// The entry of `folder` whose name equals `name` without regard to case.
std::optional<std::string> entryIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  std::size_t seen = 0;
  for (; !error && entries != fs::directory_iterator() && seen < kMaxFolderScan; entries.increment(error), ++seen) {
    const std::string entryName = entries->path().filename().string();
    if (sameTextIgnoringCase(entryName, name)) return entryName;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> winePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return fs::path(prefix);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".wine";
  }
  return std::nullopt;
}

std::optional<std::string> findRegistryString(std::string_view regText, std::string_view key,
                                              std::string_view valueName) {
  bool inKey = false;
  std::size_t start = 0;
  while (start < regText.size()) {
    std::size_t end = regText.find('\n', start);
    if (end == std::string_view::npos) end = regText.size();
    const std::string_view line = trimmed(regText.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t pos = 1;
      const std::optional<std::string> name = readEscaped(line, pos, ']');
      inKey = name && sameTextIgnoringCase(*name, key);
      continue;
    }
    if (!inKey) continue;
    std::optional<std::string> name;
    std::size_t pos = 0;
    if (line.front() == '@') {
      name = std::string();
      pos = 1;
    } else if (line.front() == '"') {
      pos = 1;
      name = readEscaped(line, pos, '"');
    }
    if (!name || pos >= line.size() || line[pos] != '=' || !sameTextIgnoringCase(*name, valueName)) continue;
    return stringValue(trimmed(line.substr(pos + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> readRegistryString(const fs::path& regFile, std::string_view key,
                                              std::string_view valueName) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(regFile, error);
  if (error || size > kMaxRegistryFileSize) return std::nullopt;
  std::ifstream in(regFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return findRegistryString(text, key, valueName);
}

std::optional<fs::path> mapWindowsPath(const fs::path& prefix, std::string_view windowsPath) {
  for (std::string_view device : {std::string_view("\\??\\"), std::string_view("\\\\?\\")}) {
    if (windowsPath.substr(0, device.size()) == device) {
      windowsPath.remove_prefix(device.size());
      break;
    }
  }
  if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
  char letter = windowsPath[0];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string_view rest = windowsPath.substr(2);
  if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') return std::nullopt;

  std::error_code error;
  fs::path drive = prefix / "dosdevices" / (std::string(1, letter) + ":");
  if (!fs::is_directory(drive, error)) {
    drive = prefix / "drive_c";
    if (letter != 'c' || !fs::is_directory(drive, error)) return std::nullopt;
  }

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }

  fs::path mapped = drive;
  for (const std::string& part : parts) {
    fs::path exact = mapped / part;
    if (!fs::exists(fs::symlink_status(exact, error))) {
      if (const std::optional<std::string> found = entryIgnoringCase(mapped, part)) exact = mapped / *found;
    }
    mapped = std::move(exact);
  }
  if (rest.size() > 0 && (rest.back() == '\\' || rest.back() == '/') && !parts.empty()) mapped /= "";
  return mapped;
}

TW3xPathResult loadW3xPath(const fs::path& prefix, const fs::path& programFolder, bool interactive) {
  TW3xPathResult result;
  const std::optional<std::string> value =
      readRegistryString(prefix / "user.reg", kW3xRegistryKey, kW3xRegistryValue);
  if (!value && interactive) result.messages.push_back(loadResString(kW3xKeyMissingText));
  std::optional<fs::path> mapped;
  if (value) mapped = mapWindowsPath(prefix, *value);
  std::error_code error;
  if (!mapped || !fs::exists(*mapped, error)) {
    result.gamePath = programFolder.string();
    if (interactive) result.messages.push_back(loadResString(kW3xPathMissingText));
    return result;
  }
  result.gamePath = mapped->string();
  result.found = true;
  if (interactive) result.messages.push_back(loadResString(kW3xPathSetText) + result.gamePath);
  return result;
}

}  // namespace tessa::watch
