// The shared environment of the watcher: a store of named elements plus the
// state of the watched game (lobby slots, players, events, listed games,
// chat, per-player information) and the engine's live replay of it.
//
// Every operation expects the caller to hold the state lock (lockState).
#ifndef TESSA_WATCHER_MODEL_MCP_ENV_H
#define TESSA_WATCHER_MODEL_MCP_ENV_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/interface/tessacore.h"
#include "watcher/model/date_time.h"
#include "watcher/model/lists.h"
#include "watcher/model/live_replay.h"
#include "watcher/model/primary_data.h"
#include "watcher/model/text_lines.h"

namespace tessa::watch {

/// Event types of the watcher's own events.
inline constexpr std::int32_t kGameEventType = 2;
/// Players answering slower than this (ms) cannot serve as reference.
inline constexpr std::int32_t kReferenceLatencyLimit = 15000;

class TMcpEnv final : public TDataContainer {
 public:
  /// `maker` makes the live replay at game start; none means no live replay.
  explicit TMcpEnv(std::unique_ptr<TLiveReplayMaker> maker = makeTessacoreLiveReplayMaker());
  ~TMcpEnv() override;

  // ---- the lists -----------------------------------------------------------------------
  [[nodiscard]] TSlotList& slotList() noexcept { return *slotList_; }
  [[nodiscard]] TInGamePlayerList& inGamePlayers() noexcept { return *inGamePlayers_; }
  [[nodiscard]] TChannelPlayerList& channelPlayers() noexcept { return *channelPlayers_; }
  [[nodiscard]] TEventList& eventList() noexcept { return *eventList_; }
  [[nodiscard]] TGameList& gameList() noexcept { return *gameList_; }
  [[nodiscard]] TChatList& chatList() noexcept { return *chatList_; }
  [[nodiscard]] TChatList& inGameChatList() noexcept { return *inGameChatList_; }
  [[nodiscard]] TPlayerInfo& playerInfo() noexcept { return *playerInfo_; }

  // ---- the game's course ----------------------------------------------------------------
  void countdownStarted(TDateTime time);
  void gameStarted(TDateTime time);
  void resetGame();
  void gameHosted(TDateTime time);
  void announceGame(std::string_view name);
  void gameEnded(TDateTime time);
  void gameLoading(TDateTime time);

  // ---- events and chat -------------------------------------------------------------------
  /// Adds an event of the watcher (player -1: none) and notifies "eventlist".
  void addEvent(std::int32_t playerId, std::string_view text, std::int32_t type, TDateTime time);
  /// Adds an event of the live replay, with its player, type, colour and text.
  void addEngineEvent(TAEvent& event, TDateTime time);
  /// Hands one action block to the live replay and takes the events it made.
  void feedLiveActions(std::span<const std::uint8_t> data, std::int32_t gameTime, TDateTime time);
  void addChatLine(std::string_view text, TDateTime time);
  void addInGameChatLine(std::string_view text, TDateTime time);

  // ---- commands ---------------------------------------------------------------------------
  void setCommand(std::string_view name, std::string_view arguments);
  /// "$$" gives "$"; "$name" (ended by a blank, which is dropped) gives the
  /// text of that default-group element, empty when there is none.
  [[nodiscard]] std::string expandVariables(std::string_view text) const;
  /// A trimmed line "/name arguments" sets the command; false for any other.
  bool parseCommandLine(std::string_view text);

  // ---- clock ------------------------------------------------------------------------------
  [[nodiscard]] std::string clockText(TDateTime time) const;
  [[nodiscard]] std::string currentClockText() const { return clockText(lastPacketTime); }
  void setLastPacketTime(TDateTime time) noexcept { lastPacketTime = time; }
  void findReferencePlayer();

  [[nodiscard]] TLiveReplay* liveReplay() const noexcept { return liveReplay_.get(); }

  // ---- state, in the order the environment keeps it -------------------------------------------
  std::string ownBnetName = "?????";
  std::string ownBnetLatency = "???ms";
  std::int32_t ownPlayerId = 0;
  std::string ownGameName;
  bool hosting = false;
  bool refreshing = false;
  bool inGame = false;
  bool downloadStarted = false;
  TDateTime lobbyTime;
  bool countdownIsStarted = false;
  TDateTime countdownTime;
  bool gameIsStarted = false;
  TDateTime loadingTime;
  bool loading = false;
  TDateTime startTime;
  TDateTime endTime;
  TDateTime lastPacketTime;
  TTextLines usersList;        // the users the host watches for (users window)
  TTextLines friendList;       // the main window's friend list
  bool modeActivated = false;  // the main window's "Mode Activated" switch
  std::int32_t referencePlayerId = -1;
  /// The game version (patch number, 21 for 1.21) the live replay decodes
  /// actions with; the client's Battle.net log-on tells it.
  std::uint8_t gameVersion = 21;

 private:
  void setGameHosted(bool on);

  std::unique_ptr<TLiveReplayMaker> liveReplayMaker_;
  std::unique_ptr<TLiveReplay> liveReplay_;
  std::int32_t liveEventsTaken_ = 0;
  std::unique_ptr<TSlotList> slotList_;
  std::unique_ptr<TInGamePlayerList> inGamePlayers_;
  std::unique_ptr<TChannelPlayerList> channelPlayers_;
  std::unique_ptr<TEventList> eventList_;
  std::unique_ptr<TGameList> gameList_;
  std::unique_ptr<TChatList> chatList_;
  std::unique_ptr<TChatList> inGameChatList_;
  std::unique_ptr<TPlayerInfo> playerInfo_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_MCP_ENV_H
