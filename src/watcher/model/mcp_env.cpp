#include "watcher/model/mcp_env.h"

#include "foundation/lang.h"
#include "foundation/str_util.h"

namespace tessa::watch {

namespace {
constexpr std::uint32_t kWatcherEventColour = 0xFFFFFF;
}  // namespace

TMcpEnv::TMcpEnv(std::unique_ptr<TLiveReplayMaker> maker) : liveReplayMaker_(std::move(maker)) {
  auto makeList = [this](std::string_view name, auto list) {
    TPrimaryData& holder = element(name);
    // The element is set before anybody subscribes: nobody is told.
    holder.setObject(list.get());
    return list;
  };
  slotList_ = makeList("slotlist", std::make_unique<TSlotList>(this, &element("slotlist")));
  inGamePlayers_ = makeList("ingameplayerlist", std::make_unique<TInGamePlayerList>(this, &element("ingameplayerlist")));
  channelPlayers_ =
      makeList("channelplayerlist", std::make_unique<TChannelPlayerList>(this, &element("channelplayerlist")));
  eventList_ = makeList("eventlist", std::make_unique<TEventList>(this, &element("eventlist")));
  gameList_ = makeList("gamelist", std::make_unique<TGameList>(this, &element("gamelist")));
  chatList_ = makeList("chatlist", std::make_unique<TChatList>(this, &element("chatlist"), true));
  inGameChatList_ = makeList("ingamechatlist", std::make_unique<TChatList>(this, &element("ingamechatlist"), false));
  playerInfo_ = std::make_unique<TPlayerInfo>();
  element("playerinfolist").setObject(playerInfo_.get());
}

TMcpEnv::~TMcpEnv() = default;

void TMcpEnv::setGameHosted(bool on) {
  inGame = on;
  element("gamehosted").setBoolean(on);
}

void TMcpEnv::countdownStarted(TDateTime time) {
  if (countdownIsStarted) {
    return;
  }
  countdownIsStarted = true;
  countdownTime = time;
  addEvent(-1, loadResString("Coutdown started"), kGameEventType, time);
}

void TMcpEnv::gameStarted(TDateTime time) {
  if (gameIsStarted) {
    return;
  }
  gameIsStarted = true;
  startTime = time;
  addEvent(-1, loadResString("Game started"), kGameEventType, time);
  element("gamestarted").setBoolean(true);

  // The previous game's replay goes before the library makes the next one:
  // the library keeps one current replay.
  liveReplay_.reset();
  liveEventsTaken_ = 0;
  if (liveReplayMaker_ == nullptr) {
    return;
  }
  liveReplay_ = liveReplayMaker_->make(gameVersion, element("mapname").textValue());
  if (liveReplay_ == nullptr) {
    return;
  }
  for (std::int32_t i = 0; i < slotList_->count(); ++i) {
    Tslot* slot = slotList_->slotAt(i);
    TPlayer& player = inGamePlayers_->player(slot->playerId);
    liveReplay_->setPlayer(slot->playerId, player.name(), static_cast<std::uint16_t>(i + 1), slot->team,
                           slot->colour);
  }
  if (slotList_->count() > 0) {
    return;
  }
  // A ladder game's lobby sends a slot table with no slots: without a
  // fallback every player would stay undefined and the engine would keep
  // none of their events. The players the lobby named take the places in
  // the order they came; teams and colours are not told, so each player
  // gets its place's number for both.
  std::uint8_t place = 0;
  for (std::int32_t i = 0; i < inGamePlayers_->count(); ++i) {
    const TPlayer* player = inGamePlayers_->playerAt(i);
    if (player == nullptr || player->id() == 0) {
      continue;  // ids start at 1: an entry of id 0 was never told one
    }
    liveReplay_->setPlayer(player->id(), player->name(), static_cast<std::uint16_t>(place + 1), place, place);
    ++place;
  }
}

void TMcpEnv::resetGame() {
  setGameHosted(false);
  refreshing = false;
  gameIsStarted = false;
  downloadStarted = false;
  countdownIsStarted = false;
  loading = false;
  slotList_->clear();
  inGamePlayers_->clear();
  eventList_->clear();
  // The in-game chat keeps its lines; its subscribers are told that a new
  // game begins. The element keeps the list, so they can still reach it.
  element("ingamechatlist").notify();
}

void TMcpEnv::gameHosted(TDateTime time) {
  if (!inGame) {
    resetGame();
    setGameHosted(true);
  }
  lobbyTime = time;
}

void TMcpEnv::announceGame(std::string_view name) {
  std::string prefix;
  if (!hosting) {
    prefix = loadResString("Joining: ");
    setGameHosted(true);
  } else if (refreshing) {
    prefix = loadResString("Refreshing: ");
  } else {
    prefix = loadResString("Hosting: ");
    refreshing = true;
  }
  addEvent(-1, prefix + std::string(name), kGameEventType, lobbyTime);
  element("gamename").setText(name);
  element("focuselement").setText("war3snooping");
}

void TMcpEnv::gameEnded(TDateTime time) {
  if (inGame) {
    addEvent(-1, loadResString(gameIsStarted ? "Game ended" : "Game canceled"), kGameEventType, time);
  }
  inGame = false;
  refreshing = false;
  element("gamehosted").setBoolean(false);
  endTime = time;
}

void TMcpEnv::gameLoading(TDateTime time) {
  if (loading) {
    return;
  }
  loading = true;
  loadingTime = time;
  addEvent(-1, loadResString("Game loading"), kGameEventType, time);
}

void TMcpEnv::addEvent(std::int32_t playerId, std::string_view text, std::int32_t type, TDateTime time) {
  const auto at = static_cast<std::int32_t>(gameIsStarted ? elapsedMs(startTime, time) & 0x7FFFFFFFU
                                                          : static_cast<std::uint32_t>(time.msOfDay()));
  eventList_->add(playerId, text, type, kWatcherEventColour, at);
}

void TMcpEnv::addEngineEvent(TAEvent& event, TDateTime time) {
  std::int32_t playerId = -1;
  TAPlayer* player = nullptr;
  if (event._getPlayer(&player) == W3G_OK && player != nullptr) {
    std::uint16_t id = 0;
    if (player->_getPlayerId(&id) == W3G_OK) {
      playerId = id;
    }
  }
  std::int32_t type = 0;
  (void)event._getEventType(&type);
  std::uint32_t colour = kWatcherEventColour;
  (void)event._getPrimaryColor(&colour);
  const char* text = nullptr;
  std::string copied;
  if (event._getEventText(&text) == W3G_OK && text != nullptr) {
    copied = text;
  }
  const auto at = static_cast<std::int32_t>(gameIsStarted ? elapsedMs(startTime, time) & 0x7FFFFFFFU
                                                          : static_cast<std::uint32_t>(time.msOfDay()));
  eventList_->add(playerId, copied, type, colour, at);
}

void TMcpEnv::feedLiveActions(std::span<const std::uint8_t> data, std::int32_t gameTime, TDateTime time) {
  if (liveReplay_ == nullptr) {
    return;
  }
  liveReplay_->parseAction(data, gameTime);
  const std::int32_t made = liveReplay_->eventCount();
  for (; liveEventsTaken_ < made; ++liveEventsTaken_) {
    if (TAEvent* event = liveReplay_->event(liveEventsTaken_)) {
      addEngineEvent(*event, time);
    }
  }
}

void TMcpEnv::addChatLine(std::string_view text, TDateTime time) { chatList_->add(time.clockText(), text); }

void TMcpEnv::addInGameChatLine(std::string_view text, TDateTime time) {
  inGameChatList_->add(time.clockText(), text);
  element("ingamechat").setText(text);
}

void TMcpEnv::setCommand(std::string_view name, std::string_view arguments) {
  element(kCommandGroup, name).setText(arguments);
}

std::string TMcpEnv::expandVariables(std::string_view text) const {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '$') {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '$') {
      result += '$';
      i += 2;
      continue;
    }
    const std::size_t nameStart = i + 1;
    std::size_t nameEnd = text.find(' ', nameStart);
    const bool blankFollows = nameEnd != std::string_view::npos;
    if (!blankFollows) {
      nameEnd = text.size();
    }
    // Looked up, never created: typed names must not grow the store.
    if (const TPrimaryData* found = findElement(kDefaultGroup, text.substr(nameStart, nameEnd - nameStart))) {
      result += found->textValue();
    }
    i = blankFollows ? nameEnd + 1 : nameEnd;
  }
  return result;
}

bool TMcpEnv::parseCommandLine(std::string_view text) {
  const std::string_view line = trimBlanks(text);
  if (line.empty() || line.front() != '/') {
    return false;
  }
  const std::string_view rest = line.substr(1);
  const std::size_t blank = rest.find(' ');
  const std::string_view name = trimBlanks(rest.substr(0, blank));
  const std::string_view arguments = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  setCommand(name, expandVariables(arguments));
  return true;
}

std::string TMcpEnv::clockText(TDateTime time) const {
  if (gameIsStarted) {
    return TimeToStrHMS(elapsedMs(startTime, time));
  }
  return time.clockText();
}

void TMcpEnv::findReferencePlayer() {
  referencePlayerId = -1;
  for (std::int32_t i = 0; i < inGamePlayers_->count(); ++i) {
    const TPlayer* player = inGamePlayers_->playerAt(i);
    if (player->latency < kReferenceLatencyLimit) {
      referencePlayerId = player->id();
      return;
    }
  }
}

}  // namespace tessa::watch
