// Capture files from strangers, down the whole capture chain: the input is
// read as a pcap or pcapng file by libpcap, every frame decoded and run
// through the recorder and the TCP reassembly and cutting; then the recorded
// packets are written as a capture file of our own, read back and run
// through a second chain. No input may crash, hang or trip a sanitizer.
#include <pcap/pcap.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "watcher/capture/capture_chain.h"
#include "watcher/capture/frame_decoder.h"
#include "watcher/framework/event_chain.h"
#include "watcher/recording/ccap_file.h"

namespace {

using namespace tessa::watch;

struct PcapCloser {
  void operator()(pcap_t* handle) const noexcept { pcap_close(handle); }
};

/// Keeps the chain's work bounded whatever the input claims.
constexpr std::size_t kMaxFrames = 20'000;

void runThroughChain(const std::uint8_t* data, std::size_t size, std::string& saved) {
  // libpcap reads from a FILE; a memory stream gives it the input as one.
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return;
  std::array<char, PCAP_ERRBUF_SIZE> error{};
  std::unique_ptr<pcap_t, PcapCloser> handle(pcap_fopen_offline(file, error.data()));  // owns the FILE now
  if (!handle) return;
  const auto link = linkTypeFromPcap(pcap_datalink(handle.get()));
  if (!link) return;
  TFrameDecoderSettings settings;
  settings.linkType = *link;
  settings.localAddress = parseIpv4("192.168.1.2");
  const TFrameDecoder decoder(settings);

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  const TCaptureChain chain = installCaptureChain(framework);
  chain.loader.setRecording(true);
  TLocalClock clock;
  TPacketInfo packet;
  pcap_pkthdr* header = nullptr;
  const u_char* frame = nullptr;
  std::size_t frames = 0;
  while (frames++ < kMaxFrames && pcap_next_ex(handle.get(), &header, &frame) == 1) {
    const TDateTime time = clock.fromEpoch(header->ts.tv_sec, header->ts.tv_usec);
    if (decoder.decode({frame, header->caplen}, header->len, time, packet)) {
      (void)chain.capturer.processCaptured(packet);
    }
  }
  for (const TPacketInfo& record : chain.loader.records()) appendCcapRecord(saved, record);
}

void runSavedThroughChain(const std::string& saved) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  const TCaptureChain chain = installCaptureChain(framework);
  TCcapReader reader({reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()});
  TPacketInfo record;
  while (reader.next(record) == TCcapStep::Record) (void)chain.capturer.processCaptured(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string saved;
  runThroughChain(data, size, saved);
  runSavedThroughChain(saved);
  return 0;
}
