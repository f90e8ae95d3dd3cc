// What the three shared captures hold: the captured records of each file
// and the protocol packets its TCP streams give, by signature, as a straight
// walk over Wireshark's reassembled bytes counts them (recorded once). The
// capture chain's test and the headless program's test both hold to them.
#ifndef TESSA_TESTS_WATCHER_CAPTURE_SHARED_CAPTURE_FIGURES_H
#define TESSA_TESTS_WATCHER_CAPTURE_SHARED_CAPTURE_FIGURES_H

#include <cstddef>
#include <map>
#include <string>

namespace tessa::test {

using SignatureCounts = std::map<std::string, std::size_t>;

struct CaptureFigures {
  const char* capture;
  std::size_t records;
  SignatureCounts packets;  // "FF 0F" -> count
};

// The account-creation capture's file-transfer connections (opened with
// protocol byte 0x02) carry no protocol packets and give none.
inline const CaptureFigures kSharedCaptureFigures[] = {
    {"w3l_account-creation.pcap", 347,
     {{"FF 02", 1}, {"FF 09", 6}, {"FF 0A", 2}, {"FF 0B", 2}, {"FF 0C", 5}, {"FF 0E", 3}, {"FF 0F", 117},
      {"FF 1C", 6}, {"FF 22", 1}, {"FF 25", 10}, {"FF 2D", 2}, {"FF 33", 8}, {"FF 44", 12}, {"FF 45", 1},
      {"FF 46", 24}, {"FF 50", 2}, {"FF 51", 2}, {"FF 52", 2}, {"FF 53", 2}, {"FF 54", 2}, {"FF 59", 1},
      {"FF 65", 2}, {"FF 66", 16}, {"FF 67", 1}}},
    {"w3l_onevsone-game.pcap", 2808,
     {{"F7 01", 4},  {"F7 04", 1},  {"F7 06", 1},  {"F7 07", 1},    {"F7 08", 2},  {"F7 0A", 1},    {"F7 0B", 1},
      {"F7 0C", 4312}, {"F7 0F", 2}, {"F7 14", 1}, {"F7 15", 1},    {"F7 16", 2},  {"F7 19", 1},    {"F7 1B", 1},
      {"F7 1E", 1},  {"F7 21", 2},  {"F7 23", 1},  {"F7 26", 148},  {"F7 27", 4300}, {"F7 2B", 1},  {"F7 35", 2},
      {"F7 36", 2},  {"F7 37", 2},  {"F7 39", 2},  {"F7 3A", 1},    {"F7 3B", 2},  {"F7 46", 4},    {"F7 47", 1},
      {"FF 09", 14}, {"FF 0B", 2},  {"FF 22", 1},  {"FF 25", 12},   {"FF 27", 2},  {"FF 35", 4},    {"FF 44", 14},
      {"FF 46", 10}, {"FF 60", 4}}},
    {"wc3samples_lobby_join.pcapng", 23,
     {{"F7 01", 1}, {"F7 04", 1}, {"F7 06", 1}, {"F7 09", 3}, {"F7 1B", 1}, {"F7 1E", 1}, {"F7 21", 1},
      {"F7 28", 1}, {"F7 3D", 1}, {"F7 42", 1}, {"F7 46", 1}, {"F7 59", 10}}},
};

}  // namespace tessa::test

#endif  // TESSA_TESTS_WATCHER_CAPTURE_SHARED_CAPTURE_FIGURES_H
