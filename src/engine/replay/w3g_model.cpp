#include "engine/replay/w3g_model.h"

#include <stdexcept>

#include "engine/interface/w3g_interface_support.h"
#include "foundation/color.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/rich_colorer.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"

namespace tessa::engine {

void RemoveZeroChar(std::string& text) {
  const auto nul = text.find('\0');
  if (nul != std::string::npos) {
    text.resize(nul);
    linked_log(text + " contained #0 character");
  }
}

// ---- TGame -------------------------------------------------------------------

std::uint32_t TGame::mapChecksumValue() const noexcept {
  return static_cast<std::uint32_t>(mapChecksum[0]) | (static_cast<std::uint32_t>(mapChecksum[1]) << 8) |
         (static_cast<std::uint32_t>(mapChecksum[2]) << 16) | (static_cast<std::uint32_t>(mapChecksum[3]) << 24);
}

namespace {

void fillHeader(const THeader& h, TRHeader& r) noexcept {
  r.intro = h.intro.c_str();
  r.header_size = h.header_size;
  r.c_size = h.c_size;
  r.header_v = h.header_v;
  r.u_size = h.u_size;
  r.blocks = h.blocks;
  r.minor_v = h.minor_v;
  r.major_v = h.major_v;
  r.build_v = h.build_v;
  r.flags = h.flags;
  r.length = h.length;
  r.checksum = h.checksum;
  r.ident = h.ident.c_str();
}

}  // namespace

void TGame::fillRecord(TRGame& r) const noexcept {
  r.name = name.c_str();
  fillHeader(header, r.header);
  r.speed = speed.c_str();
  r.visibility = visibility.c_str();
  r.observers = observers.c_str();
  r.host = host.c_str();
  r.map = map.c_str();
  r.Gametype = Gametype.c_str();
  r.isTeamsTogether = isTeamsTogether ? 1 : 0;
  r.isLockTeams = isLockTeams ? 1 : 0;
  r.isFullSharedUnitControl = isFullSharedUnitControl ? 1 : 0;
  r.isRandomHero = isRandomHero ? 1 : 0;
  r.isRandomRaces = isRandomRaces ? 1 : 0;
  r.isGamePrivate = isGamePrivate ? 1 : 0;
  r.isGoldHack = isGoldHack ? 1 : 0;
  r.isLag = isLag ? 1 : 0;
  r.isAnomaly = isAnomaly ? 1 : 0;
  r.isDota = isDota ? 1 : 0;
  r.isDotaStat = isDotaStat ? 1 : 0;
  r.PlayerCount = PlayerCount;
  r.SlotRecord = SlotRecord;
  r.HumanPlayerCount = HumanPlayerCount;
  r.StartSpots = StartSpots;
  r.seed = seed;
  r.select_mode = select_mode.c_str();
  r.saver_id = saver_id;
  r.saver_name = saver_name.c_str();
  r.dotaGameMode = dotaGameMode.c_str();
  r.dotaWinnerTeam = dotaWinnerTeam;
  r.timeLength = timeLength;
  r.timeLength2 = timeLength2;
  r.replayName = replayName.c_str();
  r.replayDate = replayDate.c_str();
  r.replaySize = replaySize;
  r.Anomaly = Anomaly.c_str();
  r.nbFFSent = nbFFSent;
  r.nbFFScourge = nbFFScourge;
  r.FirstInc = FirstInc;
  r.nbInc = nbInc;
}

W3gStatus W3G_CALL TGame::_getName(char** v) { return deliverCopy(v, name); }
W3gStatus W3G_CALL TGame::_getHeader(TRHeader* v) {
  return guarded([&] {
    requireOutput(v);
    fillHeader(header, *v);
  });
}
W3gStatus W3G_CALL TGame::_getSpeed(char** v) { return deliverCopy(v, speed); }
W3gStatus W3G_CALL TGame::_getVisibility(char** v) { return deliverCopy(v, visibility); }
W3gStatus W3G_CALL TGame::_getObservers(char** v) { return deliverCopy(v, observers); }
W3gStatus W3G_CALL TGame::_getHost(char** v) { return deliverCopy(v, host); }
W3gStatus W3G_CALL TGame::_getMap(char** v) { return deliverCopy(v, map); }
W3gStatus W3G_CALL TGame::_getGametype(char** v) { return deliverCopy(v, Gametype); }
W3gStatus W3G_CALL TGame::_getMapChecksum(std::uint32_t* v) { return deliver(v, mapChecksumValue()); }
W3gStatus W3G_CALL TGame::_GetIsTeamsTogether(std::int32_t* v) { return deliver(v, isTeamsTogether); }
W3gStatus W3G_CALL TGame::_GetIsLockTeams(std::int32_t* v) { return deliver(v, isLockTeams); }
W3gStatus W3G_CALL TGame::_GetIsFullSharedUnitControl(std::int32_t* v) { return deliver(v, isFullSharedUnitControl); }
W3gStatus W3G_CALL TGame::_GetIsRandomHero(std::int32_t* v) { return deliver(v, isRandomHero); }
W3gStatus W3G_CALL TGame::_GetIsRandomRaces(std::int32_t* v) { return deliver(v, isRandomRaces); }
W3gStatus W3G_CALL TGame::_GetIsGamePrivate(std::int32_t* v) { return deliver(v, isGamePrivate); }
W3gStatus W3G_CALL TGame::_GetIsGoldHack(std::int32_t* v) { return deliver(v, isGoldHack); }
W3gStatus W3G_CALL TGame::_GetIsLag(std::int32_t* v) { return deliver(v, isLag); }
W3gStatus W3G_CALL TGame::_GetIsAnomaly(std::int32_t* v) { return deliver(v, isAnomaly); }
W3gStatus W3G_CALL TGame::_GetIsDota(std::int32_t* v) { return deliver(v, isDota); }
W3gStatus W3G_CALL TGame::_GetIsDotaStat(std::int32_t* v) { return deliver(v, isDotaStat); }
W3gStatus W3G_CALL TGame::_getPlayerCount(std::int32_t* v) { return deliver(v, PlayerCount); }
W3gStatus W3G_CALL TGame::_getSlotRecord(std::uint8_t* v) { return deliver(v, SlotRecord); }
W3gStatus W3G_CALL TGame::_getHumanPlayerCount(std::int32_t* v) { return deliver(v, HumanPlayerCount); }
W3gStatus W3G_CALL TGame::_getStartSpots(std::uint8_t* v) { return deliver(v, StartSpots); }
W3gStatus W3G_CALL TGame::_getSeed(std::uint32_t* v) { return deliver(v, seed); }
W3gStatus W3G_CALL TGame::_getSelect_mode(char** v) { return deliverCopy(v, select_mode); }
W3gStatus W3G_CALL TGame::_getSaver_id(std::uint8_t* v) { return deliver(v, saver_id); }
W3gStatus W3G_CALL TGame::_getSaver_name(char** v) { return deliverCopy(v, saver_name); }
W3gStatus W3G_CALL TGame::_getDotaGameMode(char** v) { return deliverCopy(v, dotaGameMode); }
W3gStatus W3G_CALL TGame::_getDotaWinnerTeam(std::uint8_t* v) { return deliver(v, dotaWinnerTeam); }
W3gStatus W3G_CALL TGame::_getTimeLength(std::int32_t* v) { return deliver(v, timeLength); }
W3gStatus W3G_CALL TGame::_getTimeLength2(std::int32_t* v) { return deliver(v, timeLength2); }
W3gStatus W3G_CALL TGame::_getReplayName(char** v) { return deliverCopy(v, replayName); }
W3gStatus W3G_CALL TGame::_getReplayDate(char** v) { return deliverCopy(v, replayDate); }
W3gStatus W3G_CALL TGame::_getReplaySize(std::int32_t* v) { return deliver(v, replaySize); }
W3gStatus W3G_CALL TGame::_getAnomaly(char** v) { return deliverCopy(v, Anomaly); }
W3gStatus W3G_CALL TGame::_getNbFFSent(std::int32_t* v) { return deliver(v, nbFFSent); }
W3gStatus W3G_CALL TGame::_getNbFFScourge(std::int32_t* v) { return deliver(v, nbFFScourge); }
W3gStatus W3G_CALL TGame::_getFirstInc(std::int32_t* v) { return deliver(v, FirstInc); }
W3gStatus W3G_CALL TGame::_getNbInc(std::int32_t* v) { return deliver(v, nbInc); }
W3gStatus W3G_CALL TGame::_getSwearingScore(std::int32_t* v) { return deliver(v, swearingScore); }

// ---- TPlayer -------------------------------------------------------------------

std::string TPlayer::getName() const {
  if (Computer == 1) {
    return "*Computer Slot*";
  }
  if (FName.empty()) {
    if (Slot_status == 0) {
      return "*Open Slot*";
    }
    if (Slot_status == 1) {
      return "*Closed Slot*";
    }
  }
  return xmlEnc(FName);
}

void TPlayer::setName(const std::string& name) {
  FName = name;
  if (list_ != nullptr) {
    list_->noteNameLength(FName.size());
  }
}

std::string TPlayer::getLeadName() const {
  std::string name = getName();
  if (list_ != nullptr && name.size() < list_->maxLenName()) {
    name.append(list_->maxLenName() - name.size(), ' ');
  }
  return name;
}

std::string TPlayer::toXML() const {
  constexpr std::int32_t kLogTable = 1;
  std::string name = getLeadName();
  name += ' ';
  std::string line = TRichColorer::convText(name, w3gGetColor(kLogTable, Fcolor));
  line += TRichColorer::convAlign("afterPlayerName");
  if (!heroList.empty() && heroList.front() != nullptr) {
    line += TRichColorer::convImg(heroList.front()->art);
  }
  line += TRichColorer::convAlign("afterHeroIcon");
  if (!heroList.empty() && heroList.front() != nullptr) {
    std::string hero = heroList.front()->Name;
    if (list_ != nullptr && hero.size() < list_->maxLenFirstHero()) {
      hero.append(list_->maxLenFirstHero() - hero.size(), ' ');
    }
    hero += ' ';
    line += TRichColorer::convText(hero, w3gGetColor(kLogTable, Fcolor));
  }
  return line;
}

namespace {

constexpr std::int32_t kLogTable = 1;
constexpr std::int32_t kPlayerTable = 3;
constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint8_t kObserverTeam = 12;

// The mark that ends a column: its alignment id and a thin grey rule, then
// white again for the next cell.
std::string columnEnd(std::string_view id) { return TRichColorer::convSeparator(id, kGrey, kWhite); }

std::string cell(std::string_view text, std::size_t width) {
  return TRichColorer::convText(LeadChar(text, width, ' '), kBlack);
}

std::string rightCell(std::string_view text, std::size_t width) {
  return TRichColorer::convText(PadChar(text, ' ', width), kBlack);
}

// The colour an idle gap is shown on; a threshold of 0 or below is off.
std::uint32_t idleColour(std::int32_t gap, std::int32_t orange, std::int32_t red) {
  if (red > 0 && gap > red) {
    return w3gGetColor(kPlayerTable, "AFKRed");
  }
  if (orange > 0 && gap > orange) {
    return w3gGetColor(kPlayerTable, "AFKOrange");
  }
  return kWhite;
}

}  // namespace

std::string TPlayer::toXMLComplete(const TGame& game, std::int32_t cAfkOrangeTime, std::int32_t cAfkRedTime) {
  const std::size_t nameWidth = (list_ != nullptr ? list_->maxLenName() : 0) + 1;
  const std::size_t heroWidth = (list_ != nullptr ? list_->maxLenFirstHero() : 0) + 1;
  const bool lagColumn = game.isLag;
  const bool surrenderColumn = game.nbFFSent + game.nbFFScourge > 0;
  const bool statColumns = game.isDota && game.isDotaStat;
  const bool inventoryColumns = game.isDota && game.isDotaExtendedStat;
  std::string row;

  if (BanlistPlayerId == 0) {
    // No slot: the row of column titles.
    row += cell("#", 3) + columnEnd("afterID");
    row += cell(loadResString("Nick"), nameWidth) + columnEnd("afterPlayerName");
    row += TRichColorer::convFill(18, kWhite) + columnEnd("afterHeroIcon");
    row += cell(loadResString("Hero"), heroWidth) + columnEnd("afterHero");
    row += rightCell(loadResString("Flame."), 5) + columnEnd("afterSwear");
    if (lagColumn) {
      row += cell(loadResString("lag"), 4) + columnEnd("afterLag");
    }
    if (surrenderColumn) {
      row += cell("ff", 3) + columnEnd("afterFF");
    }
    row += cell(loadResString("Reason"), 20) + columnEnd("afterLeavingReason");
    row += cell(loadResString("Time"), 5) + columnEnd("afterLeavingtime");
    row += cell("AFK1", 14) + columnEnd("afterAFkD1");
    row += cell("AFK2", 14) + columnEnd("beforeAPM");
    row += cell("APM", 9);
    if (statColumns) {
      row += columnEnd("beforeK") + rightCell("K", 3) + columnEnd("beforeD") + rightCell("D", 3);
      row += columnEnd("beforeCK") + rightCell("C", 4) + columnEnd("beforeCD") + rightCell("D", 3);
    }
    if (inventoryColumns) {
      row += columnEnd("beforeG") + rightCell("G", 3) + columnEnd("beforeA") + rightCell("A", 3);
      row += columnEnd("beforeN") + rightCell("N", 3);
    }
    row += columnEnd("ending") + TRichColorer::convLine("", kBlack);
    return row;
  }

  const bool observer = Team == kObserverTeam;
  const bool computer = Computer == 1;
  const bool playing = Slot_status == 2;
  const kb::TItemDetector* hero = heroList.empty() ? nullptr : heroList.front();
  const std::uint32_t logColour = w3gGetColor(kLogTable, Fcolor);

  const std::int32_t slotNumber = BanlistSwappedId == -1 ? BanlistPlayerId : BanlistSwappedId;
  row += TRichColorer::convText(LeadChar(std::to_string(slotNumber), 3, ' '), kGrey, w3gGetColor(kPlayerTable, Fcolor));
  row += columnEnd("afterID");
  row += TRichColorer::convText(getLeadName() + ' ', logColour) + columnEnd("afterPlayerName");
  if (hero != nullptr) {
    row += TRichColorer::convImg(hero->art);
  }
  row += columnEnd("afterHeroIcon");
  if (hero != nullptr) {
    row += TRichColorer::convText(LeadChar(hero->Name, heroWidth, ' '), logColour);
  }
  if (observer) {
    row += TRichColorer::convText(LeadChar("(obs/ref)", heroWidth, ' '), logColour);
  }
  row += columnEnd("afterHero");
  row += rightCell(std::to_string(swearingScore), 5) + columnEnd("afterSwear");
  if (lagColumn) {
    row += cell(didLag ? "lag" : "", 4) + columnEnd("afterLag");
  }
  if (surrenderColumn) {
    row += cell(didFF ? "ff" : " ", 3) + columnEnd("afterFF");
  }
  std::string reason;
  const std::uint32_t leavingColour = getLeavingColor(reason, game.timeLength, kPlayerTable);
  row += TRichColorer::convText(LeadChar(reason, 20, ' '), kBlack, leavingColour) + columnEnd("afterLeavingReason");
  row += cell(computer || !playing ? std::string(" ") : GameTimeToStrMS(LeavingTime), 5) + columnEnd("afterLeavingtime");

  const std::uint32_t firstGapColour = idleColour(AfkDuration1, cAfkOrangeTime, cAfkRedTime);
  const std::uint32_t secondGapColour = idleColour(AfkDuration2, cAfkOrangeTime, cAfkRedTime);
  if (observer || computer || !playing) {
    row += TRichColorer::convText(std::string(14, ' '), kBlack, firstGapColour) + columnEnd("afterAFkD1");
    row += TRichColorer::convText(std::string(14, ' '), kBlack, secondGapColour) + columnEnd("beforeAPM");
    row += cell("", 9);
  } else {
    const auto gapText = [](std::int32_t duration, std::int32_t start) {
      return PadChar(std::to_string(duration / 1000), ' ', 5) + " at " + PadChar(GameTimeToStrMS(start), ' ', 5);
    };
    row += TRichColorer::convText(gapText(AfkDuration1, AfkTime1), kBlack, firstGapColour) + columnEnd("afterAFkD1");
    row += TRichColorer::convText(gapText(AfkDuration2, AfkTime2), kBlack, secondGapColour) + columnEnd("beforeAPM");
    row += rightCell(
        PadChar(std::to_string(APM), ' ', 3) + "(" + PadChar(std::to_string(correctedAPM), ' ', 3) + ")", 9);
  }

  const bool blankFigures = computer || observer;
  const auto figure = [blankFigures](std::int32_t value, std::size_t width) {
    return rightCell(blankFigures ? std::string() : std::to_string(value), width);
  };
  if (statColumns) {
    row += columnEnd("beforeK") + figure(kills, 3) + columnEnd("beforeD") + figure(deaths, 3);
    row += columnEnd("beforeCK") + figure(creepKills, 4) + columnEnd("beforeCD") + figure(denies, 3);
  }
  if (inventoryColumns) {
    row += columnEnd("beforeG") + figure(gold, 3) + columnEnd("beforeA") + figure(assist, 3);
    row += columnEnd("beforeN") + figure(neutrals, 3);
  }
  row += columnEnd("ending") + TRichColorer::convLine("", kGrey);
  return row;
}

std::uint32_t TPlayer::getLeavingColor(std::string& reason, std::int32_t timeLength, std::int32_t asIT) {
  std::string colourName = StrLeavingColor;  // kept for results the rule does not know
  std::string reasonText;
  const std::uint32_t colour =
      W3GetLeavingColor(LeavingResult, LeavingTime, timeLength, didFF, asIT, colourName, reasonText);
  StrLeavingColor = colourName;
  StrLeavingReason = reasonText;
  reason = reasonText;
  return colour;
}

void TPlayer::CheckMaxLengthFirstHero() {
  if (list_ != nullptr && !heroList.empty() && heroList.front() != nullptr) {
    list_->noteFirstHeroLength(heroList.front()->Name.size());
  }
}

W3gStatus W3G_CALL TPlayer::_getName(char** v) {
  return guarded([&] {
    requireOutput(v);
    *v = duplicateText(getName());
  });
}
W3gStatus W3G_CALL TPlayer::_getPlayerId(std::uint16_t* v) { return deliver(v, PlayerId); }
W3gStatus W3G_CALL TPlayer::_getBanlistPlayerId(std::uint16_t* v) {
  if (BanlistPlayerId < 0 || BanlistPlayerId > 0xFFFF) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  return deliver(v, BanlistPlayerId);
}
W3gStatus W3G_CALL TPlayer::_getBanlistSwappedId(std::uint16_t* v) {
  if (BanlistSwappedId < 0 || BanlistSwappedId > 0xFFFF) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
  return deliver(v, BanlistSwappedId);
}
W3gStatus W3G_CALL TPlayer::_getColor(std::uint8_t* v) { return deliver(v, Fcolor); }
W3gStatus W3G_CALL TPlayer::_getTeam(std::uint8_t* v) { return deliver(v, Team); }
W3gStatus W3G_CALL TPlayer::_getSlot_status(std::uint8_t* v) { return deliver(v, Slot_status); }
W3gStatus W3G_CALL TPlayer::_getRace(char** v) { return deliverCopy(v, Race); }
W3gStatus W3G_CALL TPlayer::_getComputer(std::uint8_t* v) { return deliver(v, Computer); }
W3gStatus W3G_CALL TPlayer::_getAIStrength(char** v) { return deliverCopy(v, AIStrength); }
W3gStatus W3G_CALL TPlayer::_gethandicap(char** v) { return deliverCopy(v, handicap); }
W3gStatus W3G_CALL TPlayer::_getLeavingOrder(std::int32_t* v) { return deliver(v, LeavingOrder); }
W3gStatus W3G_CALL TPlayer::_getLeavingTime(std::int32_t* v) { return deliver(v, LeavingTime); }
W3gStatus W3G_CALL TPlayer::_getLeavingReason(std::uint32_t* v) { return deliver(v, LeavingReason); }
W3gStatus W3G_CALL TPlayer::_getStrLeavingReason(char** v) { return deliverCopy(v, StrLeavingReason); }
W3gStatus W3G_CALL TPlayer::_getStrLeavingColor(char** v) { return deliverCopy(v, StrLeavingColor); }
W3gStatus W3G_CALL TPlayer::_getLeavingResult(std::uint32_t* v) { return deliver(v, LeavingResult); }
W3gStatus W3G_CALL TPlayer::_getRuntime(std::uint32_t* v) { return deliver(v, Runtime); }
W3gStatus W3G_CALL TPlayer::_getActions(std::int32_t* v) { return deliver(v, Actions); }
W3gStatus W3G_CALL TPlayer::_getAPM(std::int32_t* v) { return deliver(v, APM); }
W3gStatus W3G_CALL TPlayer::_getCorrectedAPM(std::int32_t* v) { return deliver(v, correctedAPM); }
W3gStatus W3G_CALL TPlayer::_getCorrectedAPMtime(std::int32_t* v) { return deliver(v, CorrectedAPMtime); }
W3gStatus W3G_CALL TPlayer::_getAfkDuration1(std::int32_t* v) { return deliver(v, AfkDuration1); }
W3gStatus W3G_CALL TPlayer::_getAfkDuration2(std::int32_t* v) { return deliver(v, AfkDuration2); }
W3gStatus W3G_CALL TPlayer::_getAfkTime1(std::int32_t* v) { return deliver(v, AfkTime1); }
W3gStatus W3G_CALL TPlayer::_getAfkTime2(std::int32_t* v) { return deliver(v, AfkTime2); }
W3gStatus W3G_CALL TPlayer::_getSumAFkDuration(std::int32_t* v) { return deliver(v, SumAFkDuration); }
W3gStatus W3G_CALL TPlayer::_getKills(std::int32_t* v) { return deliver(v, kills); }
W3gStatus W3G_CALL TPlayer::_getDeaths(std::int32_t* v) { return deliver(v, deaths); }
W3gStatus W3G_CALL TPlayer::_getCreepKills(std::int32_t* v) { return deliver(v, creepKills); }
W3gStatus W3G_CALL TPlayer::_getDenies(std::int32_t* v) { return deliver(v, denies); }
W3gStatus W3G_CALL TPlayer::_getDidFF(std::int32_t* v) { return deliver(v, didFF); }
W3gStatus W3G_CALL TPlayer::_getDidLag(std::int32_t* v) { return deliver(v, didLag); }
W3gStatus W3G_CALL TPlayer::_getSwearingScore(std::int32_t* v) { return deliver(v, swearingScore); }

W3gStatus W3G_CALL TPlayer::_setName(const char* name) {
  return guarded([&] {
    if (name == nullptr) {
      throw std::invalid_argument("no name");
    }
    setName(name);
  });
}

W3gStatus W3G_CALL TPlayer::_setSlot(std::uint16_t banlistPlayerId, std::uint8_t team, std::uint8_t color) {
  return guarded([&] {
    BanlistPlayerId = banlistPlayerId;
    Team = team;
    Fcolor = color;
    FUndefined = false;
  });
}

void TPlayer::fillRecord(TRPlayer& r) {
  displayName_ = getName();
  r.FName = displayName_.c_str();
  r.PlayerId = PlayerId;
  r.BanlistPlayerId = static_cast<std::uint16_t>(BanlistPlayerId);
  r.BanlistSwappedId = static_cast<std::uint16_t>(BanlistSwappedId);
  r.Fcolor = Fcolor;
  r.Team = Team;
  r.Slot_status = Slot_status;
  r.Race = Race.c_str();
  r.Computer = Computer;
  r.AIStrength = AIStrength.c_str();
  r.handicap = handicap.c_str();
  r.LeavingOrder = LeavingOrder;
  r.LeavingTime = LeavingTime;
  r.LeavingReason = LeavingReason;
  r.StrLeavingReason = StrLeavingReason.c_str();
  r.LeavingResult = LeavingResult;
  r.Runtime = Runtime;
  r.Actions = Actions;
  r.APM = APM;
  r.correctedAPM = correctedAPM;
  r.CorrectedAPMtime = CorrectedAPMtime;
  r.AfkDuration1 = AfkDuration1;
  r.AfkDuration2 = AfkDuration2;
  r.AfkTime1 = AfkTime1;
  r.AfkTime2 = AfkTime2;
  r.SumAFkDuration = SumAFkDuration;
  r.kills = kills;
  r.deaths = deaths;
  r.creepKills = creepKills;
  r.denies = denies;
  r.didFF = didFF ? 1 : 0;
  r.didLag = didLag ? 1 : 0;
  r.swearingScore = swearingScore;
}

// ---- TplayerList -----------------------------------------------------------------

TPlayer& TplayerList::addItem(std::int32_t index) {
  if (index < 0 || index >= kMaxPlayerEntries) {
    throw std::out_of_range("player index " + std::to_string(index) + " out of range");
  }
  const auto at = static_cast<std::size_t>(index);
  if (at >= players_.size()) {
    players_.resize(at + 1);
  }
  if (!players_[at]) {
    players_[at] = std::make_unique<TPlayer>(this);
    // Entries are indexed by player id: one made for an id the records never
    // named (a live replay's players, actions of unknown ids) still answers
    // with that id.
    players_[at]->PlayerId = static_cast<std::uint16_t>(at);
  }
  return *players_[at];
}

std::string TplayerList::getName(std::int32_t index) {
  TPlayer& player = getItem(index);
  std::string name = player.getName();
  if (name.empty() && player.Computer == 1) {
    name = "*Computer*";
  }
  return name;
}

void TplayerList::getRplayer(std::int32_t pos, TRPlayer& record) { getItem(pos).fillRecord(record); }

TPlayer* TplayerList::find(std::int32_t index) const noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= players_.size()) {
    return nullptr;
  }
  return players_[static_cast<std::size_t>(index)].get();
}

TPlayer* TplayerList::getRealBanlistItem(std::int32_t id) const noexcept {
  for (const auto& player : players_) {
    if (player && player->BanlistPlayerId == id) {
      return player.get();
    }
  }
  return nullptr;
}

TPlayer* TplayerList::getBanlistItem(std::int32_t id) const noexcept {
  for (const auto& player : players_) {
    if (player && (player->BanlistSwappedId == -1 ? player->BanlistPlayerId : player->BanlistSwappedId) == id) {
      return player.get();
    }
  }
  return nullptr;
}

void TplayerList::unlink(std::int32_t pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= players_.size()) {
    return;
  }
  const auto at = players_.begin() + pos;
  std::unique_ptr<TPlayer> removed = std::move(*at);
  players_.erase(at);
  if (!removed) {
    return;
  }
  for (const auto& player : players_) {
    if (!player) {
      continue;
    }
    if (player->BanlistPlayerId > removed->BanlistPlayerId) {
      --player->BanlistPlayerId;
    }
    if (removed->BanlistSwappedId >= 0 && player->BanlistSwappedId >= 0 &&
        player->BanlistSwappedId > removed->BanlistSwappedId) {
      --player->BanlistSwappedId;
    }
  }
  unlinked_.push_back(std::move(removed));
}

void TplayerList::clear() noexcept {
  players_.clear();
  unlinked_.clear();
}

void TplayerList::noteNameLength(std::size_t length) noexcept {
  if (length > maxLenName_) {
    maxLenName_ = length;
  }
}

W3gStatus W3G_CALL TplayerList::count(std::int32_t* v) { return deliver(v, size()); }

W3gStatus W3G_CALL TplayerList::getPlayer(std::int32_t pos, TAPlayer** v) {
  return guarded([&] {
    requireOutput(v);
    *v = &getItem(pos);
  });
}

}  // namespace tessa::engine
