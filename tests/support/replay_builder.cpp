/*
 * Assembles Warcraft III replay files in memory. Setters keep the parts of the header and game
 * record until they are needed, while the command block methods append encoded bytes to commands_
 * at once, so their call order is the order in the file. file() takes content(), cuts it into
 * blocks, deflates and checksums each, and puts the file header in front. The result methods are
 * const, so a builder can be changed further and written again. The free functions encode single
 * actions for timeSlot to wrap, or wrap and damage finished files, and meleeDemoGame puts a whole
 * short match together.
 */
#include "support/replay_builder.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tessa::test {
namespace {

// Appends little-endian fields to a buffer it only refers to, so the buffer must outlive it. It
// keeps no position of its own: several writers may follow one another on the same buffer, as the
// command block methods do with commands_.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v & 0xFFU));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  // The low half goes first, and u16 does the same with its bytes: 0x1A2B3C4D is stored as 4D 3C
  // 2B 1A.
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v & 0xFFFFU));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  // Byte by byte: range inserts trip a false buffer-overflow warning of
  // GCC 12 in optimised builds.
  void bytes(std::span<const std::uint8_t> b) {
    for (const std::uint8_t v : b) {
      out_.push_back(v);
    }
  }
  void text(std::string_view t) {
    for (const char c : t) {
      out_.push_back(static_cast<std::uint8_t>(c));
    }
  }
  /// The text and its terminating 0 byte.
  void cstr(std::string_view t) {
    text(t);
    u8(0);
  }
  /// Exactly `n` bytes of `t`, cut or filled with 0 bytes.
  void fixed(std::string_view t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      u8(i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0);
    }
  }

 private:
  Bytes& out_;
};

// The inner call with Z_NULL yields zlib's starting value; an empty span gives 0.
std::uint32_t crc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// XORs the upper half into the lower one, so that all 32 bits affect the 16 kept: 0x12345678 gives
// 0x1234 ^ 0x5678 = 0x444C.
std::uint16_t fold(std::uint32_t v) { return static_cast<std::uint16_t>((v ^ (v >> 16)) & 0xFFFFU); }

// One zlib stream holding `input`, ended the way the builder was told.
Bytes deflateBlock(std::span<const std::uint8_t> input, int level, ZlibEnding ending) {
  // The zeroed fields matter: null allocator pointers make deflateInit use zlib's own.
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) {
    throw std::runtime_error("deflateInit failed");
  }
  // The whole input goes through one deflate call, so the buffer has to hold the complete result.
  // The 64 bytes on top of the bound leave room for the marker of a sync flush.
  Bytes out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, ending == ZlibEnding::Finish ? Z_FINISH : Z_SYNC_FLUSH);
  // A finished stream reports Z_STREAM_END. A sync flush leaves the stream open, without final
  // block or Adler-32 trailer, and reports Z_OK, so the check that all input was consumed is
  // needed as well.
  const bool ok = ending == ZlibEnding::Finish ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
  out.resize(out.size() - zs.avail_out);
  // Runs before the throw so that the state is freed in both cases. Its result is ignored because
  // zlib reports an error when a stream is ended unfinished, which is the normal case after a sync
  // flush.
  deflateEnd(&zs);
  if (!ok) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

}  // namespace

// ---- container ------------------------------------------------------------------------

ReplayBuilder& ReplayBuilder::headerVersion(std::uint32_t v) {
  // Version 0 selects the short header in file(); any other number gets the longer layout with
  // ident and 32-bit version.
  headerVersion_ = v;
  return *this;
}
ReplayBuilder& ReplayBuilder::ident(std::string_view tag) {
  // Cut or zero-filled to four bytes when written, and left out of a version 0 header.
  ident_ = std::string(tag);
  return *this;
}
ReplayBuilder& ReplayBuilder::version(std::uint32_t v) {
  // The low 16 bits also decide how long each slot record is in gameRecord().
  version_ = v;
  return *this;
}
ReplayBuilder& ReplayBuilder::minorVersion(std::uint16_t v) {
  // Reaches the file only with header version 0.
  minorVersion_ = v;
  return *this;
}
ReplayBuilder& ReplayBuilder::build(std::uint16_t b) {
  build_ = b;
  return *this;
}
ReplayBuilder& ReplayBuilder::flags(std::uint16_t f) {
  flags_ = f;
  return *this;
}
ReplayBuilder& ReplayBuilder::length(std::uint32_t ms) {
  // Overrides the sum of the time slot increments that file() writes otherwise.
  length_ = ms;
  return *this;
}
ReplayBuilder& ReplayBuilder::blockHeaders(BlockHeaderLayout layout) {
  blockHeaders_ = layout;
  return *this;
}
ReplayBuilder& ReplayBuilder::zlibEnding(ZlibEnding ending) {
  zlibEnding_ = ending;
  return *this;
}
ReplayBuilder& ReplayBuilder::blockSize(std::size_t bytes) {
  // The upper limit keeps a chunk's size within the 16-bit field of a classic block header; a size
  // of 0 would keep the loop in file() from ever advancing.
  if (bytes == 0 || bytes > 0xFFFF) {
    throw std::invalid_argument("block size must be 1..65535");
  }
  blockSize_ = bytes;
  return *this;
}
ReplayBuilder& ReplayBuilder::padLastBlock(bool on) {
  padLastBlock_ = on;
  return *this;
}
ReplayBuilder& ReplayBuilder::compressionLevel(int level) {
  compressionLevel_ = level;
  return *this;
}

// ---- game record ----------------------------------------------------------------------

ReplayBuilder& ReplayBuilder::leadingBytes(std::array<std::uint8_t, 4> bytes) {
  leadingBytes_ = bytes;
  return *this;
}
ReplayBuilder& ReplayBuilder::host(std::uint8_t id, std::string name, Bytes extra) {
  host_ = PlayerRecord{id, std::move(name), std::move(extra), {}};
  return *this;
}
ReplayBuilder& ReplayBuilder::gameName(std::string name) {
  gameName_ = std::move(name);
  return *this;
}
ReplayBuilder& ReplayBuilder::settings(const GameSettings& s) {
  settings_ = s;
  return *this;
}
ReplayBuilder& ReplayBuilder::mapPath(std::string path) {
  mapPath_ = std::move(path);
  return *this;
}
ReplayBuilder& ReplayBuilder::hostName(std::string name) {
  // Sets only the name inside the encoded settings; the host's player record keeps its own. Unset,
  // the settings repeat the name given to host().
  hostName_ = std::move(name);
  return *this;
}
ReplayBuilder& ReplayBuilder::settingsTrailer(Bytes bytes) {
  settingsTrailer_ = std::move(bytes);
  return *this;
}
ReplayBuilder& ReplayBuilder::playerCount(std::uint32_t count) {
  playerCount_ = count;
  return *this;
}
ReplayBuilder& ReplayBuilder::gameType(std::uint8_t type) {
  gameType_ = type;
  return *this;
}
ReplayBuilder& ReplayBuilder::privateFlag(std::uint8_t flag) {
  privateFlag_ = flag;
  return *this;
}
ReplayBuilder& ReplayBuilder::languageId(std::uint32_t id) {
  languageId_ = id;
  return *this;
}
ReplayBuilder& ReplayBuilder::player(std::uint8_t id, std::string name, Bytes extra) {
  return player(PlayerRecord{id, std::move(name), std::move(extra), {}});
}
ReplayBuilder& ReplayBuilder::player(PlayerRecord record) {
  // Records are written in call order, and ids are not compared with those already added.
  players_.push_back(std::move(record));
  return *this;
}
ReplayBuilder& ReplayBuilder::slot(const SlotRecord& s) {
  slots_.push_back(s);
  return *this;
}

ReplayBuilder& ReplayBuilder::platformRecord(std::uint8_t id, std::uint8_t kind, const Bytes& body) {
  // Encoded at once as id, kind, 32-bit body size and body: a body of 3 bytes has 03 00 00 00
  // before it. gameRecord() places these records between the players and the game start record.
  Bytes record{id, kind};
  for (int i = 0; i < 4; ++i) {
    record.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  }
  record.insert(record.end(), body.begin(), body.end());
  platformRecords_.push_back(std::move(record));
  return *this;
}
ReplayBuilder& ReplayBuilder::randomSeed(std::uint32_t seed) {
  randomSeed_ = seed;
  return *this;
}
ReplayBuilder& ReplayBuilder::selectMode(std::uint8_t mode) {
  selectMode_ = mode;
  return *this;
}
ReplayBuilder& ReplayBuilder::startSpots(std::uint8_t count) {
  startSpots_ = count;
  return *this;
}

// ---- command blocks -------------------------------------------------------------------

ReplayBuilder& ReplayBuilder::startBlocks() { return startBlock(0x1A).startBlock(0x1B).startBlock(0x1C); }

ReplayBuilder& ReplayBuilder::startBlock(std::uint8_t id, std::uint32_t value) {
  Writer w(commands_);
  w.u8(id);
  w.u32(value);
  return *this;
}

ReplayBuilder& ReplayBuilder::timeSlot(std::uint16_t increment, const std::vector<ActionBlock>& actions,
                                       std::uint8_t id) {
  // Counts what follows the size field: 2 bytes of increment, then for each block 3 bytes of
  // player id and length plus its actions. One 15-byte ability action gives 2 + 3 + 15 = 20.
  std::size_t n = 2;
  for (const ActionBlock& a : actions) {
    n += 3 + a.actions.size();
  }
  // Checked before anything is written, so a refused slot leaves commands_ unchanged. The limit
  // also guarantees that each block's own length fits its 16 bits.
  if (n > 0xFFFF) {
    throw std::invalid_argument("time slot too long");
  }
  Writer w(commands_);
  w.u8(id);
  w.u16(static_cast<std::uint16_t>(n));
  w.u16(increment);
  for (const ActionBlock& a : actions) {
    w.u8(a.playerId);
    w.u16(static_cast<std::uint16_t>(a.actions.size()));
    w.bytes(a.actions);
  }
  // The running total serves as the game length when length() was not called.
  slotTime_ += increment;
  return *this;
}

ReplayBuilder& ReplayBuilder::chat(std::uint8_t playerId, std::uint32_t target, std::string_view message) {
  Writer w(commands_);
  w.u8(0x20);
  w.u8(playerId);
  // The size covers the flag byte, the target, the text and its 0 byte: "gl hf" gives 1 + 4 + 5 +
  // 1 = 11.
  w.u16(static_cast<std::uint16_t>(1 + 4 + message.size() + 1));
  w.u8(0x20);
  w.u32(target);
  w.cstr(message);
  return *this;
}

ReplayBuilder& ReplayBuilder::lobbyChat(std::uint8_t playerId, std::string_view message) {
  Writer w(commands_);
  w.u8(0x20);
  w.u8(playerId);
  // This form has no target, so the size is four bytes less than chat() gives for the same text.
  w.u16(static_cast<std::uint16_t>(1 + message.size() + 1));
  w.u8(0x10);
  w.cstr(message);
  return *this;
}

ReplayBuilder& ReplayBuilder::leave(std::uint32_t reason, std::uint8_t playerId, std::uint32_t result,
                                    std::uint32_t unknown) {
  // This block has no size field; it is 14 bytes long, id included.
  Writer w(commands_);
  w.u8(0x17);
  w.u32(reason);
  w.u8(playerId);
  w.u32(result);
  w.u32(unknown);
  return *this;
}

ReplayBuilder& ReplayBuilder::checksum(std::uint32_t value) {
  Writer w(commands_);
  w.u8(0x22);
  w.u8(4);
  w.u32(value);
  return *this;
}

ReplayBuilder& ReplayBuilder::rawBlock(std::span<const std::uint8_t> bytes) {
  // The bytes are not interpreted, so time slots added this way do not count towards the game
  // length.
  Writer(commands_).bytes(bytes);
  return *this;
}

ReplayBuilder& ReplayBuilder::rawContent(Bytes bytes) {
  // Takes the place of the game record and all command blocks in content(), whichever was set
  // first; the file header and block framing are still built as usual.
  rawContent_ = std::move(bytes);
  return *this;
}

// ---- results --------------------------------------------------------------------------

Bytes ReplayBuilder::gameRecord() const {
  const auto majorVersion = static_cast<std::uint16_t>(version_ & 0xFFFFU);
  Bytes out;
  Writer w(out);
  w.bytes(leadingBytes_);

  const auto writePlayer = [&w](std::uint8_t recordId, const PlayerRecord& p) {
    // The length of the extra data is stored in a single byte.
    if (p.extra.size() > 0xFF) {
      throw std::invalid_argument("player extra data too long");
    }
    w.u8(recordId);
    w.u8(p.id);
    w.cstr(p.name);
    w.u8(static_cast<std::uint8_t>(p.extra.size()));
    w.bytes(p.extra);
  };
  writePlayer(0x00, host_);

  w.cstr(gameName_);
  w.u8(0);

  // The settings are first laid out plainly, with real 0 bytes as terminators, and then encoded as
  // a whole. After encoding, the only 0 byte is the one that ends the string.
  Bytes decoded;
  Writer d(decoded);
  d.u8(settings_.speed);
  d.u8(settings_.options1);
  d.u8(settings_.lockTeams);
  d.u8(settings_.options3);
  d.bytes(settings_.unknown4to8);
  d.bytes(settings_.mapChecksum);
  d.cstr(mapPath_);
  d.cstr(hostName_.value_or(host_.name));
  d.bytes(settingsTrailer_);
  w.bytes(encodeSettingsString(decoded));

  // The default counts the host, who is not in players_.
  w.u32(playerCount_.value_or(static_cast<std::uint32_t>(1 + players_.size())));
  w.u8(gameType_);
  w.u8(privateFlag_);
  w.u16(0);
  w.u32(languageId_);

  for (const PlayerRecord& p : players_) {
    writePlayer(0x16, p);
    // Trailing bytes follow these players only; for the host they are not written.
    w.bytes(p.trailing);
  }

  // Game start record: its 16-bit size counts everything after it.
  const std::size_t slotSize = majorVersion >= 7 ? 9 : majorVersion >= 3 ? 8 : 7;
  for (const Bytes& record : platformRecords_) {
    w.bytes(record);
  }
  if (slots_.size() > 0xFF) {
    throw std::invalid_argument("too many slots");
  }
  w.u8(0x19);
  // Slot count, the slots, then seed, select mode and start spots: two slots of 9 bytes give 1 +
  // 18 + 4 + 1 + 1 = 25.
  w.u16(static_cast<std::uint16_t>(1 + slots_.size() * slotSize + 4 + 1 + 1));
  w.u8(static_cast<std::uint8_t>(slots_.size()));
  for (const SlotRecord& s : slots_) {
    w.u8(s.playerId);
    w.u8(s.downloadPercent);
    w.u8(s.status);
    w.u8(s.computer);
    w.u8(s.team);
    w.u8(s.colour);
    w.u8(s.raceFlags);
    // The record grows at its end: below version 3 it stops after the race flags, from 3 on it
    // adds the AI strength, and from 7 on the handicap too. These tests must agree with slotSize,
    // or the size written above is wrong.
    if (slotSize >= 8) {
      w.u8(s.aiStrength);
    }
    if (slotSize >= 9) {
      w.u8(s.handicap);
    }
  }
  w.u32(randomSeed_);
  w.u8(selectMode_);
  w.u8(startSpots_.value_or(static_cast<std::uint8_t>(slots_.size())));
  return out;
}

Bytes ReplayBuilder::content() const {
  if (rawContent_) {
    return *rawContent_;
  }
  Bytes out = gameRecord();
  out.insert(out.end(), commands_.begin(), commands_.end());
  return out;
}

// Builds the whole game record just to measure it, so it throws in the same cases as gameRecord().
std::size_t ReplayBuilder::commandBlocksOffset() const { return rawContent_ ? 0 : gameRecord().size(); }

std::size_t ReplayBuilder::headerSize() const { return headerVersion_ == 0 ? kHeaderSizeV0 : kHeaderSizeV1; }

bool ReplayBuilder::wideBlockHeaders() const {
  // An explicit layout wins over version and build, which allows files whose framing contradicts
  // their header.
  switch (blockHeaders_) {
    case BlockHeaderLayout::Classic:
      return false;
    case BlockHeaderLayout::Wide:
      return true;
    case BlockHeaderLayout::Auto:
      break;
  }
  // Only a version 1 header carries a build a reader can go by.
  return headerVersion_ == 1 && build_ >= kWideBlockBuild;
}

Bytes ReplayBuilder::file() const {
  const Bytes data = content();
  const bool wide = wideBlockHeaders();

  Bytes blocks;
  std::uint32_t blockCount = 0;
  // The second condition gives empty content one block of zeros when padding is on; without
  // padding, empty content has no blocks. The clamped bounds below make that pass start with an
  // empty chunk. For 20000 bytes in blocks of 8192 the chunks hold 8192, 8192 and 3616 bytes.
  for (std::size_t pos = 0; pos < data.size() || (blockCount == 0 && padLastBlock_); pos += blockSize_) {
    Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(std::min(pos, data.size())),
                data.begin() + static_cast<std::ptrdiff_t>(std::min(pos + blockSize_, data.size())));
    if (padLastBlock_) {
      // The block header then states the full block size, while the file header keeps the unpadded
      // total, from which a reader can tell where the content ends.
      chunk.resize(blockSize_, 0);
    }
    const Bytes compressed = deflateBlock(chunk, compressionLevel_, zlibEnding_);
    // Data that does not compress can come out slightly larger than it went in, so a chunk within
    // 65535 bytes may still exceed the 16-bit field.
    if (!wide && compressed.size() > 0xFFFF) {
      throw std::runtime_error("block too large for a classic block header");
    }
    Bytes header;
    Writer h(header);
    if (wide) {
      h.u32(static_cast<std::uint32_t>(compressed.size()));
      h.u32(static_cast<std::uint32_t>(chunk.size()));
    } else {
      h.u16(static_cast<std::uint16_t>(compressed.size()));
      h.u16(static_cast<std::uint16_t>(chunk.size()));
    }
    // The checksum covers the block header with this field at 0, so the placeholder has to be in
    // place before the sum is taken and patched in.
    h.u32(0);
    putU32(header, header.size() - 4, blockChecksum(header, compressed));
    blocks.insert(blocks.end(), header.begin(), header.end());
    blocks.insert(blocks.end(), compressed.begin(), compressed.end());
    ++blockCount;
  }

  Bytes out;
  Writer w(out);
  w.text("Warcraft III recorded game");
  w.u8(0x1A);
  w.u8(0x00);
  const std::size_t headerBytes = headerSize();
  // The header size goes first, then the size of the whole file, which is known only because the
  // blocks were built beforehand.
  w.u32(static_cast<std::uint32_t>(headerBytes));
  w.u32(static_cast<std::uint32_t>(headerBytes + blocks.size()));
  w.u32(headerVersion_);
  w.u32(static_cast<std::uint32_t>(data.size()));
  w.u32(blockCount);
  const std::uint32_t gameLength = length_.value_or(slotTime_);
  // Version 0 uses 4 bytes here and the other layout 8, which makes the headers 64 and 68 bytes
  // long. A field added or dropped must be matched by headerSize().
  if (headerVersion_ == 0) {
    w.u16(minorVersion_);
    w.u16(static_cast<std::uint16_t>(version_ & 0xFFFFU));
  } else {
    w.fixed(ident_, 4);
    w.u32(version_);
  }
  w.u16(build_);
  w.u16(flags_);
  w.u32(gameLength);
  // As with the blocks, the checksum is taken while its own field is 0. This must happen before
  // the blocks are appended, since crc(out) is to cover the header alone and the field is found
  // from the end of out.
  w.u32(0);
  putU32(out, out.size() - 4, crc(out));
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

void ReplayBuilder::save(const std::filesystem::path& path) const {
  const Bytes bytes = file();
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the one check below catches a failed open, write or
  // flush.
  stream.close();
  if (!stream) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// ---- free helpers -----------------------------------------------------------------------

Bytes encodeSettingsString(std::span<const std::uint8_t> decoded) {
  Bytes out;
  // Each group of up to seven bytes is preceded by a mask byte, filled in once the group is done.
  // For example, 02 03 is stored as 05 03 03 00: the mask, 02 raised to 03, 03 kept, and the end.
  for (std::size_t group = 0; group < decoded.size(); group += 7) {
    const std::size_t maskAt = out.size();
    // Bit 0 is set from the start, so even the mask of a group of even bytes is not 0 and cannot
    // be taken for the end.
    std::uint8_t mask = 0x01;
    out.push_back(0);
    const std::size_t end = std::min(group + 7, decoded.size());
    for (std::size_t i = group; i < end; ++i) {
      const std::uint8_t b = decoded[i];
      // Odd bytes are stored as they are and flagged; even ones one higher,
      // so that no stored byte is 0.
      if ((b & 1U) != 0) {
        mask = static_cast<std::uint8_t>(mask | (1U << (i - group + 1)));
        out.push_back(b);
      } else {
        // Cannot overflow: the largest even byte, 0xFE, becomes 0xFF.
        out.push_back(static_cast<std::uint8_t>(b + 1));
      }
    }
    out[maskAt] = mask;
  }
  out.push_back(0);
  return out;
}

Bytes decodeSettingsString(std::span<const std::uint8_t> stored) {
  Bytes out;
  std::uint8_t mask = 0;
  for (std::size_t i = 0; i < stored.size() && stored[i] != 0; ++i) {
    // Masks sit at positions 0, 8, 16 and so on, so the position within eight is also the number
    // of the mask bit for a byte. In 05 03 03, bit 1 is clear and gives 02, while bit 2 is set and
    // gives 03. Decoding ends at the first 0 byte or at the end of the span.
    if (i % 8 == 0) {
      mask = stored[i];
      continue;
    }
    const bool kept = (mask & (1U << (i % 8))) != 0;
    out.push_back(kept ? stored[i] : static_cast<std::uint8_t>(stored[i] - 1));
  }
  return out;
}

std::uint32_t blockChecksum(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data) {
  // The header's folded sum fills the low half and the data's the high half. The header must be
  // passed with its checksum field still 0.
  return static_cast<std::uint32_t>(fold(crc(header))) | (static_cast<std::uint32_t>(fold(crc(data))) << 16);
}

Bytes grbnFile(std::span<const std::uint8_t> classicReplay, std::uint32_t metadataAreaSize) {
  // Starts out all zeros, so every header field not set below reads as 0.
  Bytes out(kGrbnHeaderBytes, 0);
  out[0] = 'G';
  out[1] = 'R';
  out[2] = 'B';
  out[3] = 'N';
  putU32(out, 4, 2);
  putU32(out, 8, 11);
  putU32(out, kGrbnMetadataSizeOffset, metadataAreaSize);
  putU32(out, 24, 1);
  // The game length, copied from a version 1 classic header.
  if (classicReplay.size() >= 64) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // In the layout file() writes for version 1, 60 bytes come before the length: 28 of
      // signature, five 32-bit fields, ident, version, build and flags.
      length |= static_cast<std::uint32_t>(classicReplay[60 + i]) << (8 * i);
    }
    putU32(out, 36, length);
  }
  // A few tagged fields standing in for the game's metadata.
  const Bytes metadata{0x08, 0x02, 0x10, 0x00, 0x1A, 0x04, 'T', 'e', 's', 't'};
  const Bytes stream = deflateBlock(metadata, 6, ZlibEnding::Finish);
  // Must come before the resize, which would otherwise cut the stream silently. The resize fills
  // the area with zeros so that the replay starts right after it, however short the stream is.
  if (stream.size() > metadataAreaSize) {
    throw std::runtime_error("the GRBN metadata stream does not fit its area");
  }
  out.insert(out.end(), stream.begin(), stream.end());
  out.resize(kGrbnHeaderBytes + metadataAreaSize, 0);
  out.insert(out.end(), classicReplay.begin(), classicReplay.end());
  return out;
}

Bytes truncate(std::span<const std::uint8_t> bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

Bytes mutate(std::span<const std::uint8_t> bytes, std::uint64_t seed, std::size_t count) {
  Bytes out(bytes.begin(), bytes.end());
  // Besides having nothing to change, an empty input would make size() - 1 wrap round to a huge
  // upper bound.
  if (out.empty()) {
    return out;
  }
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::size_t> position(0, out.size() - 1);
  // Leaving out 0 means each XOR really changes its byte. Positions may repeat, though, so fewer
  // than count bytes can differ in the end.
  std::uniform_int_distribution<unsigned> flip(1, 255);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = position(rng);
    out[at] = static_cast<std::uint8_t>(out[at] ^ flip(rng));
  }
  return out;
}

// Overwrites bytes that are already there and never grows the buffer; at() throws
// std::out_of_range when the field would pass the end.
void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.at(offset + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
  }
}

void putU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFFU);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

Bytes selectAction(std::uint8_t mode, std::span<const std::array<std::uint32_t, 2>> units) {
  Bytes out;
  Writer w(out);
  w.u8(0x16);
  w.u8(mode);
  // The count is followed by 8 bytes per unit, so selecting one unit takes 12 bytes.
  w.u16(static_cast<std::uint16_t>(units.size()));
  for (const auto& unit : units) {
    w.u32(unit[0]);
    w.u32(unit[1]);
  }
  return out;
}

Bytes abilityAction(std::uint16_t flags, std::string_view itemId) {
  Bytes out;
  Writer w(out);
  w.u8(0x10);
  w.u16(flags);
  // Object ids are stored byte-reversed.
  std::string reversed(itemId.rbegin(), itemId.rend());
  // "hpea" goes out as the bytes 61 65 70 68, the same as objectIdValue gives through u32.
  w.fixed(reversed, 4);
  w.u32(0xFFFFFFFFU);
  w.u32(0xFFFFFFFFU);
  return out;
}

Bytes rightClickAction(float x, float y) {
  Bytes out;
  Writer w(out);
  w.u8(0x12);
  w.u16(0x0000);
  w.u32(0x000D0003U);
  w.u32(0xFFFFFFFFU);
  w.u32(0xFFFFFFFFU);
  // Coordinates are stored as the bit pattern of the float, not as a converted integer: 1.0F
  // becomes 0x3F800000.
  w.u32(std::bit_cast<std::uint32_t>(x));
  w.u32(std::bit_cast<std::uint32_t>(y));
  w.u32(0xFFFFFFFFU);
  w.u32(0xFFFFFFFFU);
  return out;
}

std::uint32_t objectIdValue(std::string_view id) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint8_t>(i < id.size() ? id[i] : '\0');
    // The first character lands in the top byte: "hpea" gives 0x68706561. Characters missing from
    // a short id leave zeros at the low end, and those after the fourth are ignored.
    value |= static_cast<std::uint32_t>(c) << (8 * (3 - i));
  }
  return value;
}

Bytes pointOrderAction(std::uint16_t flags, std::string_view itemId, float x, float y) {
  Bytes out;
  Writer w(out);
  w.u8(0x11);
  w.u16(flags);
  w.u32(objectIdValue(itemId));
  w.u32(0xFFFFFFFFU);
  w.u32(0xFFFFFFFFU);
  w.u32(std::bit_cast<std::uint32_t>(x));
  w.u32(std::bit_cast<std::uint32_t>(y));
  return out;
}

Bytes minimapPingAction(float x, float y) {
  Bytes out;
  Writer w(out);
  w.u8(0x68);
  w.u32(std::bit_cast<std::uint32_t>(x));
  w.u32(std::bit_cast<std::uint32_t>(y));
  w.u32(0x00000000U);
  return out;
}

Bytes mapDataAction(std::string_view file, std::string_view group, std::string_view key, std::uint32_t value) {
  Bytes out;
  Writer w(out);
  w.u8(0x6B);
  // The three texts have no lengths, only their ending 0 bytes, so none may contain a 0 byte
  // itself.
  w.cstr(file);
  w.cstr(group);
  w.cstr(key);
  w.u32(value);
  return out;
}

// Uses no clock and no random source, so the same seconds always give the same game.
ReplayBuilder meleeDemoGame(std::uint32_t seconds) {
  ReplayBuilder b;
  b.headerVersion(1).ident("PX3W").version(26).build(6059).flags(0x8000);
  GameSettings settings;
  settings.mapChecksum = {0x9D, 0x4B, 0x5F, 0x2A};
  // The map hash follows the host name from version 1.23 on.
  Bytes trailer{0x00};
  for (std::uint8_t i = 0; i < 20; ++i) {
    // The last value is 0x31 + 7 * 19 = 182, so the sequence stays within a byte.
    trailer.push_back(static_cast<std::uint8_t>(0x31 + 7 * i));
  }
  b.host(1, "Alice")
      .gameName("Tessaly demo")
      .settings(settings)
      .mapPath("Maps\\FrozenThrone\\(2)EchoIsles.w3x")
      .settingsTrailer(trailer)
      .gameType(0x09)
      .player(2, "Bob")
      .slot({.playerId = 1, .team = 0, .colour = 0, .raceFlags = 0x41})
      .slot({.playerId = 2, .team = 1, .colour = 1, .raceFlags = 0x42})
      .randomSeed(0x1F2E3D4C)
      .selectMode(0)
      .startBlocks();

  const std::array<std::array<std::uint32_t, 2>, 1> aliceHall{{{0x00003B0B, 0x00003B0E}}};
  const std::array<std::array<std::uint32_t, 2>, 1> bobHall{{{0x00003A43, 0x00003A43}}};
  const std::array<std::array<std::uint32_t, 2>, 2> alicePeasants{{{0x00003B5B, 0x00003B61}, {0x00003B71, 0x00003B77}}};
  // Ten slots of 100 ms make a second: 10 seconds give 100 slots and a game length of 10000 ms.
  const std::uint32_t slots = seconds * 10;
  std::uint32_t checksum = 0x4F1BBCDD;
  for (std::uint32_t i = 0; i < slots; ++i) {
    std::vector<ActionBlock> actions;
    // The pattern repeats every 50 slots, or five seconds. A selection comes one slot before the
    // order given to it: player 1 selects in slot 3 and orders in 4, player 2 selects in 4 and
    // orders in 5.
    switch (i % 50) {
      case 3:
        actions.push_back({1, selectAction(1, aliceHall)});
        break;
      case 4: {
        Bytes train = abilityAction(0x0042, "hpea");
        actions.push_back({1, train});
        actions.push_back({2, selectAction(1, bobHall)});
        break;
      }
      case 5:
        actions.push_back({2, abilityAction(0x0042, "opeo")});
        break;
      case 12:
        actions.push_back({1, selectAction(1, alicePeasants)});
        break;
      case 13:
        actions.push_back({1, rightClickAction(-5632.0F, 3584.0F)});
        break;
      case 21:
        actions.push_back({2, rightClickAction(4864.0F, -4224.0F)});
        break;
      default:
        break;
    }
    // Written even when there are no actions, because it is what moves the game time on.
    b.timeSlot(100, actions);
    // Happens once, and only in games of at least two seconds, as one second has just slots 0 to
    // 9.
    if (i == 15) {
      b.chat(1, 0, "gl hf");
    }
    // Unsigned arithmetic wraps at 32 bits, which keeps this sequence well defined and repeatable.
    checksum = checksum * 1664525U + 1013904223U;
    b.checksum(checksum);
  }
  // Both leave blocks come after the last time slot, player 2 first.
  b.leave(0x01, 2, 0x07, 1).leave(0x0C, 1, 0x09, 2);
  return b;
}

}  // namespace tessa::test
