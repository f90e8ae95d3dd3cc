/*
 * Reads the replay list SOURCES.tsv from a folder beside the source tree and serves its entries to
 * the tests. The list is loaded on the first call of replaySources() and then kept, so the
 * pointers findReplay() hands out into it stay valid for later calls. A missing list gives an
 * empty vector, which sharedReplaysAvailable() reports as false, while readFileBytes() throws when
 * a file cannot be opened.
 */
#include "support/shared_data.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessa::test {
namespace {

// The fields are views into the text behind `line` and live no longer than it does. Empty fields
// are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) {
      return fields;
    }
    line.remove_prefix(tab + 1);
  }
}

// The number must fill the whole text: "26" gives 26, while "", "26x", " 26" and a value too large
// for T give none.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::vector<ReplaySource> loadSources() {
  std::vector<ReplaySource> sources;
  std::ifstream in(replaysDir() / "SOURCES.tsv", std::ios::binary);
  if (!in) {
    return sources;
  }
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // Binary mode leaves the '\r' of a "\r\n" line end in place; it would otherwise end up in the
    // last field, the map path.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (first) {  // column names
      first = false;
      continue;
    }
    const std::vector<std::string_view> f = splitTabs(line);
    if (f.size() < 8 || f[0].empty()) {
      continue;
    }
    ReplaySource s;
    // Copied, because the fields point into `line`, which the next getline() overwrites.
    s.file = std::string(f[0]);
    s.size = number<std::uint64_t>(f[1]).value_or(0);
    s.header_v = number<std::uint32_t>(f[2]);
    s.ident = std::string(f[3]);
    s.major_version = number<std::uint32_t>(f[4]);
    s.build = number<std::uint32_t>(f[5]);
    s.length_ms = number<std::uint32_t>(f[6]);
    s.map_path = std::string(f[7]);
    sources.push_back(std::move(s));
  }
  return sources;
}

}  // namespace

std::filesystem::path ReplaySource::path() const { return replaysDir() / std::filesystem::path(file); }

std::filesystem::path sharedDir() { return std::filesystem::path(TESSA_SOURCE_DIR "/../shared").lexically_normal(); }

std::filesystem::path replaysDir() { return sharedDir() / "replays"; }

bool sharedReplaysAvailable() {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing. A list with
  // column names but no usable entry also counts as absent.
  return std::filesystem::is_regular_file(replaysDir() / "SOURCES.tsv", ec) && !replaySources().empty();
}

const std::vector<ReplaySource>& replaySources() {
  static const std::vector<ReplaySource> sources = loadSources();
  return sources;
}

const ReplaySource* findReplay(std::string_view file) {
  for (const ReplaySource& s : replaySources()) {
    if (s.file == file) {
      return &s;
    }
  }
  return nullptr;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path.string());
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

// A run of other ASCII characters becomes a single '_': "a - b.w3g" gives "a_b_w3g". A byte from
// 0x80 up becomes two hexadecimal digits, so the bytes C3 A9 give "c3a9".
std::string testNameFor(std::string_view file) {
  std::string name;
  for (const char c : file) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      name += c;
    } else if (u >= 0x80) {
      // Names in other scripts: keep them apart by their bytes.
      static constexpr char kHex[] = "0123456789abcdef";
      name += kHex[u >> 4];
      name += kHex[u & 0x0F];
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

}  // namespace tessa::test
