#include "engine/replay/w3g_container.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessa::engine {
namespace {

// Little-endian reads at fixed offsets; a read past the end leaves the
// field as it was, which is how short files come out of the header.
template <typename T>
bool readAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return false;
  }
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (static_cast<T>(bytes[offset + i]) << (8 * i)));
  }
  out = value;
  return true;
}

std::string readText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  if (offset >= bytes.size()) {
    return {};
  }
  const std::size_t n = std::min(size, bytes.size() - offset);
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), n);
}

constexpr std::string_view kLimitReached = "inflated data too large";

/// One raw inflater for all blocks of a replay: resetting it per block keeps
/// its state and window instead of allocating both for every 8 KiB block.
class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (started_) {
      inflateEnd(&zs_);
    }
  }

  /// The stream, ready for a new raw deflate stream with `windowBits`; null
  /// when zlib could not start.
  z_stream* begin(int windowBits) {
    if (!started_) {
      started_ = inflateInit2(&zs_, -windowBits) == Z_OK;
      return started_ ? &zs_ : nullptr;
    }
    return inflateReset2(&zs_, -windowBits) == Z_OK ? &zs_ : nullptr;
  }

 private:
  z_stream zs_{};
  bool started_ = false;
};

struct BlockHeader {
  std::uint32_t compressedSize = 0;
  std::uint32_t inflatedSize = 0;
  std::size_t headerSize = 0;
};

// Inflates one block's zlib data, appending to `out`. Returns an empty
// reason on success, otherwise why the block is damaged. The game flushes
// each block without finishing the stream, so running out of input after
// all data was consumed is the normal end of a block.
std::string_view inflateBlock(Inflater& inflater, std::span<const std::uint8_t> input, bool cutShort,
                              std::size_t sizeHint, ByteBuffer& out) {
  // The game flushes each block's stream without finishing it, so the
  // stream's closing checksum is never there to verify: the two-byte zlib
  // header is checked here and the deflate data inflated raw, which spares
  // a running checksum over every inflated byte.
  if (input.size() < 2) {
    return cutShort ? "data cut short" : "corrupt zlib data";
  }
  const unsigned cmf = input[0];
  const unsigned flg = input[1];
  if ((cmf & 0x0FU) != Z_DEFLATED || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20U) != 0) {
    return "corrupt zlib data";
  }
  z_stream* stream = inflater.begin(static_cast<int>((cmf >> 4) + 8));
  if (stream == nullptr) {
    return "zlib could not start";
  }
  z_stream& zs = *stream;
  zs.next_in = const_cast<Bytef*>(input.data() + 2);
  zs.avail_in = static_cast<uInt>(input.size() - 2);
  // Room for the whole block in one call in the usual case.
  const std::size_t chunk = std::clamp<std::size_t>(sizeHint, 4096, 1024 * 1024) + 1024;
  std::string_view failure;
  for (;;) {
    const std::size_t before = out.size();
    out.resize(before + chunk);
    zs.next_out = out.data() + before;
    zs.avail_out = static_cast<uInt>(chunk);
    const int rc = inflate(&zs, Z_SYNC_FLUSH);
    out.resize(before + (chunk - zs.avail_out));
    if (out.size() > kMaxInflatedSize) {
      failure = kLimitReached;
      break;
    }
    if (rc == Z_STREAM_END) {
      break;
    }
    const bool inputUsed = zs.avail_in == 0 && zs.avail_out != 0;
    if (rc == Z_OK && !inputUsed) {
      continue;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      if (cutShort) {
        failure = "data cut short";
      }
      break;
    }
    failure = "corrupt zlib data";
    break;
  }
  return failure;
}

}  // namespace

// The GRBN container, as the game's later releases write it:
//
//   offset  size  content
//        0     4  "GRBN"
//        4     4  container version (2)
//        8     4  not read (11)
//       12     4  size of the metadata area that follows the header (51200)
//       16    20  not read (0, 0, 1, 0, 0)
//       36     4  game length in ms, the same value as in the classic header
//       40    88  zero
//      128     m  metadata area: one zlib stream (the game, its settings and
//                 players as tagged fields) padded with zero bytes to m
//    128+m  rest  a complete classic replay: "Warcraft III recorded game"
//                 header and zlib blocks, up to the end of the file
//
// Everything the report needs is in the classic replay, so only the
// metadata size is read: it locates the classic replay, which then goes
// through the same header and block code as a classic file. The metadata
// stream is not inflated. In the files seen it is one protocol-buffer
// message: field 1 a format number (2), field 3 the game (field 1 a game
// id, 2 the host's name, then one field 4 per slot: 1 slot index, 2 team,
// 3 the player: 1 the platform's account number, 2 and 25 the name, 35 a
// clan or team tag; further fields hold the map, the platform's client
// version ("1.6.12"), the game version ("1.28.0") and the game server's
// address). Everything a report shows of it is in the classic replay too;
// the account numbers and server address are the platform's, not shown.
// The version is not checked: the classic signature where the size points
// is what shows that the layout is understood.
bool isGrbnFile(std::span<const std::uint8_t> file) noexcept {
  return file.size() >= kGrbnSignature.size() &&
         std::equal(kGrbnSignature.begin(), kGrbnSignature.end(), file.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::span<const std::uint8_t> classicReplayOf(std::span<const std::uint8_t> file) {
  if (!isGrbnFile(file)) {
    return file;
  }
  if (file.size() < kGrbnHeaderSize) {
    throw ReplayError(W3G_E_READ, "Read error: the file ends inside its GRBN header (" +
                                      std::to_string(file.size()) + " of " + std::to_string(kGrbnHeaderSize) +
                                      " bytes)");
  }
  std::uint32_t metadataSize = 0;
  (void)readAt(file, kGrbnMetadataSizeField, metadataSize);
  const std::size_t start = kGrbnHeaderSize + std::size_t{metadataSize};
  if (start > file.size()) {
    throw ReplayError(W3G_E_READ, "Read error: the GRBN file ends before its replay data (" +
                                      std::to_string(file.size()) + " bytes, replay data at " +
                                      std::to_string(start) + ")");
  }
  const std::span<const std::uint8_t> classic = file.subspan(start);
  if (readText(classic, 0, kReplaySignature.size()) != kReplaySignature) {
    throw ReplayError(W3G_E_FORMAT,
                      "Malformed replay data: the GRBN file holds no replay at offset " + std::to_string(start));
  }
  return classic;
}

THeader parseHeader(std::span<const std::uint8_t> file) {
  THeader h;
  h.intro = readText(file, 0, 28);
  readAt(file, 28, h.header_size);
  readAt(file, 32, h.c_size);
  readAt(file, 36, h.header_v);
  readAt(file, 40, h.u_size);
  readAt(file, 44, h.blocks);
  if (h.header_v == 0) {
    readAt(file, 48, h.minor_v);
    readAt(file, 50, h.major_v);
    readAt(file, 52, h.build_v);
    readAt(file, 54, h.flags);
    readAt(file, 56, h.length);
    readAt(file, 60, h.checksum);
    h.ident = "WAR3";
  } else if (h.header_v == 1) {
    h.ident = readText(file, 48, 4);
    h.minor_v = 0;
    std::uint32_t version = 0;
    if (readAt(file, 52, version)) {
      h.major_v = static_cast<std::uint16_t>(version & 0xFFFFU);
    }
    readAt(file, 56, h.build_v);
    readAt(file, 58, h.flags);
    readAt(file, 60, h.length);
    readAt(file, 64, h.checksum);
  }
  if (h.length >= 0x80000000U) {
    throw ReplayError(W3G_E_RANGE, "Range check error: game length " + std::to_string(h.length) + " ms");
  }
  return h;
}

bool isReplayHeaderOk(const THeader& header) noexcept {
  return std::string_view(header.intro).starts_with(kReplaySignature);
}

bool usesWideBlockHeaders(const THeader& header) noexcept {
  return header.header_v == 1 && header.build_v >= kFirstWideBlockBuild;
}

ExpandResult expandReplay(std::span<const std::uint8_t> file, const THeader& header, const BlockWarning& onWarning) {
  if (header.header_size >= 0x80000000U) {
    throw ReplayError(W3G_E_RANGE, "Range check error: header size " + std::to_string(header.header_size));
  }
  if (header.blocks == 0) {
    throw ReplayError(W3G_E_OVERFLOW, "Overflow: the replay declares no data block");
  }
  const bool wide = usesWideBlockHeaders(header);
  ExpandResult result;
  // The declared size is a hint only: never trust it beyond what the file
  // could plausibly hold.
  // The game fills every block to 8 KiB while u_size counts only the data,
  // so the blocks' own size decides; the slack covers the room a block is
  // inflated into.
  const std::size_t declared = std::max<std::size_t>(header.u_size, std::size_t{header.blocks} * 8192);
  const std::size_t hint = std::min<std::size_t>(declared, std::min(kMaxInflatedSize, file.size() * 16));
  result.stream.reserve(std::max<std::size_t>(hint, 64 * 1024) + 64 * 1024);

  std::size_t pos = header.header_size;
  Inflater inflater;
  for (std::uint32_t index = 0; index < header.blocks; ++index) {
    BlockHeader block;
    block.headerSize = wide ? 12 : 8;
    bool ok = false;
    if (wide) {
      std::uint32_t checksum = 0;
      ok = readAt(file, pos, block.compressedSize) && readAt(file, pos + 4, block.inflatedSize) &&
           readAt(file, pos + 8, checksum);
    } else {
      std::uint16_t compressed = 0;
      std::uint16_t inflated = 0;
      std::uint32_t checksum = 0;
      ok = readAt(file, pos, compressed) && readAt(file, pos + 2, inflated) && readAt(file, pos + 4, checksum);
      block.compressedSize = compressed;
      block.inflatedSize = inflated;
    }
    if (!ok) {
      throw ReplayError(W3G_E_READ, "Read error: the file ends inside the header of block " +
                                        std::to_string(index + 1) + " of " + std::to_string(header.blocks));
    }
    result.blocksRead = index + 1;
    pos += block.headerSize;
    const std::size_t available = pos < file.size() ? file.size() - pos : 0;
    const bool cutShort = available < block.compressedSize;
    const std::span<const std::uint8_t> data =
        file.subspan(std::min(pos, file.size()), std::min<std::size_t>(available, block.compressedSize));
    const std::size_t before = result.stream.size();
    const std::string_view failure = inflateBlock(inflater, data, cutShort, block.inflatedSize, result.stream);
    if (failure == kLimitReached) {
      throw ReplayError(W3G_E_LIMIT, "The inflated replay data exceed " + std::to_string(kMaxInflatedSize) + " bytes");
    }
    if (!failure.empty()) {
      ++result.damagedBlocks;
      if (!cutShort) {
        // Output decoded ahead of the corruption cannot be trusted.
        result.stream.resize(before);
      }
      if (onWarning) {
        onWarning(index, failure);
      }
    }
    pos += block.compressedSize;
    if (cutShort) {
      // Nothing can follow a block the file ends inside, and the next block
      // header read must fail.
      pos = file.size() + 1;
    }
  }
  return result;
}

}  // namespace tessa::engine
