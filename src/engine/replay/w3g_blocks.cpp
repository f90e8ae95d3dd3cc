// The command-block walk: game clock, pauses, chat, leaves and the end of
// the game.
#include <algorithm>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/replay/w3g_records.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/color.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace {

// Block ids of the command stream.
constexpr std::uint8_t kBlockLeave = 0x17;
constexpr std::uint8_t kBlockStartA = 0x1A;
constexpr std::uint8_t kBlockStartB = 0x1B;
constexpr std::uint8_t kBlockStartC = 0x1C;
constexpr std::uint8_t kBlockTimeSlotOld = 0x1E;
constexpr std::uint8_t kBlockTimeSlot = 0x1F;
constexpr std::uint8_t kBlockChat = 0x20;
constexpr std::uint8_t kBlockCounted = 0x22;
constexpr std::uint8_t kBlockFixed10 = 0x23;
constexpr std::uint8_t kBlockFixed8 = 0x2F;

constexpr std::uint8_t kChatInGame = 0x20;
constexpr std::uint8_t kChatLobby = 0x10;

// A stream out of step can hold a million unknown bytes; the log keeps the
// first few and a count of the rest.
constexpr int kMaxUnhandledBlockLines = 50;

constexpr std::int32_t kEventsTable = 2;

// Payload sizes of the command blocks of a fixed length; 0 for the others.
constexpr std::size_t fixedBlockSize(std::uint8_t id) noexcept {
  switch (id) {
    case kBlockLeave:
      return 13;
    case kBlockStartA:
    case kBlockStartB:
    case kBlockStartC:
      return 4;
    case kBlockFixed10:
      return 10;
    case kBlockFixed8:
      return 8;
    default:
      return 0;
  }
}

// Bytes of the rest of a block, at most `count`, with the zero bytes left out.
std::string readMessage(ByteReader& stream, std::size_t count) {
  const auto bytes = stream.take(std::min(count, stream.remaining()));
  std::string message;
  message.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b != 0) {
      message.push_back(static_cast<char>(b));
    }
  }
  return message;
}

}  // namespace

std::size_t timeSlotReservation(std::size_t bytes, std::uint32_t gameLength) noexcept {
  // Room for the slots the game is likely to hold spares the copies of a
  // growing list. A slot takes at least five bytes, and real games average
  // down to about 10 ms a slot (one slot per 8 ms leaves some margin); the
  // cap keeps a damaged length or a huge stream from reserving more than a
  // long game needs (beyond it the list grows as the walk goes).
  const std::size_t bySize = bytes / 5;
  const std::size_t byLength = std::max<std::size_t>(gameLength / 8, kMinTimeSlotReservation);
  return std::min({bySize, byLength, kMaxTimeSlotReservation});
}

void TReplay::beginPause(TPlayer& player, std::int32_t time) {
  if (pause_ != nullptr) {
    return;
  }
  events_.addEvent(time, &player, kEventGeneral, events_.eventColour("General"),
                   events_.displayText("Paused the game"));
  pause_ = &player;
  pausedTime_ = 0;
  pauseStartedAt_ = time;
}

void TReplay::endPause(TPlayer& player, std::int32_t time) {
  if (pause_ == nullptr) {
    return;
  }
  if (minimalist_) {
    // Live blocks come without the paused time slots a replay counts; their
    // times run on through the pause.
    pausedTime_ = std::max(time - pauseStartedAt_, 0);
  }
  events_.addEvent(time, &player, kEventGeneral, events_.eventColour("General"),
                   events_.displayText("Unpaused the game after") + " " +
                       TimeToStrS(static_cast<std::uint32_t>(std::max(pausedTime_, 0))));
  pause_ = nullptr;
}

std::int32_t TReplay::probeActionVersion(ByteReader stream, const std::vector<std::int32_t>& candidates) const {
  if (candidates.size() < 2 || options_.actionDefinitions == nullptr) {
    return candidates.empty() ? 0 : candidates.front();
  }
  std::vector<DefinitionTable> tables;
  tables.reserve(candidates.size());
  for (const std::int32_t version : candidates) {
    tables.push_back(options_.actionDefinitions->tableFor(version));
  }
  // The first player block that only one layout cuts exactly decides: the
  // right layout cuts every block, and a block the layouts cut alike says
  // nothing. Only the framing of the blocks is read here.
  const std::size_t end = std::min<std::size_t>(stream.size(), game_.header.u_size);
  try {
    while (stream.position() < end) {
      const std::uint8_t id = stream.u8();
      switch (id) {
        case kBlockTimeSlot:
        case kBlockTimeSlotOld: {
          const std::uint16_t length = stream.u16();
          if (length < 2) {
            stream.seek(stream.position() + length - 2);
            break;
          }
          ByteReader slot(stream.take(length));
          (void)slot.u16();  // the increment
          while (slot.remaining() >= 3) {
            (void)slot.u8();  // the player
            const auto bytes = slot.take(std::min<std::size_t>(slot.u16(), slot.remaining()));
            std::size_t fitting = 0;
            std::size_t last = 0;
            for (std::size_t i = 0; i < tables.size(); ++i) {
              if (cutsExactly(bytes, tables[i])) {
                ++fitting;
                last = i;
              }
            }
            if (fitting == 1) {
              return candidates[last];
            }
          }
          break;
        }
        case kBlockCounted:
          stream.skip(stream.u8());
          break;
        case kBlockChat:
          if (game_.header.major_v >= 3) {
            (void)stream.u8();
            stream.skip(stream.u16());
          } else {
            stream.skip(stream.u8());
          }
          break;
        default:
          if (fixedBlockSize(id) == 0) {
            // Out of step: what follows says nothing about the layouts.
            return 0;
          }
          stream.skip(fixedBlockSize(id));
          break;
      }
    }
  } catch (const ReadOverrun&) {
    // The data end inside a block: nothing decided.
  }
  return 0;
}

void TReplay::parseblocks(ByteReader& stream) {
  std::int32_t clock = 0;
  std::uint8_t previous = 0;
  std::string chatMode;
  int unhandled = 0;
  const std::size_t end = std::min<std::size_t>(stream.size(), game_.header.u_size);
  TimeIncList_.reserve(timeSlotReservation(end - std::min(end, stream.position()), game_.header.length));
  try {
    while (stream.position() < end) {
      const std::uint8_t id = stream.u8();
      // Time slots and the checksum blocks between them make up nearly the
      // whole walk; tested first, they skip the jump table's mispredictions.
      if (id == kBlockTimeSlot) {
        handleTimeSlot(stream, clock);
      } else if (id == kBlockCounted) {
        stream.skip(stream.u8());
      } else {
        switch (id) {
          case kBlockTimeSlotOld:
            handleTimeSlot(stream, clock);
            break;
          case kBlockChat:
            if (game_.header.major_v >= 3) {
              handleChat(stream, clock, chatMode);
            } else {
              // Before chat was recorded this id held a counted checksum
              // block; taking only its id would put the walk out of step.
              stream.skip(stream.u8());
            }
            break;
          case kBlockLeave:
            handleLeave(stream, clock);
            break;
          case kBlockStartC:
            stream.skip(4);
            events_.addEvent(clock, nullptr, kEventGeneral, events_.eventColour("General"),
                             events_.displayText("Game starting"));
            break;
          default:
            if (fixedBlockSize(id) != 0) {
              stream.skip(fixedBlockSize(id));
            } else if (++unhandled <= kMaxUnhandledBlockLines) {
              linked_log("Unhandled replay command block: 0x" + HexByte(id) + " prev: 0x" + HexByte(previous) +
                         " time " + GameTimeToStrMS(clock) + " in filename:" + game_.replayName);
            }
            break;
        }
      }
      previous = id;
    }
  } catch (const ReadOverrun&) {
    // A block cut short by the end of the data ends the walk with what it held.
  }
  if (unhandled > kMaxUnhandledBlockLines) {
    linked_log(std::to_string(unhandled - kMaxUnhandledBlockLines) +
               " more unhandled command blocks in filename:" + game_.replayName);
  }
  finishWalk();
}

void TReplay::handleTimeSlot(ByteReader& stream, std::int32_t& clock) {
  const std::uint16_t length = stream.u16();
  const std::uint16_t inc = stream.u16();
  if (game_.FirstInc == -1) {
    game_.FirstInc = inc;
  }
  // Filled in place: a long game has tens of thousands of slots.
  TTimeINC& slot = TimeIncList_.emplace_back();
  slot.orig_time = clock + pausedTime_;
  slot.time = clock;
  slot.inc = inc;
  slot.pause = pause_ != nullptr;
  slot.ownerBegin = static_cast<std::uint32_t>(ownerIds_.size());
  if (pause_ != nullptr) {
    pausedTime_ += inc;
  } else {
    clock += inc;
  }
  if (length >= 3) {
    parseactions(stream, static_cast<std::size_t>(length - 2), clock);
  } else {
    // A slot without actions; a length below 2 steps back onto the
    // increment, as the game's own reader does.
    stream.seek(stream.position() + length - 2);
  }
}

void TReplay::handleChat(ByteReader& stream, std::int32_t clock, std::string& chatMode) {
  const std::uint8_t playerId = stream.u8();
  const std::uint16_t length = stream.u16();
  const std::uint8_t flags = stream.u8();
  std::string message;
  if (flags == kChatInGame) {
    chatMode = convert_chat_mode(stream.u16(), players_);
    message = readMessage(stream, length >= 3 ? static_cast<std::size_t>(length - 3) : 0);
  } else if (flags == kChatLobby) {
    message = readMessage(stream, length >= 1 ? static_cast<std::size_t>(length - 1) : 0);
  } else {
    // Not written by the game: step over the block without a message.
    stream.skip(std::min<std::size_t>(length >= 1 ? length - 1U : 0U, stream.remaining()));
    return;
  }
  message = convertFromUtf8(message);
  TPlayer& player = players_.getItem(playerId);
  const std::string test = UpperCase(trimBlanks(message));

  if (!player.didFF && test == "FF") {
    voteSurrender(player, clock);
  }
  if (test.starts_with("LAG") || test.starts_with("LAA") || test.starts_with("DELAY") || test.starts_with("SPIKE")) {
    game_.isLag = true;
    player.didLag = true;
    events_.addEvent(clock, &player, kEventGeneral, events_.eventColour("General"), events_.displayText("Lag"));
  }
  if (pause_ != nullptr) {
    message = "[" + GameTimeToStrMS(pausedTime_) + "]  " + message;
  }
  TAction& chat = ListAction_.addChat(clock, chatMode, std::move(message), &player);
  chat.actionDetector = options_.actionDefinitions != nullptr ? options_.actionDefinitions->find(0) : nullptr;
  Listchat_.Add(chat);
}

void TReplay::voteSurrender(TPlayer& player, std::int32_t time) {
  const std::int32_t count = player.Team == 0 ? ++game_.nbFFSent : ++game_.nbFFScourge;
  player.didFF = true;
  events_.addEvent(time, &player, kEventGeneral, events_.eventColour("General"),
                   events_.displayText("Forfeited (") + std::to_string(count) + ")");
}

void TReplay::handleLeave(ByteReader& stream, std::int32_t clock) {
  ++leavingOrder_;
  const std::uint32_t reason = stream.u32();
  const std::uint8_t playerId = stream.u8();
  const std::uint32_t result = stream.u32();
  (void)stream.u32();
  TPlayer& player = players_.getItem(playerId);
  if (pause_ == &player) {
    endPause(player, clock);
  }
  std::string colourName;
  std::string reasonText;
  const std::uint32_t colour =
      W3GetLeavingColor(result, clock, game_.timeLength, player.didFF, kEventsTable, colourName, reasonText);
  if (TEventContainer* event =
          events_.addEvent(clock, &player, result == 1 ? kEventDisconnect : kEventLeave, colour, reasonText)) {
    leaveEvents_.push_back(event);
  }
  player.skillList.emplace_back(reasonText, std::make_unique<kb::TActionResult>(clock, reasonText, &player));
  player.LeavingTime = clock;
  player.LeavingReason = reason;
  player.LeavingResult = result;
  player.LeavingOrder = leavingOrder_;
  if (leavingOrder_ == game_.HumanPlayerCount) {
    game_.saver_id = playerId;
    game_.saver_name = player.getName();
  }
}

void TReplay::finishWalk() {
  const std::int32_t count = players_.size();
  if (game_.saver_name.empty()) {
    for (std::int32_t i = 1; i < count; ++i) {
      TPlayer& player = players_.getItem(i);
      if (player.LeavingOrder == 0 && player.Slot_status == 2 && player.Computer == 0) {
        player.LeavingTime = game_.timeLength;
        game_.saver_id = static_cast<std::uint8_t>(i);
        game_.saver_name += "[ " + player.getName() + " ] ";
      }
    }
  }
  for (std::int32_t i = 1; i < count; ++i) {
    TPlayer& player = players_.getItem(i);
    if (player.Computer == 0 && !game_.isObserverTeam(player.Team) && player.Slot_status == 2) {
      player.afkHandler.submit(std::min(player.LeavingTime, game_.timeLength), player, game_, events_,
                               options_.orangeAfk, options_.redAfk);
    }
  }
  for (std::int32_t i = 1; i < count; ++i) {
    TPlayer& player = players_.getItem(i);
    const auto& durations = player.afkHandler.durations();
    const auto& times = player.afkHandler.times();
    player.AfkDuration1 = durations[0];
    player.AfkTime1 = times[0];
    player.AfkDuration2 = durations[1];
    player.AfkTime2 = times[1];
    player.SumAFkDuration = player.afkHandler.sumAfkDuration();
  }
  // Leave and disconnect events take their final colours from how their
  // players ended the game.
  for (TEventContainer* event : leaveEvents_) {
    if (event->player != nullptr) {
      std::string colourName;
      std::string reasonText;
      event->primaryColor =
          W3GetLeavingColor(event->player->LeavingResult, event->player->LeavingTime, game_.timeLength,
                            event->player->didFF, kEventsTable, colourName, reasonText);
    }
  }
  // Every player who played gets the text and colour name of how the game
  // ended for them, so that reports and records carry them.
  for (std::int32_t i = 1; i < count; ++i) {
    TPlayer& player = players_.getItem(i);
    if (player.Slot_status == 2 && player.Computer == 0) {
      std::string reason;
      (void)player.getLeavingColor(reason, game_.timeLength, kEventsTable);
    }
  }
  events_.addEvent(game_.timeLength2, nullptr, kEventGeneral, events_.eventColour("General"),
                   events_.displayText("Game terminated"));
}

}  // namespace tessa::engine
