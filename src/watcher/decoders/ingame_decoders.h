// Decoders of the in-game protocol (class byte 0xF7): joins, slots, player
// records, the countdown and loading, leavers, in-game chat, pings and the
// action blocks that feed the engine's live replay.
//
// Decoders marked "always" below act even while disabled: they keep the
// game's course (map, download, countdown, loading, start, actions) right
// whatever the user switched off, so they accept a packet on its signature
// and direction alone. Every other decoder drops packets while disabled.
//
// Every id and count read from a packet is untrusted: a record is used only
// when all of its bytes are there.
#ifndef TESSA_WATCHER_DECODERS_INGAME_DECODERS_H
#define TESSA_WATCHER_DECODERS_INGAME_DECODERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "watcher/framework/plug_packet.h"

namespace tessa::watch {

/// The in-game protocol's class byte.
inline constexpr std::uint8_t kW3gsClass = 0xF7;

/// The name a host's lobby refresher bot uses, and what the watcher shows
/// instead of it.
inline constexpr std::string_view kRefresherRawName = "|CFFFFF200\xEF\x80\x80|R";
inline constexpr std::string_view kRefresherName = "[*Refresher*]";

/// Player-left reasons with their own events.
inline constexpr std::uint8_t kLeaveDisconnect = 1;
inline constexpr std::uint8_t kLeaveKicked = 13;

/// Event types of player events.
inline constexpr std::int32_t kPlayerJoinEventType = 1;
inline constexpr std::int32_t kPlayerLeaveEventType = 4;

/// Lines relayed again within this span (ms) are the same line.
inline constexpr std::uint32_t kDuplicateChatWindowMs = 500;

/// A packet decoder that acts even while disabled.
class TPlugAlwaysPacket : public TPlugPacket {
 public:
  using TPlugPacket::TPlugPacket;
  /// The signature and direction alone decide.
  [[nodiscard]] bool matches(const TpacketData& packet) override;
};

/// F7 1E, a join request: sent, this machine joins a game; received, a
/// player joins this machine's game.
class TPlugInGameJoinGame final : public TPlugPacket {
 public:
  TPlugInGameJoinGame();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameJoinGame"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS Join Event."; }
  /// Also records the direction of the packet about to be processed.
  [[nodiscard]] bool matches(const TpacketData& packet) override;
  void process(TConInformation* sender) override;

 private:
  std::uint8_t direction_ = kDirectionReceived;
};

/// F7 3D, the map check (always): map name and the LainEth map record.
class TPlugInGameCheckDownload final : public TPlugAlwaysPacket {
 public:
  TPlugInGameCheckDownload();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameCheckDownload"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS CkDownload."; }
  void process(TConInformation* sender) override;
};

/// F7 3F, the map download starts (always).
class TPlugInGameStartDownload final : public TPlugAlwaysPacket {
 public:
  TPlugInGameStartDownload();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameStartDownload"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS StartDownload."; }
  void process(TConInformation* sender) override;
};

/// F7 04, the slot table with the joining player's id and address.
class TPlugInGameSlotInfoJoin final : public TPlugPacket {
 public:
  TPlugInGameSlotInfoJoin();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameSlotInfoJoin"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS SlotInfoJoin ."; }
  void process(TConInformation* sender) override;
};

/// F7 09, the slot table.
class TPlugInGameSlotInfo final : public TPlugPacket {
 public:
  TPlugInGameSlotInfo();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameSlotInfo"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS SlotInfo."; }
  void process(TConInformation* sender) override;
};

/// F7 06, one player's record.
class TPlugInGamePlayerInfo final : public TPlugPacket {
 public:
  TPlugInGamePlayerInfo();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGamePlayerInfo"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS PlayerInfo."; }
  void process(TConInformation* sender) override;
};

/// F7 07, a player left, with the reason.
class TPlugInGameLeaveGame final : public TPlugPacket {
 public:
  TPlugInGameLeaveGame();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameLeaveGame"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS Leaver ."; }
  void process(TConInformation* sender) override;
};

/// F7 0A, the countdown starts (always).
class TPlugInGameCoutdownStart final : public TPlugAlwaysPacket {
 public:
  TPlugInGameCoutdownStart();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameCoutdownStart"; }
  [[nodiscard]] std::string pluginName() override { return "Coutdown start."; }
  void process(TConInformation* sender) override;
};

/// F7 0B, the game loads (always).
class TPlugInGameLoadGame final : public TPlugAlwaysPacket {
 public:
  TPlugInGameLoadGame();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameLoadGame"; }
  [[nodiscard]] std::string pluginName() override { return "Load Game."; }
  void process(TConInformation* sender) override;
};

/// F7 23, this client has loaded: nothing to do.
class TPlugInGameClientReady final : public TPlugPacket {
 public:
  TPlugInGameClientReady();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameClientReady"; }
  [[nodiscard]] std::string pluginName() override { return "Client Ready"; }
  void process(TConInformation* sender) override;
};

/// F7 08, a player has loaded (always).
class TPlugInGameClientReadyRelay final : public TPlugAlwaysPacket {
 public:
  TPlugInGameClientReadyRelay();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameClientReadyRelay"; }
  [[nodiscard]] std::string pluginName() override { return "Client Ready Relay."; }
  void process(TConInformation* sender) override;
};

/// F7 21, a player asks to leave (always).
class TPlugInGameLeaveRequest final : public TPlugAlwaysPacket {
 public:
  TPlugInGameLeaveRequest();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameLeaveRequest"; }
  [[nodiscard]] std::string pluginName() override { return "Leave Request."; }
  bool matches(const TpacketData& packet) override;
  void process(TConInformation* sender) override;

 private:
  std::uint8_t direction_ = kDirectionReceived;
};

/// F7 0C and F7 48, a block of actions (always): starts the game and feeds
/// the live replay.
class TPlugInGameHostSync final : public TPlugAlwaysPacket {
 public:
  explicit TPlugInGameHostSync(std::uint8_t id);
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameHostSync"; }
  [[nodiscard]] std::string pluginName() override { return "Host Sync."; }
  void process(TConInformation* sender) override;
};

/// The last in-game chat line added, shared by the chat decoders: the host
/// relays each line, so the same line may pass more than one of them.
struct TPlugDuplicateInfo {
  std::string line;
  TDateTime time = TDateTime::now();
};

/// F7 28, F7 0F, F7 34: in-game chat.
class TPlugInGameChatEvent final : public TPlugPacket {
 public:
  /// `duplicates` is shared with the other chat decoders; none: one of its own.
  TPlugInGameChatEvent(std::uint8_t id, std::shared_ptr<TPlugDuplicateInfo> duplicates);
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameChatEvent"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS Chatlog."; }
  void process(TConInformation* sender) override;
  [[nodiscard]] const TPlugDuplicateInfo& duplicates() const noexcept { return *duplicates_; }

 private:
  std::shared_ptr<TPlugDuplicateInfo> duplicates_;
  std::string line_;  // reused: no allocation per line once it has grown
};

/// F7 01, a ping from the host.
class TPlugInGamePing final : public TPlugPacket {
 public:
  TPlugInGamePing();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGamePing"; }
  [[nodiscard]] std::string pluginName() override { return "In Game Ping."; }
  void process(TConInformation* sender) override;
};

/// F7 46, the answer to a ping.
class TPlugInGamePingReply final : public TPlugPacket {
 public:
  TPlugInGamePingReply();
  [[nodiscard]] std::string_view className() const override { return "TPlugInGamePingReply"; }
  [[nodiscard]] std::string pluginName() override { return "In Game Ping Reply."; }
  void process(TConInformation* sender) override;
};

/// Packets known by name only: logged for whoever studies them.
class TPlugInGameUnknown final : public TPlugPacket {
 public:
  TPlugInGameUnknown(std::uint8_t id, std::string_view format, std::string_view description);
  [[nodiscard]] std::string_view className() const override { return "TPlugInGameUnknown"; }
  [[nodiscard]] std::string pluginName() override { return "W3GS Unkown Analyser."; }
  /// The describe line; the description stays what the packet is.
  void describe(TDescribedPlugins& lines) override;
  void process(TConInformation* sender) override;
  [[nodiscard]] const std::string& packetDescription() const noexcept { return packetDescription_; }

 private:
  std::string packetDescription_;
};

/// The four bytes of `value`, lowest first, in decimal, separated by blanks
/// (the LainEth map record's form).
[[nodiscard]] std::string lainEthBytes(std::uint32_t value);

/// The LainEth XML text of a map.
[[nodiscard]] std::string lainEthXml(std::string_view path, std::string_view size, std::string_view info,
                                     std::string_view crc);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_DECODERS_INGAME_DECODERS_H
