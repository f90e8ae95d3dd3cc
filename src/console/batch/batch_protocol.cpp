/*
 * Packs requests and results into tagged byte strings and unpacks them again under strict checks.
 * An encoder's output is wrapped by frame() for the channel; at the other end FrameReader collects
 * bytes until a whole payload is there, and the matching decoder takes it apart in the order the
 * fields were written. The encoder and decoder of a message must therefore change together.
 */
#include "console/batch/batch_protocol.h"

namespace tessa::batch {
namespace {

constexpr std::uint8_t kRequestTag = 'Q';
constexpr std::uint8_t kResultTag = 'R';
// More files than any replay's outputs: a bound on a hostile count.
constexpr std::uint32_t kMaxFiles = 16;

// Low byte first whatever the host's byte order: 0x00000102 goes out as 02 01 00 00.
void putU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFFu));
  }
}

void putText(std::string& out, std::string_view value) {
  putU32(out, static_cast<std::uint32_t>(value.size()));
  out.append(value);
}

// Needs at least four bytes, which the callers check. The cast keeps a byte such as 0xFF from
// being sign-extended over the others where char is signed.
std::uint32_t readU32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

/// Reads fields off a payload; any overrun leaves it failed for good.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}

  std::uint8_t u8() {
    // Once failed_ is set, each later read gives zero or an empty string, so a decoder can read
    // several fields in a row and ask complete() at the end.
    if (failed_ || rest_.empty()) {
      failed_ = true;
      return 0;
    }
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  std::uint32_t u32() {
    if (failed_ || rest_.size() < 4) {
      failed_ = true;
      return 0;
    }
    const std::uint32_t value = readU32(rest_);
    rest_.remove_prefix(4);
    return value;
  }
  std::string text() {
    const std::uint32_t size = u32();
    // The announced size is compared with what is left before anything is copied, so a huge value
    // allocates nothing.
    if (failed_ || size > rest_.size()) {
      failed_ = true;
      return {};
    }
    std::string value(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return value;
  }
  /// True when every field was there and nothing follows them.
  [[nodiscard]] bool complete() const { return !failed_ && rest_.empty(); }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

// decodeRequest tests the same bits, so both change together; xml and json alone give 1 + 4 = 5.
std::uint8_t outputBits(const OutputChoice& o) {
  return static_cast<std::uint8_t>((o.xml ? 1 : 0) | (o.timesync ? 2 : 0) | (o.json ? 4 : 0) | (o.html ? 8 : 0) |
                                   (o.jsonLine ? 16 : 0));
}

}  // namespace

std::string frame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string encodeRequest(const ReplayRequest& request) {
  std::string out(1, static_cast<char>(kRequestTag));
  putU32(out, request.index);
  out.push_back(static_cast<char>(outputBits(request.outputs)));
  putText(out, request.replayName);
  putText(out, request.outputStem);
  return out;
}

std::string encodeResult(const ReplayResult& result) {
  std::string out(1, static_cast<char>(kResultTag));
  putU32(out, result.index);
  putU32(out, static_cast<std::uint32_t>(result.status));
  putText(out, result.message);
  putU32(out, static_cast<std::uint32_t>(result.files.size()));
  for (const std::string& file : result.files) {
    putText(out, file);
  }
  putText(out, result.jsonLine);
  return out;
}

std::optional<ReplayRequest> decodeRequest(std::string_view payload) {
  Cursor in(payload);
  if (in.u8() != kRequestTag) {
    return std::nullopt;
  }
  ReplayRequest request;
  request.index = in.u32();
  const std::uint8_t bits = in.u8();
  // Five bits have a meaning; any bit set above them rejects the request.
  if ((bits & ~0x1Fu) != 0) {
    return std::nullopt;
  }
  request.outputs = {.xml = (bits & 1) != 0,
                     .timesync = (bits & 2) != 0,
                     .json = (bits & 4) != 0,
                     .html = (bits & 8) != 0,
                     .jsonLine = (bits & 16) != 0};
  request.replayName = in.text();
  request.outputStem = in.text();
  if (!in.complete()) {
    return std::nullopt;
  }
  return request;
}

std::optional<ReplayResult> decodeResult(std::string_view payload) {
  Cursor in(payload);
  if (in.u8() != kResultTag) {
    return std::nullopt;
  }
  ReplayResult result;
  result.index = in.u32();
  // The status travels as its unsigned bit pattern, so -1 is sent as FF FF FF FF and comes back as
  // -1.
  result.status = static_cast<std::int32_t>(in.u32());
  result.message = in.text();
  const std::uint32_t files = in.u32();
  // Tested before the loop, so an absurd count cannot drive it.
  if (in.failed() || files > kMaxFiles) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < files && !in.failed(); ++i) {
    result.files.push_back(in.text());
  }
  result.jsonLine = in.text();
  if (!in.complete()) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::string> FrameReader::next() {
  if (broken_ || buffer_.size() < 4) {
    return std::nullopt;
  }
  const std::size_t size = readU32(buffer_);
  // Judged by the size field alone, without waiting for the payload to arrive.
  if (size > maxPayload_) {
    broken_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  // The buffer holds at least four bytes here, so the subtraction cannot wrap. An incomplete frame
  // stays buffered until append() brings the rest.
  if (buffer_.size() - 4 < size) {
    return std::nullopt;
  }
  std::string payload = buffer_.substr(4, size);
  buffer_.erase(0, 4 + size);
  return payload;
}

}  // namespace tessa::batch
