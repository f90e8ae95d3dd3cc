// ReplayBuilder: assembles a replay file (.w3g) in memory, byte for byte as
// the game writes one, for tests, benchmarks and the demo replay.
//
// Two layers: the decoded content (the game record, the player and slot
// records, then the command blocks in the order they were added) and the
// container around it (the file header and the zlib blocks). Either layer can
// be replaced by raw bytes, and the helpers at the end damage finished files.
//
//   auto file = ReplayBuilder{}
//                   .version(26).build(6059)
//                   .host(1, "Alice").player(2, "Bob")
//                   .slot({.playerId = 1}).slot({.playerId = 2, .team = 1, .colour = 1})
//                   .startBlocks()
//                   .timeSlot(100, {{1, {0x16, 0x01, 0x00, 0x00}}})
//                   .leave(0x01, 2, 0x07, 1)
//                   .file();
#ifndef TESSA_TESTS_SUPPORT_REPLAY_BUILDER_H
#define TESSA_TESTS_SUPPORT_REPLAY_BUILDER_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/byte_buffer.h"

namespace tessa {

/// Inflated data against the bytes a test expects (found by argument-
/// dependent lookup from the buffer's allocator).
inline bool operator==(const ByteBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
  return std::equal(buffer.begin(), buffer.end(), bytes.begin(), bytes.end());
}

}  // namespace tessa

namespace tessa::test {

using Bytes = std::vector<std::uint8_t>;

/// Block header layout: the classic 8-byte one (16-bit sizes), the wide
/// 12-byte one (32-bit sizes, from build 6089 on), or whichever the header's
/// version and build call for.
enum class BlockHeaderLayout { Auto, Classic, Wide };

/// How each block's zlib stream ends: flushed but not finished (as the game
/// writes them) or finished with an end-of-stream marker.
enum class ZlibEnding { SyncFlush, Finish };

/// The settings the game stores in its encoded settings string, before the
/// map path and the host name (13 decoded bytes).
struct GameSettings {
  std::uint8_t speed = 2;         // 0 slow, 1 normal, 2 fast
  std::uint8_t options1 = 0x48;   // visibility 0x01..0x08, observers 0x10/0x20, teams together 0x40
  std::uint8_t lockTeams = 0x06;  // non-zero: fixed teams
  std::uint8_t options3 = 0x00;   // shared control 0x01, random hero 0x02, random races 0x04, referees 0x40
  std::array<std::uint8_t, 5> unknown4to8{0x00, 0x74, 0x00, 0x74, 0x00};
  std::array<std::uint8_t, 4> mapChecksum{0x11, 0x22, 0x33, 0x44};  // in file order
};

struct PlayerRecord {
  std::uint8_t id = 1;
  std::string name;
  Bytes extra{0x00};                       // written after its byte count; 8 bytes mark ladder data
  std::array<std::uint8_t, 4> trailing{};  // after every record but the host's
};

struct SlotRecord {
  std::uint8_t playerId = 0;  // 0 for computers and empty slots
  std::uint8_t downloadPercent = 100;
  std::uint8_t status = 2;  // 0 empty, 1 closed, 2 used
  std::uint8_t computer = 0;
  std::uint8_t team = 0;
  std::uint8_t colour = 0;
  std::uint8_t raceFlags = 0x41;  // human, selectable
  std::uint8_t aiStrength = 1;    // written from major version 3 on
  std::uint8_t handicap = 100;    // written from major version 7 on
};

/// The action bytes one player issued within a time slot.
struct ActionBlock {
  std::uint8_t playerId = 1;
  Bytes actions;
};

inline constexpr std::size_t kGameBlockSize = 8192;  // inflated bytes per block
inline constexpr std::size_t kHeaderSizeV0 = 64;
inline constexpr std::size_t kHeaderSizeV1 = 68;
inline constexpr std::uint16_t kWideBlockBuild = 6089;

class ReplayBuilder {
 public:
  // ---- container --------------------------------------------------------------
  /// 0 (64-byte header) or 1 (68-byte header); any other value is written
  /// into a header laid out as version 1.
  ReplayBuilder& headerVersion(std::uint32_t v);
  /// Product tag, four bytes in file order (version 1 only).
  ReplayBuilder& ident(std::string_view tag);
  /// Version 1: the whole 32-bit version field. Version 0: the major version
  /// (low 16 bits). Its low 16 bits also choose the slot record size.
  ReplayBuilder& version(std::uint32_t v);
  /// Minor version (version 0 only).
  ReplayBuilder& minorVersion(std::uint16_t v);
  ReplayBuilder& build(std::uint16_t b);
  ReplayBuilder& flags(std::uint16_t f);
  /// Game length in ms; by default the sum of all time-slot increments.
  ReplayBuilder& length(std::uint32_t ms);
  ReplayBuilder& blockHeaders(BlockHeaderLayout layout);
  ReplayBuilder& zlibEnding(ZlibEnding ending);
  /// Inflated bytes per block (8192 as the game writes them).
  ReplayBuilder& blockSize(std::size_t bytes);
  /// Fill the last block with zero bytes up to the block size, as the game
  /// does (on by default). The header's inflated size never counts them.
  ReplayBuilder& padLastBlock(bool on);
  ReplayBuilder& compressionLevel(int level);

  // ---- game record --------------------------------------------------------------
  ReplayBuilder& leadingBytes(std::array<std::uint8_t, 4> bytes);
  ReplayBuilder& host(std::uint8_t id, std::string name, Bytes extra = {0x00});
  ReplayBuilder& gameName(std::string name);
  ReplayBuilder& settings(const GameSettings& s);
  ReplayBuilder& mapPath(std::string path);
  /// Host name inside the settings string; by default the host's name.
  ReplayBuilder& hostName(std::string name);
  /// Decoded bytes after the host name's NUL (one 0 byte by default; newer
  /// versions add a map hash).
  ReplayBuilder& settingsTrailer(Bytes bytes);
  /// By default the number of player records.
  ReplayBuilder& playerCount(std::uint32_t count);
  ReplayBuilder& gameType(std::uint8_t type);
  ReplayBuilder& privateFlag(std::uint8_t flag);
  ReplayBuilder& languageId(std::uint32_t id);
  ReplayBuilder& player(std::uint8_t id, std::string name, Bytes extra = {0x00});
  ReplayBuilder& player(PlayerRecord record);
  ReplayBuilder& slot(const SlotRecord& s);
  /// A sized platform record (games from 1.32 on) after the player records:
  /// id (0x39, or 0x38), kind, 32-bit size, then `body`.
  ReplayBuilder& platformRecord(std::uint8_t id, std::uint8_t kind, const Bytes& body);
  ReplayBuilder& randomSeed(std::uint32_t seed);
  ReplayBuilder& selectMode(std::uint8_t mode);
  /// By default the number of slots.
  ReplayBuilder& startSpots(std::uint8_t count);

  // ---- command blocks, kept in the order they are added -------------------------
  /// The three start markers 0x1A, 0x1B, 0x1C, each with the value 1.
  ReplayBuilder& startBlocks();
  ReplayBuilder& startBlock(std::uint8_t id, std::uint32_t value = 1);
  /// Time slot 0x1F (or 0x1E) with its increment and per-player actions.
  ReplayBuilder& timeSlot(std::uint16_t increment, const std::vector<ActionBlock>& actions = {},
                          std::uint8_t id = 0x1F);
  /// In-game chat (flags 0x20) to a 32-bit target: 0 all, 1 allies,
  /// 2 observers, 3 + n the player in slot n.
  ReplayBuilder& chat(std::uint8_t playerId, std::uint32_t target, std::string_view message);
  /// Chat before the game started (flags 0x10, no target).
  ReplayBuilder& lobbyChat(std::uint8_t playerId, std::string_view message);
  ReplayBuilder& leave(std::uint32_t reason, std::uint8_t playerId, std::uint32_t result, std::uint32_t unknown);
  /// Checksum block 0x22 with its four bytes.
  ReplayBuilder& checksum(std::uint32_t value);
  /// Any bytes, written as they are among the command blocks.
  ReplayBuilder& rawBlock(std::span<const std::uint8_t> bytes);

  /// Replaces the whole decoded content by these bytes (records and command
  /// blocks added are then ignored).
  ReplayBuilder& rawContent(Bytes bytes);

  // ---- results --------------------------------------------------------------------
  /// The decoded content, without the padding of the last block.
  [[nodiscard]] Bytes content() const;
  /// Where the command blocks start within content() (the raw content: 0).
  [[nodiscard]] std::size_t commandBlocksOffset() const;
  /// The whole replay file.
  [[nodiscard]] Bytes file() const;
  /// Writes file() to `path`; throws std::runtime_error on failure.
  void save(const std::filesystem::path& path) const;

  [[nodiscard]] std::size_t headerSize() const;
  [[nodiscard]] bool wideBlockHeaders() const;

 private:
  [[nodiscard]] Bytes gameRecord() const;

  // container
  std::uint32_t headerVersion_ = 1;
  std::string ident_ = "PX3W";
  std::uint32_t version_ = 26;
  std::uint16_t minorVersion_ = 0;
  std::uint16_t build_ = 6059;
  std::uint16_t flags_ = 0x8000;
  std::optional<std::uint32_t> length_;
  BlockHeaderLayout blockHeaders_ = BlockHeaderLayout::Auto;
  ZlibEnding zlibEnding_ = ZlibEnding::SyncFlush;
  std::size_t blockSize_ = kGameBlockSize;
  bool padLastBlock_ = true;
  int compressionLevel_ = 1;

  // game record
  std::array<std::uint8_t, 4> leadingBytes_{0x10, 0x01, 0x00, 0x00};
  PlayerRecord host_{1, "Host", {0x00}, {}};
  std::string gameName_ = "Tessaly test game";
  GameSettings settings_;
  std::string mapPath_ = "Maps\\FrozenThrone\\(2)EchoIsles.w3x";
  std::optional<std::string> hostName_;
  Bytes settingsTrailer_{0x00};
  std::optional<std::uint32_t> playerCount_;
  std::uint8_t gameType_ = 0x09;
  std::uint8_t privateFlag_ = 0x00;
  std::uint32_t languageId_ = 0x0018F8B0;
  std::vector<PlayerRecord> players_;
  std::vector<SlotRecord> slots_;
  std::vector<Bytes> platformRecords_;
  std::uint32_t randomSeed_ = 0x5EED1234;
  std::uint8_t selectMode_ = 0;
  std::optional<std::uint8_t> startSpots_;

  Bytes commands_;
  std::uint32_t slotTime_ = 0;
  std::optional<Bytes> rawContent_;
};

/// The settings string as the game stores it: every group of up to seven
/// bytes is preceded by a mask byte, so that no stored byte is 0; ends with
/// a NUL.
[[nodiscard]] Bytes encodeSettingsString(std::span<const std::uint8_t> decoded);
/// The inverse of encodeSettingsString, stopping at the first 0 byte.
[[nodiscard]] Bytes decodeSettingsString(std::span<const std::uint8_t> stored);

/// The checksum the game writes into a header or block header: `bytes` is
/// the header with its checksum field zeroed, `data` the block's compressed
/// data (empty for the file header, whose checksum is a plain CRC-32).
[[nodiscard]] std::uint32_t blockChecksum(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data);

// ---- the GRBN container of later releases -------------------------------------------
inline constexpr std::size_t kGrbnHeaderBytes = 128;
inline constexpr std::size_t kGrbnMetadataSizeOffset = 12;

/// `classicReplay` (a whole classic replay file) wrapped the way later
/// releases save it: the 128-byte "GRBN" header, a metadata area of
/// `metadataAreaSize` bytes (one zlib stream of a few tagged fields, padded
/// with zero bytes), then the classic replay as it is. Throws
/// std::runtime_error when the metadata stream does not fit the area.
[[nodiscard]] Bytes grbnFile(std::span<const std::uint8_t> classicReplay, std::uint32_t metadataAreaSize = 1024);

// ---- damage --------------------------------------------------------------------------
/// The first `n` bytes (all of them when n exceeds the size).
[[nodiscard]] Bytes truncate(std::span<const std::uint8_t> bytes, std::size_t n);
/// A copy with `count` bytes at positions drawn from `seed` changed to other
/// values (a position may be drawn twice). The same seed gives the same copy.
[[nodiscard]] Bytes mutate(std::span<const std::uint8_t> bytes, std::uint64_t seed, std::size_t count);
/// Overwrites four bytes at `offset` with `value`, little-endian.
void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void putU16(Bytes& bytes, std::size_t offset, std::uint16_t value);

// ---- common action bytes (version 1.26 layouts) -----------------------------------------
/// Select units (0x16, mode 1 add / 2 remove) given as object id pairs.
[[nodiscard]] Bytes selectAction(std::uint8_t mode, std::span<const std::array<std::uint32_t, 2>> units);
/// Ability without target (0x10), e.g. training a unit given by its
/// four-character id as written in the game data ("hpea").
[[nodiscard]] Bytes abilityAction(std::uint16_t flags, std::string_view itemId);
/// Right click / smart order at a point (0x12, order 0x000D0003).
[[nodiscard]] Bytes rightClickAction(float x, float y);

/// The dword the game stores for a four-character object id ("H00A"): its
/// bytes reversed, read little-endian.
[[nodiscard]] std::uint32_t objectIdValue(std::string_view id);
/// Order with a target point (0x11): an ability or object given by its
/// four-character id, at (x, y).
[[nodiscard]] Bytes pointOrderAction(std::uint16_t flags, std::string_view itemId, float x, float y);
/// Ping on the minimap (0x68) at (x, y).
[[nodiscard]] Bytes minimapPingAction(float x, float y);
/// Map data stored and synchronised (0x6B): cache file, group and key as
/// zero-terminated texts, then the value.
[[nodiscard]] Bytes mapDataAction(std::string_view file, std::string_view group, std::string_view key,
                                  std::uint32_t value);

/// A 1v1 melee game of version 1.26 (Alice, Human, against Bob, Orc, on
/// Echo Isles): start markers, `seconds` of 100 ms time slots with a few
/// actions of both players and a checksum after every slot, a chat line from
/// Alice, then Bob leaves and Alice, who saved the replay, leaves last.
[[nodiscard]] ReplayBuilder meleeDemoGame(std::uint32_t seconds);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_REPLAY_BUILDER_H
