#include "watcher/capture/packet_socket_source.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/str_util.h"
#include "watcher/capture/interface_info.h"
#include "watcher/capture/packet_socket.h"

namespace tessa::watch {

namespace {

// Datagrams taken in one go before the stop flag is looked at.
constexpr int kDrainBatch = 256;

// Everything the reading thread owns.
struct SocketReader {
  TPacketSocket socket;
  std::uint32_t localAddress = 0;
  TFrameDecoder decoder;
  TPacketSink sink;
  TLocalClock clock;
  TPacketInfo record;
  std::vector<std::uint8_t> buffer;
};

TDateTime arrivalTime(TLocalClock& clock) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  return clock.fromEpoch(micros / 1'000'000, micros % 1'000'000);
}

}  // namespace

TPacketSocketSource::~TPacketSocketSource() { stop(); }

bool TPacketSocketSource::start(const TCaptureOptions& options, TPacketSink sink) {
  if (!prepareStart(kAlreadyRunning)) {
    return false;
  }
  const std::optional<std::uint32_t> local = parseIpv4(trimBlanks(options.localAddress));
  if (!local) {
    setError("No local address to monitor: \"" + options.localAddress + "\"");
    return false;
  }
  std::string interfaceName = std::string{trimBlanks(options.adapter)};
  if (interfaceName.empty()) {
    interfaceName = interfaceHoldingAddress(*local);
    if (interfaceName.empty()) {
      setError("No interface holds the address " + dottedAddress(*local));
      return false;
    }
  }
  auto reader = std::make_shared<SocketReader>();
  std::string error;
  if (!reader->socket.open(interfaceName, error)) {
    setError(error);
    return false;
  }
  reader->localAddress = *local;
  reader->decoder = TFrameDecoder{decoderSettingsFor(options, TLinkType::Raw, local)};
  reader->sink = std::move(sink);
  reader->buffer.resize(kMaxDatagram);
  launch([this, reader] {
    std::string failure;
    while (!stopRequested()) {
      const TPacketSocket::TWait waited = reader->socket.wait(kWaitMs, failure);
      if (waited == TPacketSocket::TWait::Failed) {
        setError(failure);
        return;
      }
      if (waited == TPacketSocket::TWait::Timeout) {
        continue;
      }
      for (int taken = 0; taken < kDrainBatch && !stopRequested(); ++taken) {
        TPacketSocket::TReceived received;
        const TPacketSocket::TReceive got = reader->socket.receive(reader->buffer, received, failure);
        if (got == TPacketSocket::TReceive::Nothing) {
          break;
        }
        if (got == TPacketSocket::TReceive::Failed) {
          setError(failure);
          return;
        }
        if (!received.ipv4) {
          continue;
        }
        const TDateTime stamp = arrivalTime(reader->clock);
        const std::span<const std::uint8_t> datagram{reader->buffer.data(), received.captured};
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(received.length, 0xFFFFFFFFU));
        if (reader->decoder.decode(datagram, length, stamp, reader->record) &&
            (reader->record.ipSource == reader->localAddress || reader->record.ipDest == reader->localAddress)) {
          deliver(reader->sink, reader->record);
        }
      }
    }
  });
  return true;
}

}  // namespace tessa::watch
