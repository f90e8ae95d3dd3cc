#include "watcher/headless/offline_runner.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "console/library_binding.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/frame_decoder.h"
#include "watcher/capture/offline_source.h"
#include "watcher/decoders/decoder_set.h"
#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/headless/json_writer.h"
#include "watcher/realms/bnet_resolver.h"
#include "watcher/recording/ccap_file.h"

namespace tessa::watch {

// ---- command line ---------------------------------------------------------------------------

TParsedArguments parseTessawatchArguments(const std::vector<std::string>& args) {
  TParsedArguments parsed;
  TOfflineOptions options;
  bool haveFile = false;
  bool haveDns = false;
  const auto refuse = [&](std::string why) {
    parsed.error = std::move(why);
    parsed.options.reset();
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto valueOf = [&](std::string& target) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return false;
      }
      target = args[++i];
      return true;
    };
    if (arg == "--offline") {
      std::string file;
      if (!valueOf(file)) return refuse(loadResString("--offline needs a capture file"));
      options.file = file;
      haveFile = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--no-dns") {
      options.noDns = true;
    } else if (arg == "--local") {
      if (!valueOf(options.localAddress)) return refuse(loadResString("--local needs an address"));
      if (!parseIpv4(trimBlanks(options.localAddress))) {
        return refuse(loadResString("--local needs a dotted IPv4 address: ") + options.localAddress);
      }
    } else if (arg == "--dns") {
      if (!valueOf(options.dnsServer)) return refuse(loadResString("--dns needs a server address"));
      haveDns = true;
    } else {
      return refuse(loadResString("unknown option: ") + arg);
    }
  }
  if (haveDns && options.noDns) {
    return refuse(loadResString("--dns and --no-dns exclude each other"));
  }
  if (!haveFile) {
    return refuse(loadResString("--offline FILE is required"));
  }
  parsed.options = std::move(options);
  return parsed;
}

// ---- the run -------------------------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 12> kColourNames = {"red",  "blue", "teal",       "purple",     "yellow", "orange",
                                                       "green", "pink", "gray", "light blue", "dark green", "brown"};

std::string colourName(std::int32_t colour) {
  return colour >= 0 && colour < static_cast<std::int32_t>(kColourNames.size())
             ? kColourNames[static_cast<std::size_t>(colour)]
             : std::string{};
}

std::string slotStatusText(std::uint8_t status) {
  switch (status) {
    case Tslot::kOpen: return "open";
    case Tslot::kClosed: return "closed";
    case Tslot::kOccupied: return "occupied";
    default: return "unknown";
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

/// The pcap and pcapng magic numbers, in either byte order.
bool looksLikePcap(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 4> magic{};
  if (!in.read(reinterpret_cast<char*>(magic.data()), magic.size())) {
    return false;
  }
  const std::uint32_t word = std::uint32_t{magic[0]} << 24 | std::uint32_t{magic[1]} << 16 |
                             std::uint32_t{magic[2]} << 8 | magic[3];
  return word == 0xA1B2C3D4 || word == 0xD4C3B2A1 || word == 0xA1B23C4D || word == 0x4D3CB2A1 ||
         word == 0x0A0D0D0A;
}

bool isCcapName(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".ccap";
}

/// The whole watcher without a window, fed one captured packet at a time on
/// the calling thread, which is also the event chain's owner thread.
class THeadlessWatcher {
 public:
  THeadlessWatcher(const TOfflineOptions& options, TOfflineReport& report) : report_(report) {
    if (!options.noDns) {
      TBnetResolverOptions resolverOptions;
      resolverOptions.server = options.dnsServer;
      resolverOptions.resolvConf = options.resolvConf;
      resolverOptions.timeout = options.dnsTimeout;
      resolver_ = std::make_unique<TBnetResolver>(std::move(resolverOptions));
      report_.dnsServer = resolver_->dnsServer();
      // The names come in while the file is opened; the first packet waits.
      resolver_->startFilling();
    }
    installCaptureChain(framework_);
    installDecoders(framework_, resolver_.get());
    signatureCounts_.assign(std::size_t{1} << 16, 0);
    framework_.setCutPacketObserver([this](const TpacketData& cut) {
      if (cut.data.size() >= 2) {
        ++signatureCounts_[std::size_t{cut.data[0]} << 8 | cut.data[1]];
      }
      ++report_.cutPackets;
    });
  }

  ~THeadlessWatcher() {
    if (resolver_) {
      resolver_->stop();
    }
  }

  THeadlessWatcher(const THeadlessWatcher&) = delete;
  THeadlessWatcher& operator=(const THeadlessWatcher&) = delete;

  void process(const TPacketInfo& packet) {
    if (!resolverWaited_) {
      resolverWaited_ = true;
      if (resolver_) {
        resolver_->waitUntilFilled();
      }
    }
    ++report_.frames;
    if (framework_.processCaptured(packet) > 0) {
      collectEvents();
      framework_.eventChain().callEvents();
    }
  }

  /// Delivers what is still queued and fills the rest of the report.
  void finish() {
    framework_.eventChain().callEvents();
    collectEvents();
    TMcpEnv& env = framework_.env();
    const auto lock = env.lockState();
    const auto textOf = [&](std::string_view name) {
      const TPrimaryData* element = env.findElement(TDataContainer::kDefaultGroup, name);
      return element != nullptr && element->kind() == TDataKind::Text ? element->textValue() : std::string{};
    };
    report_.realm = textOf("realm");
    report_.gameName = textOf("gamename");
    report_.mapName = textOf("mapname");
    report_.hostName = textOf("hostname");
    report_.ownName = env.ownBnetName;
    report_.hosting = env.hosting;
    report_.joined = !env.hosting && env.inGame;
    report_.gameStarted = env.gameIsStarted;

    TSlotList& slots = env.slotList();
    for (std::int32_t i = 0; i < slots.count(); ++i) {
      const Tslot* slot = slots.slotAt(i);
      TReportSlot line;
      line.number = slot->slotNumber;
      line.status = slot->slotStatus;
      line.statusText = slotStatusText(slot->slotStatus);
      line.playerId = slot->playerId;
      if (slot->slotStatus == Tslot::kOccupied && slot->computer != 1) {
        if (const TPlayer* player = env.inGamePlayers().findPlayer(slot->playerId)) {
          line.playerName = player->name();
        }
      }
      line.team = slot->team;
      line.colour = slot->colour;
      line.colourName = colourName(slot->colour);
      line.computer = slot->computer == 1;
      line.computerLevel = slot->computerLevel;
      line.downloadStatus = slot->downloadStatus;
      report_.slots.push_back(std::move(line));
    }
    std::sort(report_.slots.begin(), report_.slots.end(),
              [](const TReportSlot& a, const TReportSlot& b) { return a.number < b.number; });

    TInGamePlayerList& players = env.inGamePlayers();
    for (std::int32_t i = 0; i < players.count(); ++i) {
      const TPlayer* player = players.playerAt(i);
      report_.players.push_back(
          {player->id(), player->name(), player->ip, player->port, player->loadTime, player->loaded});
    }
    std::sort(report_.players.begin(), report_.players.end(),
              [](const TReportPlayer& a, const TReportPlayer& b) { return a.id < b.id; });

    const auto chatLines = [](TChatList& list, std::vector<TReportChat>& into) {
      for (std::int32_t i = 0; i < list.count(); ++i) {
        const auto* chat = static_cast<const TChat*>(list.item(i));
        into.push_back({chat->timeText, chat->lineText});
      }
    };
    chatLines(env.chatList(), report_.chat);
    chatLines(env.inGameChatList(), report_.inGameChat);

    TChannelPlayerList& channel = env.channelPlayers();
    for (std::int32_t i = 0; i < channel.count(); ++i) {
      report_.channelPlayers.push_back(channel.playerAt(i)->name());
    }
    TGameList& games = env.gameList();
    for (std::int32_t i = 0; i < games.count(); ++i) {
      report_.listedGames.push_back(static_cast<const TGame*>(games.item(i))->gameName);
    }

    for (std::size_t signature = 0; signature < signatureCounts_.size(); ++signature) {
      if (signatureCounts_[signature] == 0) continue;
      std::array<char, 8> text{};
      std::snprintf(text.data(), text.size(), "%02X %02X", static_cast<unsigned>(signature >> 8),
                    static_cast<unsigned>(signature & 0xFF));
      report_.packetsBySignature[text.data()] = signatureCounts_[signature];
    }
  }

 private:
  /// Takes the events added since the last look. A new game clears the
  /// list, so events are taken as they come rather than at the end; a list
  /// that no longer starts where it did was cleared in between.
  void collectEvents() {
    TMcpEnv& env = framework_.env();
    const auto lock = env.lockState();
    TEventList& events = env.eventList();
    const std::int32_t count = events.count();
    if (count < seenEvents_ || (seenEvents_ > 0 && events.eventAt(seenEvents_ - 1) != lastSeen_)) {
      seenEvents_ = 0;
    }
    for (std::int32_t i = seenEvents_; i < count; ++i) {
      const TWatchEvent* event = events.eventAt(i);
      TReportEvent line;
      line.time = event->time;
      line.timeText = TimeToStrHMS(static_cast<std::uint32_t>(std::max(event->time, 0)));
      line.playerId = event->playerId;
      if (event->playerId >= 0 && event->playerId <= 0xFF) {
        if (const TPlayer* player = env.inGamePlayers().findPlayer(static_cast<std::uint8_t>(event->playerId))) {
          line.playerName = player->name();
        }
      }
      line.type = event->type;
      line.text = event->text;
      if (event->type == kGameEventType) {
        noteGame(event->text);
      }
      report_.events.push_back(std::move(line));
    }
    seenEvents_ = count;
    lastSeen_ = count > 0 ? events.eventAt(count - 1) : nullptr;
  }

  void noteGame(std::string_view text) {
    static const std::string joining = loadResString("Joining: ");
    static const std::string hosting = loadResString("Hosting: ");
    if (startsWith(text, joining)) {
      report_.games.push_back({std::string(text.substr(joining.size())), false});
    } else if (startsWith(text, hosting)) {
      report_.games.push_back({std::string(text.substr(hosting.size())), true});
    }
  }

  TOfflineReport& report_;
  std::unique_ptr<TBnetResolver> resolver_;
  bool resolverWaited_ = false;
  TLoopDispatcher dispatcher_;
  TWatcherFramework framework_{dispatcher_};
  std::vector<std::size_t> signatureCounts_;
  std::int32_t seenEvents_ = 0;
  const TWatchEvent* lastSeen_ = nullptr;
};

}  // namespace

TOfflineResult runOffline(const TOfflineOptions& options) {
  TOfflineResult result;
  TOfflineReport& report = result.report;
  report.file = options.file.string();
  std::error_code code;
  if (!std::filesystem::is_regular_file(options.file, code)) {
    result.error = loadResString("cannot open the capture file ") + report.file + ": " +
                   (std::filesystem::exists(options.file, code) ? loadResString("not a regular file")
                                                                 : loadResString("no such file"));
    return result;
  }
  enableLog();
  clearlog();
  const bool ccap = !looksLikePcap(options.file) && isCcapName(options.file);
  report.format = ccap ? "ccap" : "pcap";
  {
    THeadlessWatcher watcher(options, report);
    if (ccap) {
      std::ifstream in(options.file, std::ios::binary);
      if (!in) {
        result.error = loadResString("cannot open the capture file ") + report.file;
        return result;
      }
      TCcapReader reader(in);
      TPacketInfo record;
      for (;;) {
        const TCcapStep step = reader.next(record);
        if (step == TCcapStep::End) break;
        if (step == TCcapStep::Stopped) {
          report.readError = reader.problem();
          break;
        }
        if (report.localAddress.empty() && record.outgoing && record.etherType == kEtherTypeIpv4) {
          report.localAddress = dottedAddress(record.ipSource);
        }
        watcher.process(record);
      }
      if (reader.recordsRead() == 0 && !report.readError.empty()) {
        result.error = loadResString("cannot read the capture file ") + report.file + ": " + report.readError;
        return result;
      }
    } else {
      TOfflineSource source(options.file);
      TCaptureOptions captureOptions;
      captureOptions.localAddress = options.localAddress;
      const TReadResult read = source.readAll(captureOptions, [&](const TPacketInfo& packet) { watcher.process(packet); });
      report.localAddress = source.localAddress();
      if (!read.ok()) {
        if (read.delivered == 0) {
          result.error = loadResString("cannot read the capture file ") + report.file + ": " + read.error;
          return result;
        }
        report.readError = read.error;
      }
    }
    watcher.finish();
  }
  const std::string log = getLog();
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    if (end > start) report.log.emplace_back(log.substr(start, end - start));
    start = end + 2;
  }
  result.opened = true;
  return result;
}

// ---- output ----------------------------------------------------------------------------------------

std::string reportText(const TOfflineReport& report) {
  std::string out;
  const auto line = [&](std::string_view text) {
    out.append(text);
    out += '\n';
  };
  const auto field = [&](std::string_view name, std::string_view value) {
    out += loadResString(name);
    out += ": ";
    out.append(value.empty() ? loadResString("(none)") : std::string(value));
    out += '\n';
  };
  const auto section = [&](std::string_view title, std::size_t count) {
    out += '\n';
    out += loadResString(title);
    out += " (" + std::to_string(count) + ")\n";
  };
  field("Capture", report.file + " (" + report.format + ")");
  field("Local address", report.localAddress);
  field("DNS server", report.dnsServer);
  field("Frames read", std::to_string(report.frames));
  field("Protocol packets", std::to_string(report.cutPackets));
  if (!report.readError.empty()) field("Read stopped", report.readError);
  field("Realm", report.realm);
  field("Own name", report.ownName);
  field("Game", report.gameName.empty()
                    ? std::string{}
                    : report.gameName + (report.hosting  ? " (" + loadResString("hosting") + ")"
                                         : report.joined ? " (" + loadResString("joined") + ")"
                                                         : std::string{}));
  field("Map", report.mapName);
  field("Host", report.hostName);

  section("Games hosted or joined", report.games.size());
  for (const TReportGame& game : report.games) {
    line("  " + loadResString(game.hosting ? "hosting" : "joined") + "  " + game.name);
  }
  section("Slots", report.slots.size());
  for (const TReportSlot& slot : report.slots) {
    std::string text = "  " + std::to_string(slot.number + 1) + "  " + slot.statusText;
    if (slot.computer) {
      text += "  " + loadResString("computer") + " " + std::to_string(slot.computerLevel);
    } else if (slot.status == Tslot::kOccupied) {
      text += "  #" + std::to_string(slot.playerId) + " " + slot.playerName;
    }
    text += "  " + loadResString("team") + " " + std::to_string(slot.team + 1) + "  " + loadResString("colour") +
            " " + (slot.colourName.empty() ? std::to_string(slot.colour) : slot.colourName) + "  " +
            loadResString("download") + " " + std::to_string(slot.downloadStatus) + "%";
    line(text);
  }
  section("Players in the game", report.players.size());
  for (const TReportPlayer& player : report.players) {
    std::string text = "  #" + std::to_string(player.id) + " " + player.name;
    if (!player.ip.empty()) text += "  " + player.ip + ":" + std::to_string(player.port);
    if (player.loaded) text += "  " + loadResString("loaded in") + " " + player.loadTime + "s";
    line(text);
  }
  section("Events", report.events.size());
  for (const TReportEvent& event : report.events) {
    // Player events name their player in the text already.
    line("  " + event.timeText + "  " + event.text);
  }
  section("Battle.net chat", report.chat.size());
  for (const TReportChat& chat : report.chat) line("  " + chat.time + "  " + chat.line);
  section("In-game chat", report.inGameChat.size());
  for (const TReportChat& chat : report.inGameChat) line("  " + chat.time + "  " + chat.line);
  section("Channel players", report.channelPlayers.size());
  for (const std::string& name : report.channelPlayers) line("  " + name);
  section("Listed games", report.listedGames.size());
  for (const std::string& name : report.listedGames) line("  " + name);
  section("Packets by signature", report.packetsBySignature.size());
  for (const auto& [signature, count] : report.packetsBySignature) line("  " + signature + "  " + std::to_string(count));
  section("Log", report.log.size());
  for (const std::string& text : report.log) line("  " + text);
  return out;
}

std::string reportJson(const TOfflineReport& report) {
  TJsonWriter json;
  json.beginObject();
  json.member("file", report.file);
  json.member("format", report.format);
  json.member("local_address", report.localAddress);
  json.member("dns_server", report.dnsServer);
  json.member("frames", static_cast<std::uint64_t>(report.frames));
  json.member("packets", static_cast<std::uint64_t>(report.cutPackets));
  json.member("read_error", report.readError);
  json.member("realm", report.realm);
  json.member("own_name", report.ownName);
  json.objectArray("games", report.games, [&](const TReportGame& game) {
    json.member("name", game.name);
    json.member("role", game.hosting ? "hosting" : "joined");
  });
  json.member("gamename", report.gameName);
  json.member("hosting", report.hosting);
  json.member("joined", report.joined);
  json.member("game_started", report.gameStarted);
  json.member("mapname", report.mapName);
  json.member("hostname", report.hostName);
  json.objectArray("slots", report.slots, [&](const TReportSlot& slot) {
    json.member("number", slot.number);
    json.member("status", slot.status);
    json.member("status_text", slot.statusText);
    json.member("player_id", slot.playerId);
    json.member("player_name", slot.playerName);
    json.member("team", slot.team);
    json.member("colour", slot.colour);
    json.member("colour_name", slot.colourName);
    json.member("computer", slot.computer);
    json.member("computer_level", slot.computerLevel);
    json.member("download_status", slot.downloadStatus);
  });
  json.objectArray("players", report.players, [&](const TReportPlayer& player) {
    json.member("id", player.id);
    json.member("name", player.name);
    json.member("ip", player.ip);
    json.member("port", player.port);
    json.member("loaded", player.loaded);
    json.member("load_time", player.loadTime);
  });
  json.objectArray("events", report.events, [&](const TReportEvent& event) {
    json.member("time", event.time);
    json.member("time_text", event.timeText);
    json.member("player_id", event.playerId);
    json.member("player_name", event.playerName);
    json.member("type", event.type);
    json.member("text", event.text);
  });
  const auto chatLine = [&](const TReportChat& chat) {
    json.member("time", chat.time);
    json.member("line", chat.line);
  };
  json.objectArray("chat", report.chat, chatLine);
  json.objectArray("ingame_chat", report.inGameChat, chatLine);
  const auto textArray = [&](std::string_view name, const std::vector<std::string>& texts) {
    json.key(name);
    json.beginArray();
    for (const std::string& text : texts) json.value(text);
    json.endArray();
  };
  textArray("channel_players", report.channelPlayers);
  textArray("listed_games", report.listedGames);
  textArray("log", report.log);
  json.key("packets_by_signature");
  json.beginObject();
  for (const auto& [signature, count] : report.packetsBySignature) {
    json.member(signature, static_cast<std::uint64_t>(count));
  }
  json.endObject();
  json.endObject();
  return json.take();
}

int runTessawatch(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                  std::ostream& err) {
  const TParsedArguments parsed = parseTessawatchArguments(args);
  if (!parsed.options) {
    err << "tessawatch: " << parsed.error << "\n" << kTessawatchUsage << "\n";
    return 2;
  }
  if (!programFolder.empty()) {
    LoadLibraryDll(programFolder);
    if (!isLibraryLoaded()) {
      err << "tessawatch: " << loadResString("tessacore could not be loaded; the live replay's events are left out")
          << "\n";
    }
  }
  TOfflineResult result;
  try {
    result = runOffline(*parsed.options);
  } catch (const std::exception& error) {
    // Whatever a capture holds, the program ends with a message.
    err << "tessawatch: " << loadResString("the capture could not be processed: ") << error.what() << "\n";
    return 1;
  }
  if (!result.opened) {
    err << "tessawatch: " << result.error << "\n";
    return 1;
  }
  out << (parsed.options->json ? reportJson(result.report) : reportText(result.report));
  out.flush();
  if (!result.report.readError.empty()) {
    err << "tessawatch: " << loadResString("the capture file could not be read to its end: ")
        << result.report.readError << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tessa::watch
