// MPQ archives through StormLib, BLP1 decoding and map file lookup.
#include "engine/archives/w3g_storm.h"

#include <StormLib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace fs = std::filesystem;

namespace {

// Archives are only ever read: no list file or attribute table is needed to
// find a file by name, and not parsing them leaves a hostile archive less to
// attack. The game reads every archive in the first format, whatever its
// header claims, so the later formats (and their tables) are not looked at.
constexpr DWORD kOpenFlags = MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES | MPQ_OPEN_FORCE_MPQ_V1;
constexpr std::size_t kReadChunk = 64 * 1024;

// The archive header: at a multiple of 512 bytes within the first 128 MiB,
// the first "MPQ\x1A" whose header size is at least 32 bytes; then the
// sector size shift (low byte of the 16-bit value at 14) and the entry
// counts of the hash and block tables (at 24 and 28), 16 bytes per entry.
constexpr std::uint64_t kHeaderAlignment = 512;
constexpr std::uint64_t kHeaderSearchEnd = std::uint64_t{128} << 20;
constexpr std::uint32_t kHeaderSizeV1 = 32;
constexpr std::uint32_t kTableEntrySize = 16;
// Sectors of more than 16 MiB are no archive the game ever made.
constexpr std::uint32_t kMaxSectorShift = 15;

struct StormState {
  bool loaded = false;
  std::string dllPath;
};

StormState& stormState() {
  static StormState state;
  return state;
}

bool isRegularFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(name, ec);
}

std::uint32_t littleU32(const unsigned char* p) noexcept {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The archive library sizes its tables by what the header declares, before
// reading them: a few bytes claiming billions of entries would make it
// allocate gigabytes. This finds the header it will use and refuses tables
// that could not fit in the file, and sector sizes no archive has. Returns
// the reason for refusing, or nothing.
std::optional<std::string> implausibleArchive(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  std::error_code ec;
  const std::uint64_t fileSize = fs::file_size(native, ec);
  if (!in || ec) {
    return "cannot be read";
  }
  const std::uint64_t end = std::min(fileSize, kHeaderSearchEnd);
  for (std::uint64_t offset = 0; offset + kHeaderSizeV1 <= end; offset += kHeaderAlignment) {
    std::array<unsigned char, kHeaderSizeV1> header{};
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
      return "cannot be read";
    }
    if (std::memcmp(header.data(), "MPQ\x1A", 4) != 0 || littleU32(&header[4]) < kHeaderSizeV1) {
      continue;
    }
    const std::uint32_t sectorShift = header[14];
    const std::uint64_t hashEntries = littleU32(&header[24]);
    const std::uint64_t blockEntries = littleU32(&header[28]);
    if (sectorShift > kMaxSectorShift) {
      return "declares sectors of an impossible size";
    }
    if (hashEntries * kTableEntrySize > fileSize || blockEntries * kTableEntrySize > fileSize) {
      return "declares tables larger than the file";
    }
    return std::nullopt;
  }
  return "holds no archive header";
}

// A picture's bytes as bytes.
std::span<const std::uint8_t> asBytes(const std::string& data) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// ---- BLP1 ------------------------------------------------------------------------------

constexpr std::size_t kMipmapCount = 16;
constexpr std::size_t kPaletteEntries = 256;

struct BlpHeader {
  std::uint32_t compression = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint32_t, kMipmapCount> offsets{};
  std::array<std::uint32_t, kMipmapCount> sizes{};
};

BlpHeader readBlpHeader(ByteReader& in) {
  BlpHeader header;
  header.compression = in.u32();
  in.skip(4);  // alpha bits
  header.width = in.u32();
  header.height = in.u32();
  in.skip(8);  // picture type, has mipmaps
  for (auto& offset : header.offsets) {
    offset = in.u32();
  }
  for (auto& size : header.sizes) {
    size = in.u32();
  }
  return header;
}

// The bytes of a mipmap, cut to what the file holds; empty when the entry
// is empty or starts past the end.
std::span<const std::uint8_t> mipmapBytes(std::span<const std::uint8_t> data, std::uint32_t offset,
                                          std::uint32_t size) noexcept {
  if (size == 0 || offset >= data.size()) {
    return {};
  }
  return data.subspan(offset, std::min<std::size_t>(size, data.size() - offset));
}

// JPEG content: the shared header followed by the first mipmap that has
// bytes forms one complete JPEG stream. The decoder reads the first image
// only, so the later mipmaps are left out.
bool decodeBlpJpeg(ByteReader& in, const BlpHeader& header, std::span<const std::uint8_t> data, TBitmap& bitmap,
                   std::string_view name) {
  const std::uint32_t headerSize = in.u32();
  const auto shared = in.take(headerSize);
  std::string stream(reinterpret_cast<const char*>(shared.data()), shared.size());
  for (std::size_t i = 0; i < kMipmapCount; ++i) {
    const auto bytes = mipmapBytes(data, header.offsets[i], header.sizes[i]);
    if (!bytes.empty()) {
      stream.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      break;
    }
  }
  try {
    DecodeJPGFileToBMP(asBytes(stream), bitmap);
    return true;
  } catch (const TPictureError& e) {
    // The picture library's error text goes to the log.
    linked_log(std::string(name) + ": " + e.what());
    return false;
  }
}

// Palette content: 256 colours, then mipmap 0 as one index byte per pixel
// followed by as many alpha bytes (not used). A colour is stored as blue,
// green, red and an unused byte, the same order as the channels of the JPEG
// content.
void decodeBlpPalette(ByteReader& in, const BlpHeader& header, std::span<const std::uint8_t> data, TBitmap& bitmap) {
  std::array<TRgb, kPaletteEntries> palette;
  for (auto& colour : palette) {
    const auto entry = in.take(4);
    colour = TRgb{entry[2], entry[1], entry[0]};
  }
  const std::uint64_t pixels = header.sizes[0] / 2;
  if (pixels == 0) {
    return;
  }
  if (header.width == 0) {
    throw ReadOverrun("palette picture without width");
  }
  ByteReader indexes(data);
  indexes.seek(header.offsets[0]);
  const auto bytes = indexes.take(static_cast<std::size_t>(pixels));
  // Index bytes beyond the picture's own pixels have no place to go.
  const std::uint64_t painted = std::min<std::uint64_t>(pixels, std::uint64_t{header.width} * header.height);
  for (std::uint64_t p = 0; p < painted; ++p) {
    bitmap.setPixel(static_cast<std::uint32_t>(p % header.width), static_cast<std::uint32_t>(p / header.width),
                    palette[bytes[static_cast<std::size_t>(p)]]);
  }
}

// ---- map lookup -------------------------------------------------------------------------

// The file-name part of a map path, or nothing when it could name something
// outside a folder.
std::optional<std::string> mapFileName(std::string_view name) {
  const std::string_view file = fileNamePart(name);
  if (file.empty() || file == "." || file == ".." || file.find(':') != std::string_view::npos ||
      file.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(file);
}

}  // namespace

// ---- TMpqArchive --------------------------------------------------------------------------

std::unique_ptr<TMpqArchive> TMpqArchive::open(const std::string& path, std::uint32_t priority, std::string& error) {
  const std::string native = nativePath(path);
  if (!isRegularFile(native)) {
    error = path + ": no such archive file";
    return nullptr;
  }
  if (const auto reason = implausibleArchive(native)) {
    error = path + ": not a readable archive (" + *reason + ")";
    return nullptr;
  }
  HANDLE handle = nullptr;
  if (!SFileOpenArchive(native.c_str(), priority, kOpenFlags, &handle) || handle == nullptr) {
    error = path + ": not a readable archive (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::error_code ec;
  const std::uint64_t fileSize = fs::file_size(native, ec);
  return std::unique_ptr<TMpqArchive>(new TMpqArchive(handle, path, priority, ec ? 0 : fileSize));
}

TMpqArchive::~TMpqArchive() { SFileCloseArchive(handle_); }

bool TMpqArchive::hasFile(std::string_view archivePath) const {
  return SFileHasFile(handle_, toArchivePath(archivePath).c_str());
}

std::optional<std::string> TMpqArchive::readFile(std::string_view archivePath, std::size_t limit) const {
  const std::string name = toArchivePath(archivePath);
  HANDLE file = nullptr;
  if (!SFileOpenFileEx(handle_, name.c_str(), SFILE_OPEN_FROM_MPQ, &file) || file == nullptr) {
    return std::nullopt;
  }
  struct Closer {
    HANDLE file;
    ~Closer() { SFileCloseFile(file); }
  } closer{file};

  DWORD high = 0;
  const DWORD low = SFileGetFileSize(file, &high);
  if (low == SFILE_INVALID_SIZE && high == 0) {
    return std::nullopt;
  }
  const std::uint64_t size = (std::uint64_t{high} << 32) | low;
  if (size > std::min(limit, kMaxArchiveFileSize)) {
    linked_log("file too large in mpq " + name);
    return std::nullopt;
  }
  // The stored (compressed) bytes must lie in the archive; the library
  // would otherwise allocate whatever the table entry claims.
  DWORD stored = 0;
  if (!SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof stored, nullptr) || stored > fileSize_) {
    linked_log("error while opening stream from mpq " + name);
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min(kReadChunk, bytes.size() - done));
    DWORD read = 0;
    SFileReadFile(file, bytes.data() + done, chunk, &read, nullptr);
    if (read == 0 || read > chunk) {
      // A damaged file: what it declares cannot be read.
      linked_log("error while opening stream from mpq " + name);
      return std::nullopt;
    }
    done += read;
  }
  return bytes;
}

std::string toArchivePath(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

// ---- library state --------------------------------------------------------------------------

void LoadStormDLL(std::string_view path, bool /*bverbose*/) {
  StormState& state = stormState();
  if (state.loaded) {
    return;
  }
  state.dllPath = std::string(path);
  setStatus("storm.dll", "OK: " + state.dllPath + "storm.dll was loaded properly");
  setStatus("ijl15.dll", "OK: " + state.dllPath + "ijl15.dll was loaded properly");
  state.loaded = true;
}

void unLoadStormDll() { stormState() = StormState{}; }

// ---- pictures ---------------------------------------------------------------------------------

bool ExtractImageFromBlp(std::span<const std::uint8_t> data, std::string_view name, TBitmap& bitmap,
                         std::string& errorLog) {
  if (data.size() < 4 || std::string_view(reinterpret_cast<const char*>(data.data()), 4) != "BLP1") {
    errorLog += std::string(name) + " file is not a blp";
    return false;
  }
  try {
    ByteReader in(data, 4);
    const BlpHeader header = readBlpHeader(in);
    if (header.compression > 1) {
      errorLog += std::string(name) + "Format not supported";
      return false;
    }
    bitmap.setSize(header.width, header.height);
    if (header.compression == 0) {
      const bool decoded = decodeBlpJpeg(in, header, data, bitmap, name);
      errorLog.clear();
      return decoded;
    }
    decodeBlpPalette(in, header, data, bitmap);
    errorLog.clear();
    return true;
  } catch (const std::exception&) {
    // Cut short, too large, or pointing outside the file.
    errorLog += std::string(name) + "Exception triggered while trying to convert the file";
    return false;
  }
}

bool SFileToBitmap(const TMpqArchive& archive, std::string_view sfname, TBitmap& bitmap, std::string& errorLog) {
  const auto data = archive.readFile(sfname);
  if (!data) {
    return false;
  }
  return ExtractImageFromBlp(asBytes(*data), sfname, bitmap, errorLog);
}

bool SFileGetMinimap(const TMpqArchive& archive, TBitmap& bitmap, std::string& errorLog) {
  return SFileToBitmap(archive, kMinimapFileName, bitmap, errorLog);
}

// ---- map files -----------------------------------------------------------------------------------

std::string FindMapLocation(std::string_view w3path, std::string_view name) {
  const auto file = mapFileName(name);
  if (!file) {
    linked_log("map not found - image displaying will be partially disabled.");
    return {};
  }
  if (w3path.empty()) {
    // No game folder: only the name as given. Searching "" would walk the
    // whole working folder on every replay.
    const std::string native = nativePath(*file);
    if (isRegularFile(native)) {
      return native;
    }
    linked_log("map not found - image displaying will be partially disabled.");
    return {};
  }
  const std::string folder = withTrailingSeparator(w3path);
  const std::array<std::string, 6> candidates = {
      *file,
      folder + *file,
      folder + "map\\" + *file,
      folder + "Maps\\" + *file,
      folder + "Maps\\Download\\" + *file,
      folder + "Maps\\Scenario\\" + *file,
  };
  for (const auto& candidate : candidates) {
    const std::string native = nativePath(candidate);
    if (isRegularFile(native)) {
      return native;
    }
  }
  const std::string found = nativePath(FindFilename(*file, nativePath(folder)));
  if (!isRegularFile(found)) {
    linked_log("map not found - image displaying will be partially disabled.");
  }
  return found;
}

}  // namespace tessa::engine
