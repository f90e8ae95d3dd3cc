#include "watcher/decoders/bnet_decoders.h"

#include <cstddef>

#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"
#include "watcher/realms/bnet_resolver.h"

namespace tessa::watch {

namespace {

constexpr std::uint8_t kBnet = 0xFF;
constexpr std::uint8_t kReceived = kDirectionReceived;
constexpr std::uint8_t kSent = kDirectionSent;

constexpr std::string_view kChatGroup = "mcpsChatEvent";
constexpr std::string_view kGameNameElement = "RegExprGn";
constexpr std::string_view kListerGroup = "mcpsGameEvent";
constexpr std::string_view kWantedElement = "RegExprGnPos";
constexpr std::string_view kUnwantedElement = "RegExprGnNeg";

/// Takes the element's text as the new expression of `pattern`. One that
/// does not compile leaves the pattern as it was and says so once.
void replaceExpression(TTextPattern& pattern, const TPrimaryData& element) {
  TTextPattern next(element.textValue());
  if (!next.compiled()) {
    linked_log(loadResString("Regular expression not used, it does not compile: ") + next.expression() + " (" +
               next.error() + ")");
    return;
  }
  pattern = std::move(next);
}

/// `text` cut to at most `count` characters (UTF-8 sequences kept whole).
std::string_view firstCharacters(std::string_view text, std::size_t count) noexcept {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {  // a character starts here
      if (seen == count) {
        return text.substr(0, i);
      }
      ++seen;
    }
  }
  return text;
}

/// The line number a friend-list line names: all digits, within the list's
/// bounds; 0 for anything else.
std::size_t friendLineNumber(std::string_view digits) noexcept {
  if (digits.empty()) {
    return 0;
  }
  std::size_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return 0;
    }
    number = number * 10 + static_cast<std::size_t>(c - '0');
    if (number > TTextLines::kMaxLines) {
      return 0;  // no longer read on: the number cannot come back in bounds
    }
  }
  return number;
}

}  // namespace

// ---- FF 0E ------------------------------------------------------------------------------------------

TPlugBnetChatCommand::TPlugBnetChatCommand() : TPlugPacket(kBnet, 0x0E, "bbws", kSent) {}

void TPlugBnetChatCommand::process(TConInformation* /*sender*/) {
  TMcpEnv* environment = env();
  if (environment == nullptr) {
    return;
  }
  const std::string text = convertFromUtf8(field(3).text());
  if (environment->parseCommandLine(text)) {
    environment->addChatLine(environment->ownBnetName + " " + "[" + environment->ownBnetLatency + "]" + text,
                             captureTime());
  }
}

// ---- FF 0C ------------------------------------------------------------------------------------------

TPlugBnetJoinChannel::TPlugBnetJoinChannel() : TPlugPacket(kBnet, 0x0C, "bbwds", kSent) {}

void TPlugBnetJoinChannel::process(TConInformation* /*sender*/) {
  if (env() != nullptr) {
    env()->gameEnded(captureTime());
  }
}

// ---- FF 0F ------------------------------------------------------------------------------------------

TPlugBnetChatEvent::TPlugBnetChatEvent() : TPlugPacket(kBnet, 0x0F, "bbwddddddss", kReceived) {}

void TPlugBnetChatEvent::attach(TMcpEnv& environment) {
  TPlugPacket::attach(environment);
  if (subscribed_) {
    return;
  }
  subscribed_ = true;
  TPrimaryData& element = environment.element(kChatGroup, kGameNameElement);
  element.subscribe(&TPlugBnetChatEvent::expressionChanged, *this);
  // Settings published before the decoder came count as well.
  if (element.kind() == TDataKind::Text) {
    replaceExpression(gameName_, element);
  }
}

void TPlugBnetChatEvent::expressionChanged(TPlugBase& plugin, TPrimaryData& element) {
  // Only this class subscribes with this routine.
  replaceExpression(static_cast<TPlugBnetChatEvent&>(plugin).gameName_, element);
}

void TPlugBnetChatEvent::friendLine(std::string_view text) {
  const std::size_t separator = text.find(" : ");
  if (separator == std::string_view::npos) {
    return;
  }
  const std::size_t number = friendLineNumber(trimBlanks(text.substr(0, separator)));
  if (number == 0) {
    return;
  }
  const std::string_view after = trimBlanks(text.substr(separator + 2));
  const std::size_t comma = after.find(',');
  env()->friendList.setLine(number, comma == std::string_view::npos ? std::string_view{} : after.substr(0, comma));
}

void TPlugBnetChatEvent::process(TConInformation* /*sender*/) {
  TMcpEnv* environment = env();
  if (environment == nullptr) {
    return;
  }
  const std::uint32_t eventId = field(3).number();
  const std::string ping = std::to_string(field(5).number());
  std::string name = convertFromUtf8(field(9).text());
  const std::string text = convertFromUtf8(field(10).text());
  if (name.starts_with("w#")) {
    name.erase(0, 2);
    environment->ownBnetName = name;
    environment->ownBnetLatency = ping;
  }
  const TDateTime time = captureTime();
  const std::string tagged = name + " [" + ping + "]";
  switch (eventId) {
    case 1:
      environment->channelPlayers().player(name);
      break;
    case 2:
      environment->addChatLine(tagged + loadResString(" joins the channel.") + text, time);
      environment->channelPlayers().player(name).setDelay(ping);
      break;
    case 3: {
      environment->addChatLine(tagged + loadResString(" leaves the channel."), time);
      TPlayer& player = environment->channelPlayers().player(name);
      player.setDelay(ping);
      player.leave(false);  // frees the player
      break;
    }
    case 4:
      environment->addChatLine(tagged + loadResString(" whispers to you : ") + text, time);
      break;
    case 5:
      environment->addChatLine(tagged + " : " + text, time);
      environment->channelPlayers().player(name).setDelay(ping);
      break;
    case 7:
      environment->addChatLine(loadResString("Joined channel: ") + text, time);
      environment->channelPlayers().clear();
      break;
    case 10:
      environment->addChatLine(loadResString("You whisper to ") + name + " : " + text, time);
      break;
    case 18:
      environment->addChatLine(text, time);
      friendLine(text);
      break;
    case 23:
      environment->addChatLine(tagged + " " + text, time);
      environment->channelPlayers().player(name).setDelay(ping);
      break;
    default:
      environment->addChatLine(tagged + " EID: " + std::to_string(eventId) + " " + text, time);
      break;
  }
  if (environment->modeActivated && environment->usersList.contains(name) && gameName_.matches(text)) {
    std::string game(firstCharacters(trimBlanks(gameName_.group(2)), kGameNameLength));
    if (game.find('/') != std::string::npos) {
      game.clear();  // a command is no game name
    }
    lastGameName_ = game;
    environment->element("clipboard").setText(game);
  }
  environment->element("ActionOnChatlog").notify();
}

// ---- FF 09 ------------------------------------------------------------------------------------------

TPlugBnetGameLister::TPlugBnetGameLister() : TPlugPacket(kBnet, 0x09, "bbwdrwwdwwdddddsss", kReceived) {}

void TPlugBnetGameLister::attach(TMcpEnv& environment) {
  TPlugPacket::attach(environment);
  if (subscribed_) {
    return;
  }
  subscribed_ = true;
  for (const std::string_view name : {kWantedElement, kUnwantedElement}) {
    TPrimaryData& element = environment.element(kListerGroup, name);
    element.subscribe(&TPlugBnetGameLister::expressionChanged, *this);
    if (element.kind() == TDataKind::Text) {
      expressionChanged(*this, element);
    }
  }
}

void TPlugBnetGameLister::expressionChanged(TPlugBase& plugin, TPrimaryData& element) {
  auto& lister = static_cast<TPlugBnetGameLister&>(plugin);
  if (sameTextIgnoringCase(element.name(), kWantedElement)) {
    replaceExpression(lister.wanted_, element);
  } else if (sameTextIgnoringCase(element.name(), kUnwantedElement)) {
    replaceExpression(lister.unwanted_, element);
  }
}

void TPlugBnetGameLister::process(TConInformation* /*sender*/) {
  TMcpEnv* environment = env();
  if (environment == nullptr) {
    return;
  }
  // The fields after "r" hold the games read, group after group; the count
  // field was already cut down to the groups the bytes bore out.
  constexpr std::size_t kFirstGroup = 5;
  constexpr std::size_t kNameInGroup = 10;
  const std::size_t groupSize = repeatLetters().size();
  const auto& all = fields();
  for (std::size_t base = kFirstGroup; base + groupSize <= all.size(); base += groupSize) {
    const std::string& game = all[base + kNameInGroup].text();
    if (wanted_.matches(game) && !unwanted_.matches(game)) {
      environment->gameList().game(game);
      environment->element("focuselement").setText("gamelisting");
    }
  }
}

// ---- FF 15 ------------------------------------------------------------------------------------------

TPlugBnetIdentifier::TPlugBnetIdentifier(const TBnetResolver* resolver)
    : TPlugBnetIdentifier(TRealmLookup([resolver](std::string_view address) {
        return resolver != nullptr ? resolver->realmOf(address) : std::string(kUnknownRealm);
      })) {}

TPlugBnetIdentifier::TPlugBnetIdentifier(TRealmLookup lookup)
    : TPlugPacket(kBnet, 0x15, "bbw", kSent), lookup_(std::move(lookup)) {}

bool TPlugBnetIdentifier::matches(const TpacketData& packet) {
  if (!TPlugPacket::matches(packet)) {
    return false;
  }
  // The realm is the server's; without a known server this machine's own
  // address must not be published as one.
  serverKnown_ = otherParty(packet) != nullptr;
  return true;
}

void TPlugBnetIdentifier::process(TConInformation* server) {
  TMcpEnv* environment = env();
  if (environment == nullptr || server == nullptr || !serverKnown_) {
    return;  // no server side known: nothing to name
  }
  const std::string address = server->getIp();
  if (address == lastAddress_) {
    return;
  }
  lastAddress_ = address;
  environment->element("battle.net ip").setText(address);
  environment->element("realm").setText(lookup_ ? lookup_(address) : std::string(kUnknownRealm));
}

// ---- FF 22 ------------------------------------------------------------------------------------------

TPlugBnetJoinGame::TPlugBnetJoinGame() : TPlugPacket(kBnet, 0x22, "bbwddSs", kSent) {}

void TPlugBnetJoinGame::process(TConInformation* /*sender*/) {
  if (env() != nullptr) {
    env()->announceGame(valuesText());
  }
}

// ---- FF 1C ------------------------------------------------------------------------------------------

TPlugBnetHostGame::TPlugBnetHostGame() : TPlugPacket(kBnet, 0x1C, "bbwdddddSbt", kSent) {}

void TPlugBnetHostGame::process(TConInformation* /*sender*/) {
  const bool act = actOnNext_;
  actOnNext_ = !actOnNext_;
  TMcpEnv* environment = env();
  if (!act || environment == nullptr) {
    return;
  }
  environment->hosting = true;
  environment->gameHosted(captureTime());
  environment->announceGame(valuesText());
}

}  // namespace tessa::watch
