// The watcher's demo capture: a classic pcap file, built byte for byte, of
// one evening on Battle.net as this machine (192.168.1.10) saw it - a channel
// with chat and a game list, then a 2v2 on Twisted Meadows joined from there
// (lobby, countdown, loading, a few minutes of play with item trades, a
// pause, chat to all and to allies, a player who leaves) and back to the
// channel. Every connection opens and closes as TCP does, every data segment
// is pushed, and the time stamps run as the game would.
#ifndef TESSA_TESTS_SUPPORT_DEMO_CAPTURE_H
#define TESSA_TESTS_SUPPORT_DEMO_CAPTURE_H

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tessa::test {

/// This machine's address in the demo capture.
inline constexpr const char* kDemoLocalAddress = "192.168.1.10";

/// The whole pcap file (Ethernet link layer, microsecond time stamps).
[[nodiscard]] std::vector<std::uint8_t> demoCaptureFile();

/// Writes demoCaptureFile() to `file`; throws std::runtime_error on failure.
void saveDemoCapture(const std::filesystem::path& file);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_DEMO_CAPTURE_H
