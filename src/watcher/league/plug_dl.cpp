#include "watcher/league/plug_dl.h"

#include <memory>

#include "foundation/lang.h"
#include "foundation/str_util.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

namespace {

constexpr std::string_view kInfoName = "infoDL";
constexpr std::string_view kNotInGame = "NOT IN GAME";
constexpr std::string_view kListFailed = "Retrieving of VIP list failed - ";
/// A league game has a dozen players; lines beyond this are not read.
constexpr std::size_t kMaxListLines = 256;
/// The site's answers shown to the user (chat line, clipboard, typed into
/// the game) are cut to this many bytes.
constexpr std::size_t kMaxShownAnswer = 1000;

struct CommandSpec {
  std::string_view name;
  std::string_view alias;
  std::string_view help;
};

constexpr CommandSpec kCommands[] = {
    {"dlcheck", "dlc", "To check the players of a DL SIG/VIP Game"},
    {"dlcheckpaste", "dlcp", "To write the players of a DL SIG/VIP Game"},
    {"dlcomment", "dlco", "to write the parameter as a game comment to the DL site."},
    {"dltime", "dlt", "Copy the dota-league time to clipboard."},
    {"dltimepaste", "dltp", "Paste the dota-league time."},
};

/// Whether `text` holds `part`; an empty part is held by nothing.
bool holds(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

bool holdsIgnoringCase(std::string_view text, std::string_view part) { return holds(foldCase(text), foldCase(part)); }

/// The lines of a text as a string list reads them: CR LF, LF or CR ends a
/// line, and a last line break starts no further line.
std::vector<std::string> linesOf(std::string_view text, std::size_t maxLines) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < maxLines) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  return lines;
}

std::string cut(std::string text, std::size_t limit) {
  if (text.size() > limit) {
    text.resize(limit);
    text += "...";
  }
  return text;
}

TDlPlayerRecord recordOf(std::string_view line) {
  TDlPlayerRecord record;
  const std::size_t blank = line.find(' ');
  record.name = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  record.side = rest.substr(0, rest.find(' '));
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon + 2 <= rest.size()) record.info = rest.substr(colon + 2);
  return record;
}

/// The slot holding the player; none when no slot does (a lookup must not
/// claim a free slot for the player as the list's own search does).
const Tslot* slotHolding(TSlotList& slots, std::uint8_t playerId) {
  if (playerId == 0) return nullptr;
  for (std::int32_t i = 0; i < slots.count(); ++i) {
    const Tslot* slot = slots.slotAt(i);
    if (slot != nullptr && slot->playerId == playerId) return slot;
  }
  return nullptr;
}

bool sideMatchesTeam(std::string_view side, const Tslot* slot) {
  if (slot == nullptr) return true;
  if (slot->team == 0) return sameTextIgnoringCase(side, "Sentinel");
  if (slot->team == 1) return sameTextIgnoringCase(side, "Scourge");
  return true;
}

}  // namespace

TPlugDL::TPlugDL(TGameKeys& keys, const TLeagueSite& site)
    : keys_(keys), dialer_(site.host, std::to_string(site.port), site.limits) {}

void TPlugDL::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  for (const std::string_view name : kSubscriptions) subscribe(name);
  // Chat lines and joins come quickly one after another; each must be seen
  // with its own text.
  env()->element("ingamechat").setCopyOnNotify(true);
  env()->element("playerjoin").setCopyOnNotify(true);
  for (const CommandSpec& command : kCommands) addCommand(command.name, command.help).addAlias(command.alias);
}

std::string TPlugDL::gameName() const { return env()->element("gamename").textValue(); }

bool TPlugDL::maySpeak() const { return referencePlayerId_ >= env()->ownPlayerId; }

void TPlugDL::note(std::string_view text) { env()->addInGameChatLine(text, TDateTime::now()); }

void TPlugDL::copy(std::string_view text) { env()->element("clipboard").setText(text); }

void TPlugDL::say(std::string_view text) { keys_.sayInGame(text, env()->gameIsStarted, true); }

const TDlPlayerRecord* TPlugDL::recordNamed(std::string_view name) const {
  for (const TVipLine& line : vipList_) {
    if (sameTextIgnoringCase(line.record.name, name)) return &line.record;
  }
  return nullptr;
}

bool TPlugDL::retrieveVipList() {
  TMcpEnv& e = *env();
  const std::string game = gameName();
  if (listHeld_ && e.inGame && holds(game, vipGameId_)) return true;
  vipList_.clear();
  listHeld_ = false;
  failure_.clear();
  const TSiteResult answer = dialer_.getVipList();
  if (!answer.ok()) {
    failure_ = answer.error;
    return false;
  }
  for (std::string& line : linesOf(answer.body, kMaxListLines)) vipList_.push_back(TVipLine{std::move(line), {}});
  if (vipList_.size() < 5) {
    std::string joined;
    for (std::size_t i = 0; i < vipList_.size(); ++i) {
      if (i > 0) joined += "\r\n";
      joined += vipList_[i].line;
    }
    failure_ = cut(dialer_.masked(joined), kMaxShownAnswer);
    return false;
  }
  for (TVipLine& line : vipList_) line.record = recordOf(line.line);
  const std::string header = std::move(vipList_.front().line);
  vipList_.erase(vipList_.begin());
  const std::size_t blank = header.find(' ');
  vipMode_ = "-" + (blank == std::string::npos ? std::string() : header.substr(blank + 1));
  // The header's first byte marks it; the id runs from the second to the blank.
  if (blank == std::string::npos) {
    vipGameId_ = header.empty() ? std::string() : header.substr(1);
  } else {
    vipGameId_ = blank == 0 ? std::string() : header.substr(1, blank - 1);
  }
  listHeld_ = true;
  return true;
}

std::string TPlugDL::sectionId() const {
  static constexpr std::string_view kPrefix = "dl.single.";
  const std::size_t at = vipGameId_.find(kPrefix);
  return at == std::string::npos ? std::string() : vipGameId_.substr(at + kPrefix.size());
}

void TPlugDL::onElement(TPrimaryData& element) {
  TMcpEnv* environment = env();
  if (environment == nullptr) return;
  const auto state = environment->lockState();
  const std::string& name = element.name();
  const auto is = [&](std::string_view wanted) { return sameTextIgnoringCase(name, wanted); };
  if (is("dltime") || is("dltimepaste")) {
    timeText(is("dltimepaste"));
  } else if (is("gamestarted")) {
    if (environment->gameIsStarted) {
      const Tslot* own = slotHolding(environment->slotList(), static_cast<std::uint8_t>(environment->ownPlayerId));
      if (own != nullptr && own->colour == 2) say(vipMode_);
    }
  } else if (is("ingamechat")) {
    onChat(element.textValue());
  } else if (is("dlcomment")) {
    comment(element.textValue());
  } else if (is("playerjoin")) {
    onJoin(element.textValue());
  } else if (is("dlcheck") || is("dlcheckpaste")) {
    check(is("dlcheck") ? "dlcheck" : "dlcheckpaste");
  } else if (is("focuselement")) {
    if (sameTextIgnoringCase(element.textValue(), "gamelisting")) check("focuselement");
  } else if (is("gamehosted")) {
    if (environment->inGame && holdsIgnoringCase(gameName(), "dl.single")) check("gamehosted");
  } else if (is("DLAccountPass")) {
    const std::string user = environment->element("DLAccountLogin").textValue();
    // No account set up: nothing to log in with, and no reason to call a site.
    if (!user.empty()) dialer_.login(user, element.textValue());
  } else if (is("DLAccountId")) {
    dialer_.id = element.textValue();
  }
}

void TPlugDL::timeText(bool paste) {
  const TSiteResult answer = dialer_.getServerTime();
  if (!answer.ok()) {
    note("Retrieving of the league time failed - " + answer.error);
    return;
  }
  std::string text = cut(std::string(trimBlanks(answer.body)), kMaxShownAnswer);
  if (env()->hosting) text += " Host Comment Posted at " + hostCommentTime_;
  if (paste) {
    say(text);
  } else {
    copy(text);
  }
}

void TPlugDL::onChat(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view speaker = trimBlanks(line.substr(0, colon));
  std::string_view message = trimBlanks(line.substr(colon + 1));
  // A line to all players or allies carries its target first: "[All   ] : text".
  if (!message.empty() && message.front() == '[') {
    const std::size_t close = message.find(']');
    if (close != std::string_view::npos) {
      const std::string_view after = trimBlanks(message.substr(close + 1));
      if (!after.empty() && after.front() == ':') message = trimBlanks(after.substr(1));
    }
  }
  if (message.substr(0, 2) != "# ") return;
  if (const TPlayer* player = env()->inGamePlayers().playerNamed(speaker)) referencePlayerId_ = player->id();
}

void TPlugDL::comment(std::string_view text) {
  const std::string section = sectionId();
  if (section.empty()) {
    constexpr std::string_view kNotInSig = "You are not in an sig game; you cannot post comments";
    copy(kNotInSig);
    note(kNotInSig);
    return;
  }
  if (dialer_.postComment(section, text)) note("comment posted " + std::string(text));
}

void TPlugDL::onJoin(std::string_view name) {
  TMcpEnv& e = *env();
  if (!holdsIgnoringCase(gameName(), "dl.single")) return;
  if (!retrieveVipList()) return;
  const TPlayer* player = e.inGamePlayers().playerNamed(name);
  if (const TDlPlayerRecord* record = recordNamed(name)) {
    if (player != nullptr) e.playerInfo().set(player->name(), kInfoName, Tinfo{record->side});
    if (maySpeak()) say("# " + std::string(name) + " is " + record->side);
  } else {
    if (player != nullptr) e.playerInfo().set(player->name(), kInfoName, Tinfo{std::string(kNotInGame)});
    if (maySpeak()) say("# " + std::string(name) + " is not in this game list.");
  }
}

void TPlugDL::check(std::string_view trigger) {
  TMcpEnv& e = *env();
  if (!retrieveVipList()) {
    const std::string text = std::string(kListFailed) + failure_;
    copy(text);
    note(text);
    return;
  }
  if (!e.inGame) {
    note(vipGameId_);
    copy(vipGameId_);
    return;
  }
  std::string text = "# " + vipGameId_ + " [" + vipMode_ + "] ";
  if (trigger == "gamehosted" && e.hosting) {
    const std::string hostComment = "#Hosted: " + gameName();
    const TSiteResult time = dialer_.getServerTime();
    hostCommentTime_ = time.ok() ? cut(std::string(trimBlanks(time.body)), kMaxShownAnswer) : std::string();
    if (dialer_.postComment(sectionId(), hostComment)) note(hostComment);
  }
  TInGamePlayerList& players = e.inGamePlayers();
  for (const TVipLine& line : vipList_) {
    if (players.playerNamed(line.record.name) == nullptr) text += line.record.name + "(Miss) ";
  }
  for (std::int32_t i = 0; i < players.count(); ++i) {
    const TPlayer* player = players.playerAt(i);
    if (player == nullptr || player->name().empty()) continue;
    if (const TDlPlayerRecord* record = recordNamed(player->name())) {
      if (!sideMatchesTeam(record->side, slotHolding(e.slotList(), player->id()))) {
        text += player->name() + "(" + record->side + ")";
      }
      e.playerInfo().set(player->name(), kInfoName, Tinfo{record->side});
    } else {
      text += player->name() + "(NOT IN GAME) ";
      e.playerInfo().set(player->name(), kInfoName, Tinfo{std::string(kNotInGame)});
    }
  }
  note(text);
  copy(text);
  if (trigger == "dlcheckpaste" || (trigger == "gamehosted" && maySpeak())) say(text);
}

TPlugDL& installLeaguePlugin(TWatcherFramework& framework, TGameKeys& keys, const TLeagueSite& site) {
  return framework.install(std::make_unique<TPlugDL>(keys, site));
}

}  // namespace tessa::watch
