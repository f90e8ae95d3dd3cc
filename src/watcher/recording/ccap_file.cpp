#include "watcher/recording/ccap_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <istream>
#include <limits>

#include "foundation/byte_reader.h"

namespace tessa::watch {

namespace {

/// 1970-01-01, where TDateTime counts from, is this many days after the
/// file's 1899-12-30.
constexpr std::int64_t kEpochDays = 25569;
/// Held within this many days of 1899-12-30: far beyond any capture, and
/// near enough that a double still tells milliseconds apart, so that every
/// moment in range reads back exactly as it was written.
constexpr double kMaxDays = 10'000'000.0;
constexpr std::int64_t kMaxMs = 10'000'000LL * TDateTime::kMsPerDay;
/// Data are read through a buffer of this size, so that a length the file
/// claims costs memory only as its bytes really arrive.
constexpr std::size_t kDataPiece = 4096;

void putU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

void putU16(std::string& out, std::uint16_t value) {
  putU8(out, static_cast<std::uint8_t>(value & 0xFF));
  putU8(out, static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    putU8(out, static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

void putU64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    putU8(out, static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

void putBytes(std::string& out, std::span<const std::uint8_t> bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// The fixed fields before the data, from a zero-padded copy.
void decodeHead(const std::array<std::uint8_t, kCcapHeadSize>& head, TPacketInfo& record) {
  ByteReader in(head);
  record.frameLength = in.i32();
  record.etherType = in.u16();
  const auto source = in.take(6);
  std::copy(source.begin(), source.end(), record.etherSource.begin());
  const auto dest = in.take(6);
  std::copy(dest.begin(), dest.end(), record.etherDest.begin());
  record.ipSource = in.u32();
  record.ipDest = in.u32();
  record.portSource = in.i32();
  record.portDest = in.i32();
  record.protocol = in.u8();
  record.tcpFlags = in.u16();
  record.outgoing = in.u8() != 0;
  record.icmpType = in.u8();
  record.dataLength = in.i32();
}

/// The fixed fields after the data, from a zero-padded copy.
void decodeTail(const std::array<std::uint8_t, kCcapTailSize>& tail, TPacketInfo& record) {
  ByteReader in(tail);
  const std::uint64_t low = in.u32();
  const std::uint64_t high = in.u32();
  record.captureTime = fromCcapDays(std::bit_cast<double>(low | (high << 32)));
  for (auto& word : record.tcpHeader) {
    word = in.u32();
  }
  for (auto& word : record.ipHeader) {
    word = in.u32();
  }
}

}  // namespace

double toCcapDays(TDateTime time) noexcept {
  const std::int64_t ms = std::clamp<std::int64_t>(time.ms, -kMaxMs - kEpochDays * TDateTime::kMsPerDay,
                                                   kMaxMs - kEpochDays * TDateTime::kMsPerDay) +
                          kEpochDays * TDateTime::kMsPerDay;
  // Whole days rounded down, so that the time of day is never negative.
  std::int64_t day = ms / TDateTime::kMsPerDay;
  std::int64_t msOfDay = ms % TDateTime::kMsPerDay;
  if (msOfDay < 0) {
    msOfDay += TDateTime::kMsPerDay;
    --day;
  }
  const double fraction = static_cast<double>(msOfDay) / static_cast<double>(TDateTime::kMsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

TDateTime fromCcapDays(double days) noexcept {
  if (!std::isfinite(days)) {
    days = 0.0;
  }
  // A day of room on either side keeps the conversion to integers safe; the
  // moment is then held in the range toCcapDays writes exactly.
  days = std::clamp(days, -kMaxDays - 1.0, kMaxDays + 1.0);
  const double whole = std::trunc(days);
  const double fraction = std::fabs(days - whole);
  const std::int64_t ms = static_cast<std::int64_t>(whole) * TDateTime::kMsPerDay +
                          std::llround(fraction * static_cast<double>(TDateTime::kMsPerDay));
  return TDateTime{std::clamp(ms, -kMaxMs, kMaxMs) - kEpochDays * TDateTime::kMsPerDay};
}

std::size_t ccapDataLength(const TPacketInfo& record) noexcept {
  if (record.dataLength <= 0) {
    return 0;
  }
  return std::min(static_cast<std::size_t>(record.dataLength), record.data.size());
}

void appendCcapRecord(std::string& out, const TPacketInfo& record) {
  const std::size_t dataLength = ccapDataLength(record);
  out.reserve(out.size() + kCcapFixedSize + dataLength);
  putU32(out, static_cast<std::uint32_t>(record.frameLength));
  putU16(out, record.etherType);
  putBytes(out, record.etherSource);
  putBytes(out, record.etherDest);
  putU32(out, record.ipSource);
  putU32(out, record.ipDest);
  putU32(out, static_cast<std::uint32_t>(record.portSource));
  putU32(out, static_cast<std::uint32_t>(record.portDest));
  putU8(out, record.protocol);
  putU16(out, record.tcpFlags);
  putU8(out, record.outgoing ? 1 : 0);
  putU8(out, record.icmpType);
  // ccapDataLength never exceeds dataLength, an int32.
  putU32(out, static_cast<std::uint32_t>(dataLength));
  putBytes(out, std::span(record.data).first(dataLength));
  putU64(out, std::bit_cast<std::uint64_t>(toCcapDays(record.captureTime)));
  for (const std::uint32_t word : record.tcpHeader) {
    putU32(out, word);
  }
  for (const std::uint32_t word : record.ipHeader) {
    putU32(out, word);
  }
}

std::string encodeCcap(std::span<const TPacketInfo> records) {
  std::size_t size = 0;
  for (const TPacketInfo& record : records) {
    size += kCcapFixedSize + ccapDataLength(record);
  }
  std::string out;
  out.reserve(size);
  for (const TPacketInfo& record : records) {
    appendCcapRecord(out, record);
  }
  return out;
}

// ---- reading ------------------------------------------------------------------------------------------

std::size_t TCcapReader::readSome(std::uint8_t* out, std::size_t count) {
  std::size_t got = 0;
  if (stream_ != nullptr) {
    if (count > 0 && stream_->good()) {
      stream_->read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
      got = static_cast<std::size_t>(std::max<std::streamsize>(stream_->gcount(), 0));
    }
  } else {
    got = std::min(count, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, out);
    position_ += got;
  }
  offset_ += got;
  return got;
}

bool TCcapReader::atEnd() {
  if (stream_ != nullptr) {
    return !stream_->good() || stream_->peek() == std::istream::traits_type::eof();
  }
  return position_ >= bytes_.size();
}

TCcapStep TCcapReader::stop(std::string problem) {
  stopped_ = true;
  problem_ = std::move(problem);
  return TCcapStep::Stopped;
}

TCcapStep TCcapReader::next(TPacketInfo& record) {
  if (stopped_) {
    return TCcapStep::Stopped;
  }
  if (finished_ || atEnd()) {
    finished_ = true;
    return TCcapStep::End;
  }
  cutShort_ = false;
  const std::uint64_t recordOffset = offset_;
  const std::size_t number = recordsRead_ + 1;

  std::array<std::uint8_t, kCcapHeadSize> head{};
  const std::size_t headRead = readSome(head.data(), head.size());
  decodeHead(head, record);
  record.data.clear();
  if (record.dataLength < 0) {
    return stop("record " + std::to_string(number) + " at offset " + std::to_string(recordOffset) +
                " gives a negative data length (" + std::to_string(record.dataLength) + ")");
  }

  const auto wanted = static_cast<std::size_t>(record.dataLength);
  if (headRead == head.size() && wanted > 0) {
    if (stream_ == nullptr && wanted > bytes_.size() - position_) {
      return stop("record " + std::to_string(number) + " at offset " + std::to_string(recordOffset) +
                  " gives a data length of " + std::to_string(wanted) + " bytes, but only " +
                  std::to_string(bytes_.size() - position_) + " remain");
    }
    // A stream's size may be unknown: take the data piece by piece, so that
    // only the bytes that really come are ever held.
    if (stream_ == nullptr) {
      record.data.reserve(wanted);  // checked against the bytes above
    }
    while (record.data.size() < wanted) {
      std::array<std::uint8_t, kDataPiece> piece;
      const std::size_t asked = std::min(piece.size(), wanted - record.data.size());
      const std::size_t got = readSome(piece.data(), asked);
      record.data.insert(record.data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
      if (got < asked) {
        return stop("record " + std::to_string(number) + " at offset " + std::to_string(recordOffset) +
                    " gives a data length of " + std::to_string(wanted) + " bytes, but only " +
                    std::to_string(record.data.size()) + " remain");
      }
    }
  } else if (wanted > 0) {
    // The file ended inside the length itself, which then cannot be right.
    return stop("record " + std::to_string(number) + " at offset " + std::to_string(recordOffset) +
                " gives a data length of " + std::to_string(wanted) + " bytes, but the file ends before its data");
  }

  std::array<std::uint8_t, kCcapTailSize> tail{};
  const std::size_t tailRead = headRead == head.size() ? readSome(tail.data(), tail.size()) : 0;
  decodeTail(tail, record);
  cutShort_ = tailRead < tail.size();
  finished_ = cutShort_;
  ++recordsRead_;
  return TCcapStep::Record;
}

namespace {

TCcapContent readAll(TCcapReader& reader) {
  TCcapContent content;
  TPacketInfo record;
  for (;;) {
    const TCcapStep step = reader.next(record);
    if (step == TCcapStep::End) {
      break;
    }
    if (step == TCcapStep::Stopped) {
      content.problem = reader.problem();
      break;
    }
    content.records.push_back(record);
    content.cutShort = reader.lastCutShort();
  }
  return content;
}

}  // namespace

TCcapContent readCcap(std::span<const std::uint8_t> bytes) {
  TCcapReader reader(bytes);
  return readAll(reader);
}

TCcapContent readCcap(std::istream& in) {
  TCcapReader reader(in);
  return readAll(reader);
}

}  // namespace tessa::watch
