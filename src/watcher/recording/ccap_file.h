// Capture files (".ccap"): the captured packets the watcher recorded, one
// record after the other with no file header, so that traffic can be studied
// and fed through the watcher again later.
//
// A record is 91 + n bytes, all numbers little-endian:
//   0 frameLength (i32)   4 etherType (u16)   6 etherSource (6)  12 etherDest (6)
//  18 ipSource (u32)     22 ipDest (u32)     26 portSource (i32) 30 portDest (i32)
//  34 protocol (u8)      35 tcpFlags (u16)   37 outgoing (u8)    38 icmpType (u8)
//  39 dataLength n (i32) 43 data (n bytes)
//  43+n captureTime (IEEE double, days since 1899-12-30 local)
//  51+n tcpHeader (5 x u32)  71+n ipHeader (5 x u32)
// Addresses and header words are stored as the bytes they hold in memory,
// that is as on the wire.
#ifndef TESSA_WATCHER_RECORDING_CCAP_FILE_H
#define TESSA_WATCHER_RECORDING_CCAP_FILE_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "watcher/framework/packet_records.h"
#include "watcher/model/date_time.h"

namespace tessa::watch {

/// The fixed part of a record before its data, after it, and in all.
inline constexpr std::size_t kCcapHeadSize = 43;
inline constexpr std::size_t kCcapTailSize = 48;
inline constexpr std::size_t kCcapFixedSize = kCcapHeadSize + kCcapTailSize;

/// Days since 1899-12-30 00:00 of the moment, as the file stores them.
/// Before that day the whole days count back and the time of day still
/// counts forward (-1.25 is 1899-12-29 06:00). Moments further than ten
/// million days from that day are held at that distance.
[[nodiscard]] double toCcapDays(TDateTime time) noexcept;
/// The moment of a stored day count, to the millisecond. A value that is no
/// number reads as 0 (1899-12-30); one beyond ten million days is held there.
[[nodiscard]] TDateTime fromCcapDays(double days) noexcept;

/// How many data bytes the record is written with: dataLength, but never
/// more than the bytes the record holds (a capture may keep fewer bytes than
/// the packet had) and never below 0, so that the file reads back.
[[nodiscard]] std::size_t ccapDataLength(const TPacketInfo& record) noexcept;
/// Appends the record in the file layout.
void appendCcapRecord(std::string& out, const TPacketInfo& record);
/// The records as a whole file.
[[nodiscard]] std::string encodeCcap(std::span<const TPacketInfo> records);

/// What one reading step gave.
enum class TCcapStep {
  Record,  // a record was read (possibly cut short by the end of the file)
  End,     // no more records
  Stopped  // a record's data length cannot be right; reading ends (problem())
};

/// Reads a capture file record by record, from a stream or from bytes in
/// memory. Nothing is allocated from a length the file claims before the
/// bytes are there: data are read in bounded pieces as they arrive.
///
/// The last record may be cut short: the fields the file reaches are filled
/// (a field cut in the middle keeps the bytes that are there) and the rest
/// stay zero. A record whose data length is negative or longer than what
/// remains stops the reading; the records before it stand.
class TCcapReader {
 public:
  /// Reads from `in`, which must outlive the reader.
  explicit TCcapReader(std::istream& in) noexcept : stream_(&in) {}
  /// Reads from `bytes`, which must outlive the reader.
  explicit TCcapReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  /// Reads the next record into `record` (every field is replaced; the data
  /// vector's storage is reused).
  TCcapStep next(TPacketInfo& record);

  /// Whether the record just read was cut short by the end of the file.
  [[nodiscard]] bool lastCutShort() const noexcept { return cutShort_; }
  /// Records read so far.
  [[nodiscard]] std::size_t recordsRead() const noexcept { return recordsRead_; }
  /// Why reading stopped, empty unless next() answered Stopped.
  [[nodiscard]] const std::string& problem() const noexcept { return problem_; }

 private:
  /// Copies up to `count` bytes to `out`; answers how many there were.
  std::size_t readSome(std::uint8_t* out, std::size_t count);
  [[nodiscard]] bool atEnd();
  TCcapStep stop(std::string problem);

  std::istream* stream_ = nullptr;
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::uint64_t offset_ = 0;  // of the next unread byte
  std::size_t recordsRead_ = 0;
  bool cutShort_ = false;
  bool finished_ = false;
  bool stopped_ = false;
  std::string problem_;
};

/// A whole capture file's content.
struct TCcapContent {
  std::vector<TPacketInfo> records;
  /// The last record was cut short.
  bool cutShort = false;
  /// Why reading stopped early; empty when the whole file was read.
  std::string problem;
};

[[nodiscard]] TCcapContent readCcap(std::span<const std::uint8_t> bytes);
[[nodiscard]] TCcapContent readCcap(std::istream& in);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_RECORDING_CCAP_FILE_H
