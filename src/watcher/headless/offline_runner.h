// The headless watcher: runs a capture file (pcap, pcapng or the watcher's
// own ".ccap") through the whole watcher without a window - the capture
// chain, every decoder, the environment with its live replay and the realm
// resolver - on the calling thread, then reports what the watcher learnt.
#ifndef TESSA_WATCHER_HEADLESS_OFFLINE_RUNNER_H
#define TESSA_WATCHER_HEADLESS_OFFLINE_RUNNER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::watch {

inline constexpr std::string_view kTessawatchUsage =
    "usage: tessawatch --offline FILE [--json] [--local ADDRESS] [--dns SERVER | --no-dns]";

struct TOfflineOptions {
  std::filesystem::path file;
  bool json = false;
  /// This machine's address in the capture, dotted; empty: the file says.
  std::string localAddress;
  /// The DNS server for the realm names ("address" or "address:port");
  /// empty: the system's first name server.
  std::string dnsServer;
  /// No realm resolution at all: every realm is "Unknown Realm".
  bool noDns = false;
  /// Where the system's name servers are listed.
  std::string resolvConf = "/etc/resolv.conf";
  /// Longest wait for the realm names before the first packet.
  std::chrono::milliseconds dnsTimeout{4000};
  /// Folder tessacore is loaded from for the live replay; empty: the
  /// library is left as it is (loaded or not).
  std::string libraryFolder;
};

/// What the command line asked for.
struct TParsedArguments {
  std::optional<TOfflineOptions> options;
  /// Why the command line was refused (empty when it was not).
  std::string error;
};

[[nodiscard]] TParsedArguments parseTessawatchArguments(const std::vector<std::string>& args);

struct TReportSlot {
  std::int32_t number = 0;  // 0-based, as the lobby numbers them
  std::int32_t status = 0;
  std::string statusText;
  std::int32_t playerId = 0;
  std::string playerName;
  std::int32_t team = 0;
  std::int32_t colour = 0;
  std::string colourName;
  bool computer = false;
  std::int32_t computerLevel = 0;
  std::int32_t downloadStatus = 0;
};

struct TReportPlayer {
  std::int32_t id = 0;
  std::string name;
  std::string ip;
  std::int32_t port = 0;
  std::string loadTime;
  bool loaded = false;
};

struct TReportEvent {
  std::int32_t time = 0;  // as the event list keeps it (ms)
  std::string timeText;
  std::int32_t playerId = -1;
  std::string playerName;
  std::int32_t type = 0;
  std::string text;
};

/// A game this machine hosted or joined, in the order the run saw them.
struct TReportGame {
  std::string name;
  bool hosting = false;
};

struct TReportChat {
  std::string time;
  std::string line;
};

/// Everything the run found.
struct TOfflineReport {
  std::string file;
  std::string format;  // "pcap" or "ccap"
  std::string localAddress;
  std::string dnsServer;  // empty when realm names were not asked for
  std::size_t frames = 0;
  std::size_t cutPackets = 0;
  std::string realm;
  std::vector<TReportGame> games;
  /// The "gamename" element at the end of the run.
  std::string gameName;
  bool hosting = false;
  bool joined = false;
  bool gameStarted = false;
  std::string mapName;
  std::string hostName;
  std::string ownName;
  std::vector<TReportSlot> slots;
  std::vector<TReportPlayer> players;
  std::vector<TReportEvent> events;
  std::vector<TReportChat> chat;
  std::vector<TReportChat> inGameChat;
  std::vector<std::string> channelPlayers;
  std::vector<std::string> listedGames;
  std::vector<std::string> log;
  /// "F7 0C" -> packets cut with that class and id.
  std::map<std::string, std::size_t> packetsBySignature;
  /// Why the file was not read to its end (empty when it was).
  std::string readError;
};

struct TOfflineResult {
  /// The file could be opened as a capture; the report holds what was read.
  bool opened = false;
  /// Why it could not be opened (when not opened).
  std::string error;
  TOfflineReport report;
};

/// Runs the whole file through the watcher on the calling thread.
[[nodiscard]] TOfflineResult runOffline(const TOfflineOptions& options);

/// The report for a person, in sections.
[[nodiscard]] std::string reportText(const TOfflineReport& report);
/// The report as one JSON document.
[[nodiscard]] std::string reportJson(const TOfflineReport& report);

/// The program: parses `args` (without the program name), runs, writes the
/// report to `out` and problems to `err`. Answers the exit status: 0 done,
/// 1 the file could not be read (wholly), 2 a wrong command line.
/// `programFolder` ("/"-ended) is where tessacore is loaded from; empty:
/// the library is left as it is.
int runTessawatch(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                  std::ostream& err);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_HEADLESS_OFFLINE_RUNNER_H
