#include "foundation/str_util.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tessa {
namespace fs = std::filesystem;

std::string nativePath(std::string_view path) {
  std::string result(path);
#if defined(_WIN32)
  std::replace(result.begin(), result.end(), '/', '\\');
#else
  std::replace(result.begin(), result.end(), '\\', '/');
#endif
  return result;
}

std::string withTrailingSeparator(std::string_view path) {
  std::string result(path);
  if (!result.empty() && !isPathSeparator(result.back())) {
    result.push_back('/');
  }
  return result;
}

std::string_view fileNamePart(std::string_view path) noexcept {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view folderPart(std::string_view path) noexcept {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? std::string_view{} : path.substr(0, pos + 1);
}

std::string_view trimBlanks(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
    --end;
  }
  return text.substr(begin, end - begin);
}

namespace {

// Length of the well-formed UTF-8 sequence at `i` (1 for ASCII), or 0 when
// the bytes there are not one: a stray byte, an overlong form, a surrogate,
// a value above U+10FFFF or a sequence cut short.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    return 1;
  }
  std::size_t extra = 0;
  std::uint32_t code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    code = c & 0x1FU;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    code = c & 0x0FU;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    code = c & 0x07U;
  } else {
    return 0;
  }
  if (text.size() - i <= extra) {
    return 0;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0U) != 0x80U) {
      return 0;
    }
    code = (code << 6) | (cc & 0x3FU);
  }
  if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return extra + 1;
}

}  // namespace

bool isValidUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string convertFromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length != 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // A byte that starts no well-formed sequence is the single-byte
    // character of its value (U+0080..U+00FF), so a name cut inside a
    // character, or written in an old code page, keeps all its text.
    const auto b = static_cast<unsigned char>(text[i]);
    out.push_back(static_cast<char>(0xC0U | (b >> 6)));
    out.push_back(static_cast<char>(0x80U | (b & 0x3FU)));
    ++i;
  }
  return out;
}

void MkDirMulti(std::string_view path) {
  if (path.empty()) {
    return;
  }
  std::string folder = nativePath(path);
  if (isPathSeparator(folder.back())) {
    folder.pop_back();
  }
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) {
    return;  // a root or a drive
  }
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    return;
  }
  MkDirMulti(folderPart(folder));
  fs::create_directory(folder, ec);  // failures are the caller's to notice
}

namespace {

bool fileExists(const std::string& name) {
  std::error_code ec;
  return fs::is_regular_file(name, ec);
}

// Depth-first: a folder's own candidate before its sub-folders, sub-folders
// in the order the file system lists them. Links to folders are not
// followed, so a cycle cannot trap the walk.
bool searchBelow(const std::string& filename, const std::string& folder, std::string& found) {
  const std::string candidate = folder + filename;
  if (fileExists(candidate)) {
    found = candidate;
    return true;
  }
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder),
                            fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return false;
    }
    std::error_code typeEc;
    if (it->is_symlink(typeEc) || !it->is_directory(typeEc)) {
      continue;
    }
    const std::string name = it->path().filename().string();
    if (searchBelow(filename, folder + name + "/", found)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FindFilename(std::string_view filename, std::string_view path) {
  const std::string folder = nativePath(withTrailingSeparator(path));
  const std::string name(filename);
  std::string found;
  // No file has an empty name: walking the whole tree for one would find
  // nothing, however long it took.
  if (!name.empty() && searchBelow(name, folder, found)) {
    return found;
  }
  return folder + name;
}

std::int32_t StrCount(std::string_view str, char c, std::vector<std::string>* pieces) {
  std::int32_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < str.size(); ++i) {
    if (str[i] == c) {
      ++count;
      if (pieces != nullptr) {
        pieces->emplace_back(str.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  if (pieces != nullptr) {
    pieces->emplace_back(str.substr(start));
  }
  return count;
}

std::string PadChar(std::string_view str, char c, std::size_t nb) {
  std::string result(str);
  if (result.size() < nb) {
    result.insert(0, nb - result.size(), c);
  }
  return result;
}

std::string LeadChar(std::string_view str, std::size_t nb, char c) {
  std::string result(str);
  if (result.size() < nb) {
    result.append(nb - result.size(), c);
  }
  return result;
}

std::string TimeToStrHMS(std::uint32_t time) {
  const std::uint32_t hours = time / 3600000U;
  const std::uint32_t minutes = ((time / 1000U) % 3600U) / 60U;
  const std::uint32_t seconds = (time / 1000U) % 60U;
  return PadChar(std::to_string(hours), '0', 2) + ":" + PadChar(std::to_string(minutes), '0', 2) + ":" +
         PadChar(std::to_string(seconds), '0', 2);
}

std::string TimeToStrMS(std::uint32_t time) {
  const std::uint32_t minutes = (time / 1000U) / 60U;
  if (minutes > 0xFFFFU) {
    throw std::out_of_range("Range check error: " + std::to_string(minutes) + " minutes");
  }
  const std::uint32_t seconds = (time / 1000U) % 60U;
  return PadChar(std::to_string(minutes), '0', 2) + ":" + PadChar(std::to_string(seconds), '0', 2);
}

std::string TimeToStrS(std::uint32_t time) { return std::to_string(time / 1000U) + "s"; }

std::string GameTimeToStrMS(std::int32_t time) { return TimeToStrMS(time < 0 ? 0U : static_cast<std::uint32_t>(time)); }

void appendHexByte(std::string& out, std::uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[value >> 4U]);
  out.push_back(kDigits[value & 0x0FU]);
}

std::string HexByte(std::uint8_t value) {
  std::string text;
  appendHexByte(text, value);
  return text;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return result;
}

std::string InverseStr(std::string_view str) { return std::string(str.rbegin(), str.rend()); }

void TStringParser::init(std::string_view str) { StringToParse.assign(str); }

std::string TStringParser::copyKey(std::string_view sep) {
  smatch.assign(sep);
  return std::string(trimBlanks(copyKey()));
}

std::string TStringParser::copyKey() {
  const auto pos = smatch.empty() ? std::string::npos : StringToParse.find(smatch);
  endPos = pos == std::string::npos ? 0 : static_cast<std::int32_t>(pos + 1);
  std::string key = endPos == 0 ? std::string{} : StringToParse.substr(0, pos);
  Next();
  return key;
}

void TStringParser::Next() {
  if (endPos > 0) {
    StringToParse.erase(0, static_cast<std::size_t>(endPos - 1));
  }
  skip();
}

void TStringParser::skip() {
  const auto pos = smatch.empty() ? std::string::npos : StringToParse.find(smatch);
  startPos = pos == std::string::npos ? 0 : static_cast<std::int32_t>(pos + 1);
  if (startPos > 0) {
    StringToParse.erase(0, pos + smatch.size());
  }
}

}  // namespace tessa
