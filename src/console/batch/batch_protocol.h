// The messages between the batch parent and its worker processes.
//
// Each message is a frame: a 4-byte little-endian payload size, then the
// payload. The parent sends one request (a replay to analyse) at a time and
// reads back one result. Everything a worker sends is untrusted - the
// library runs on stranger's files there and may die or scribble - so the
// reader bounds every size and every decoder checks every field.
#ifndef TESSA_CONSOLE_BATCH_BATCH_PROTOCOL_H
#define TESSA_CONSOLE_BATCH_BATCH_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::batch {

/// The largest result payload a parent accepts: a JSON document of a long
/// game fits many times over.
inline constexpr std::size_t kMaxResultPayload = std::size_t{64} << 20;
/// The largest request payload a worker accepts.
inline constexpr std::size_t kMaxRequestPayload = std::size_t{1} << 20;
/// The index of the greeting a worker sends once it has loaded the library.
inline constexpr std::uint32_t kGreetingIndex = 0xFFFFFFFFu;

/// The outputs asked for every replay.
struct OutputChoice {
  bool xml = true;
  bool timesync = false;
  bool json = false;
  bool html = false;
  bool jsonLine = false;  // the JSON document goes back in the result

  friend bool operator==(const OutputChoice&, const OutputChoice&) = default;
};

struct ReplayRequest {
  std::uint32_t index = 0;  // the replay's place in the sorted list
  OutputChoice outputs;
  std::string replayName;  // as found or named
  std::string outputStem;  // the output files' name before ".xml", ".txt"...

  friend bool operator==(const ReplayRequest&, const ReplayRequest&) = default;
};

/// How one replay went, or (index kGreetingIndex) whether the worker could
/// load the library.
struct ReplayResult {
  std::uint32_t index = 0;
  /// A ConsoleExit value: ok, or why the replay failed.
  std::int32_t status = 0;
  std::string message;             // the reason of a failure, or the library's load error
  std::vector<std::string> files;  // the output files written
  std::string jsonLine;            // the JSON document, when asked for

  friend bool operator==(const ReplayResult&, const ReplayResult&) = default;
};

/// The payload wrapped as one frame.
[[nodiscard]] std::string frame(std::string_view payload);

[[nodiscard]] std::string encodeRequest(const ReplayRequest& request);
[[nodiscard]] std::string encodeResult(const ReplayResult& result);
/// The record, or none when the payload is not exactly one well-formed one.
[[nodiscard]] std::optional<ReplayRequest> decodeRequest(std::string_view payload);
[[nodiscard]] std::optional<ReplayResult> decodeResult(std::string_view payload);

/// Cuts frames out of a byte stream that arrives in pieces of any size.
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxPayload) : maxPayload_(maxPayload) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }
  /// The next whole payload, if one has arrived. Once a frame announces
  /// more than the limit the reader is broken and gives nothing more.
  [[nodiscard]] std::optional<std::string> next();
  [[nodiscard]] bool broken() const { return broken_; }
  /// Bytes received that do not yet make a whole frame.
  [[nodiscard]] bool partial() const { return !buffer_.empty(); }

 private:
  std::size_t maxPayload_;
  std::string buffer_;
  bool broken_ = false;
};

}  // namespace tessa::batch

#endif  // TESSA_CONSOLE_BATCH_BATCH_PROTOCOL_H
