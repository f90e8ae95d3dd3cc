// The replay file container: the fixed header, the zlib blocks and their
// inflation into one in-memory stream.
#ifndef TESSA_ENGINE_W3G_CONTAINER_H
#define TESSA_ENGINE_W3G_CONTAINER_H

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface/tessacore.h"
#include "foundation/byte_buffer.h"

namespace tessa::engine {

/// An error that ends a replay load; carries the status the exports return.
class ReplayError : public std::runtime_error {
 public:
  ReplayError(W3gStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
  [[nodiscard]] W3gStatus status() const noexcept { return status_; }

 private:
  W3gStatus status_;
};

struct THeader {
  std::string intro;  // 28 bytes as read (shorter for a short file)
  std::uint32_t header_size = 0;
  std::uint32_t c_size = 0;
  std::uint32_t header_v = 0;
  std::uint32_t u_size = 0;
  std::uint32_t blocks = 0;
  std::uint16_t minor_v = 0;
  std::uint16_t major_v = 0;
  std::uint16_t build_v = 0;
  std::uint16_t flags = 0;
  std::uint32_t length = 0;
  std::uint32_t checksum = 0;
  std::string ident;
};

inline constexpr std::string_view kReplaySignature = "Warcraft III recorded game";
/// From this build on, block headers carry 32-bit sizes (12 bytes instead of 8).
inline constexpr std::uint16_t kFirstWideBlockBuild = 6089;
/// Upper bound on the inflated stream, far above any real replay.
inline constexpr std::size_t kMaxInflatedSize = std::size_t{128} * 1024 * 1024;

/// Later releases save replays in a "GRBN" container that carries a classic
/// replay inside it; see classicReplayOf.
inline constexpr std::string_view kGrbnSignature = "GRBN";
/// The GRBN header: the signature, then little-endian 32-bit fields.
inline constexpr std::size_t kGrbnHeaderSize = 128;
/// Offset of the GRBN field giving the size of the metadata area after the
/// header; the classic replay starts right behind that area.
inline constexpr std::size_t kGrbnMetadataSizeField = 12;

/// True when `file` starts with the GRBN signature.
[[nodiscard]] bool isGrbnFile(std::span<const std::uint8_t> file) noexcept;

/// The classic replay within `file`: the file itself, or for a GRBN file the
/// classic replay it carries behind its header and metadata area (a view
/// into `file`, nothing is copied). Throws ReplayError: W3G_E_READ (the file
/// ends inside the GRBN header or before the classic replay), W3G_E_FORMAT
/// (no classic replay signature where the GRBN header points).
[[nodiscard]] std::span<const std::uint8_t> classicReplayOf(std::span<const std::uint8_t> file);

/// Reads the header from the start of `file`. Fields the file is too short
/// for stay zero or empty. Throws ReplayError(W3G_E_RANGE) when the game
/// length is 2^31 or more.
[[nodiscard]] THeader parseHeader(std::span<const std::uint8_t> file);

/// True when the header's signature begins with "Warcraft III recorded game".
[[nodiscard]] bool isReplayHeaderOk(const THeader& header) noexcept;

/// True when the blocks of this replay use the wide (12-byte) block header.
[[nodiscard]] bool usesWideBlockHeaders(const THeader& header) noexcept;

/// What inflating the blocks found.
struct ExpandResult {
  ByteBuffer stream;                // all inflated output, blocks in file order
  std::uint32_t blocksRead = 0;     // blocks whose header was read
  std::uint32_t damagedBlocks = 0;  // blocks cut short or corrupt
};

/// Called once for every damaged block (cut short or corrupt zlib data).
using BlockWarning = std::function<void(std::uint32_t blockIndex, std::string_view reason)>;

/// Inflates every block of `file` into one stream. A block whose zlib data is
/// flushed but not finished contributes all its output. A block cut short
/// keeps what it inflated; a corrupt block adds nothing; both are reported to
/// `onWarning` and the walk goes on with the next block.
/// Throws ReplayError: W3G_E_RANGE (header size of 2^31 or more),
/// W3G_E_OVERFLOW (no block), W3G_E_READ (file ends inside a block header),
/// W3G_E_LIMIT (inflated data beyond kMaxInflatedSize).
[[nodiscard]] ExpandResult expandReplay(std::span<const std::uint8_t> file, const THeader& header,
                                        const BlockWarning& onWarning = {});

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_CONTAINER_H
