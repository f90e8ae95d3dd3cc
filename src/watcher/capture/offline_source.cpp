#include "watcher/capture/offline_source.h"

#include <chrono>
#include <memory>
#include <utility>

#include "foundation/str_util.h"
#include "watcher/capture/pcap_handle.h"

namespace tessa::watch {

namespace {


struct OpenedFile {
  TPcapHandle handle;
  TLinkType linkType = TLinkType::Ethernet;
};

// Opens the file and checks that its link layer is one the decoder reads;
// none, with `error` set, otherwise.
std::optional<OpenedFile> openFile(const std::filesystem::path& file, std::string& error) {
  char errorBuffer[PCAP_ERRBUF_SIZE] = {};
  TPcapHandle handle{pcap_open_offline(file.c_str(), errorBuffer)};
  if (!handle) {
    error = errorBuffer[0] != '\0' ? errorBuffer : "Cannot read the capture file " + file.string();
    return std::nullopt;
  }
  const int dlt = pcap_datalink(handle.get());
  const std::optional<TLinkType> linkType = linkTypeFromPcap(dlt);
  if (!linkType) {
    const char* name = pcap_datalink_val_to_name(dlt);
    error = std::string{"Unsupported link type "} + (name != nullptr ? name : std::to_string(dlt)) + " in " +
            file.string();
    return std::nullopt;
  }
  return OpenedFile{std::move(handle), *linkType};
}

// Everything one reading needs, owned by whichever thread reads.
struct FileReader {
  OpenedFile opened;
  TFrameDecoder decoder;
  TLocalClock clock;
  TPacketInfo record;
  bool paced = false;
};

}  // namespace

TOfflineSource::TOfflineSource(std::filesystem::path file, bool paced) : file_(std::move(file)), paced_(paced) {}

TOfflineSource::~TOfflineSource() { stop(); }

std::optional<std::uint32_t> TOfflineSource::findLocalAddress(const std::filesystem::path& file) {
  std::string error;
  std::optional<OpenedFile> opened = openFile(file, error);
  if (!opened) {
    return std::nullopt;
  }
  TFrameDecoderSettings settings;
  settings.linkType = opened->linkType;
  const TFrameDecoder decoder{std::move(settings)};
  TPacketInfo record;
  std::optional<std::uint32_t> firstSource;
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  // A broken tail ends the search with what was found before it.
  while (pcap_next_ex(opened->handle.get(), &header, &bytes) == 1) {
    if (!decoder.decode({bytes, header->caplen}, header->len, TDateTime{}, record) ||
        record.etherType != kEtherTypeIpv4) {
      continue;
    }
    if (record.protocol == kProtocolTcp && (record.tcpFlags & (kTcpSyn | kTcpAck)) == kTcpSyn) {
      return record.ipSource;
    }
    if (!firstSource) {
      firstSource = record.ipSource;
    }
  }
  return firstSource;
}

std::string TOfflineSource::localAddress() const { return localAddress_ ? dottedAddress(*localAddress_) : std::string{}; }

namespace {

// Reads records until the end of the file, an error or a stop. `pause`
// waits until a paced record is due and answers false when a stop came
// first; `hand` gives a record to the sink.
template <typename Pause, typename Stopped, typename Hand>
TReadResult readRecords(FileReader& reader, std::atomic<std::size_t>& delivered, Pause&& pause, Stopped&& stopped,
                        Hand&& hand) {
  TReadResult result;
  pcap_t* const pcap = reader.opened.handle.get();
  std::optional<std::int64_t> firstStampUs;
  const auto startedAt = std::chrono::steady_clock::now();
  while (!stopped()) {
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int status = pcap_next_ex(pcap, &header, &bytes);
    if (status == PCAP_ERROR_BREAK) {
      break;  // the end of the file
    }
    if (status != 1) {
      result.error = pcapErrorText(pcap);
      if (result.error.empty()) {
        result.error = "The capture file is broken";
      }
      break;
    }
    const std::int64_t seconds = header->ts.tv_sec;
    const std::int64_t micros = header->ts.tv_usec;
    if (reader.paced) {
      const std::int64_t stampUs = seconds * 1'000'000 + micros;
      if (!firstStampUs) {
        firstStampUs = stampUs;
      }
      // A stamp earlier than the first is due at once.
      const auto due = startedAt + std::chrono::microseconds{std::max<std::int64_t>(0, stampUs - *firstStampUs)};
      const auto now = std::chrono::steady_clock::now();
      if (due > now && !pause(due - now)) {
        break;
      }
    }
    if (!reader.decoder.decode({bytes, header->caplen}, header->len, reader.clock.fromEpoch(seconds, micros),
                               reader.record)) {
      continue;
    }
    hand(reader.record);
    ++result.delivered;
    delivered.fetch_add(1, std::memory_order_acq_rel);
  }
  return result;
}

}  // namespace

bool TOfflineSource::start(const TCaptureOptions& options, TPacketSink sink) {
  if (!prepareStart(kAlreadyRunning)) {
    return false;
  }
  std::string error;
  std::optional<OpenedFile> opened = openFile(file_, error);
  if (!opened) {
    setError(error);
    return false;
  }
  const std::optional<std::uint32_t> given = parseIpv4(trimBlanks(options.localAddress));
  localAddress_ = given ? given : findLocalAddress(file_);
  delivered_.store(0, std::memory_order_release);
  auto reader = std::make_shared<FileReader>();
  reader->opened = std::move(*opened);
  reader->decoder = TFrameDecoder{decoderSettingsFor(options, reader->opened.linkType, localAddress_)};
  reader->paced = paced_;
  launch([this, reader, sink = std::move(sink)] {
    const TReadResult result = readRecords(
        *reader, delivered_, [this](auto span) { return pause(span); }, [this] { return stopRequested(); },
        [&sink](const TPacketInfo& record) { deliver(sink, record); });
    if (!result.ok()) {
      setError(result.error);
    }
  });
  return true;
}

TReadResult TOfflineSource::readAll(const TCaptureOptions& options, const TPacketSink& sink) {
  TReadResult result;
  if (running()) {
    if (connected()) {
      result.error = kAlreadyRunning;
      return result;
    }
    stop();  // a threaded reading that ended by itself
  }
  clearStopRequest();
  std::optional<OpenedFile> opened = openFile(file_, result.error);
  if (!opened) {
    return result;
  }
  const std::optional<std::uint32_t> given = parseIpv4(trimBlanks(options.localAddress));
  localAddress_ = given ? given : findLocalAddress(file_);
  delivered_.store(0, std::memory_order_release);
  FileReader reader;
  reader.opened = std::move(*opened);
  reader.decoder = TFrameDecoder{decoderSettingsFor(options, reader.opened.linkType, localAddress_)};
  reader.paced = paced_;
  // On the caller's own thread the sink's errors are the caller's.
  return readRecords(
      reader, delivered_, [this](auto span) { return pause(span); }, [this] { return stopRequested(); }, sink);
}

}  // namespace tessa::watch
