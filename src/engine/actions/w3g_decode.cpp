// Decoding the players' action blocks of each time slot: cutting actions,
// counting them for APM, reporting activity to the idle trackers and
// passing them to the statistics filter.
#include <cmath>
#include <optional>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/lang.h"
#include "foundation/log.h"

namespace tessa::engine {
namespace {

constexpr std::uint8_t kActionSelection = 0x16;
constexpr std::uint8_t kActionSubgroup = 0x19;
constexpr std::uint8_t kActionPreSubselection = 0x1A;
// Numeric object ids whose selection is no activity (read as "0x00006290"
// and "0x0000626B").
constexpr std::uint32_t kIdleSelectionA = 0x00006290;
constexpr std::uint32_t kIdleSelectionB = 0x0000626B;

}  // namespace

// A length larger than what the stream still holds is cut down to the remainder, so a truncated
// slot still yields the blocks that are there.
void TReplay::parseactions(ByteReader& stream, std::size_t length, std::int32_t time) {
  const auto data = stream.take(std::min(length, stream.remaining()));
  parseaction(data, time);
}

// A slot is a run of blocks, each a player id byte, a two-byte length and that many action bytes.
// An ActionRangeError can leave here midway, with the actions cut before it already recorded and
// counted.
void TReplay::parseaction(std::span<const std::uint8_t> data, std::int32_t time) {
  if (options_.actionDefinitions == nullptr) {
    return;  // nothing to cut with
  }
  const TactionDetectorList& definitions = *options_.actionDefinitions;
  ByteReader slot(data);
  while (!slot.atEnd()) {
    if (slot.remaining() < 3) {
      throw ActionRangeError("action block header cut short at " + std::to_string(time) + " ms");
    }
    const std::uint8_t playerId = slot.u8();
    const std::uint16_t length = slot.u16();
    // A length of 20 with 12 bytes left gives a block of 12, which also ends the outer loop.
    std::span<const std::uint8_t> rest = slot.take(std::min<std::size_t>(length, slot.remaining()));
    if (rest.empty()) {
      throw ActionRangeError("empty action block of player " + std::to_string(playerId));
    }
    TPlayer& player = players_.getItem(playerId);
    while (!rest.empty()) {
      const CutAction cut = cutAction(rest, time, definitions);
      if (cut.padding) {
        ++paddedBlocks_;
        break;
      }
      const std::string_view bytes(reinterpret_cast<const char*>(cut.bytes.data()), cut.bytes.size());
      // A live replay keeps nothing and its data belong to the caller.
      std::unique_ptr<TAction> live = minimalist_ ? TAction::createAction(time, bytes, &player) : nullptr;
      TAction& action = live ? *live : ListAction_.addAction(time, bytes, &player);
      // Set before filterAction and countActivity see the action. It is null for an unknown id,
      // and the definition list keeps ownership.
      action.actionDetector = const_cast<TactionDetector*>(cut.detector);
      filterAction(time, action);
      // One id is added per action, even one without a definition, so the ids of a time slot form
      // a run of ownerCount entries.
      if (!TimeIncList_.empty()) {
        ownerIds_.push_back(playerId);
        ++TimeIncList_.back().ownerCount;
      }
      if (cut.detector != nullptr && cut.detector->APM == 1 && !cut.bytes.empty()) {
        countActivity(action, cut.bytes, time, player);
      }
    }
  }
}

void TReplay::countActivity(TAction& action, std::span<const std::uint8_t> bytes, std::int32_t time, TPlayer& player) {
  // What the action is, whatever byte its version wrote it with.
  const std::uint8_t id = action.kind();
  if (time < game_.timeLength && player.Slot_status == 2) {
    bool report = true;
    if (id == kActionSelection) {
      // Selecting these two objects is not player activity.
      std::uint32_t object = 0;
      // A selection whose dword can't be read counts as activity.
      report = !action.readDword(4, object) || (object != kIdleSelectionA && object != kIdleSelectionB);
    } else if (id == kActionSubgroup || id == kActionPreSubselection) {
      report = false;
    }
    if (report) {
      player.afkHandler.submit(time, player, game_, events_, options_.orangeAfk, options_.redAfk);
    }
  }
  // This stands outside the test above, so actions not reported as activity can still count for
  // APM.
  const std::int32_t counted = apmCount(id, bytes, player.lastSelectActionWasDeselected);
  if (counted != 0) {
    player.Actions += counted;
    std::vector<std::int32_t>& series = player.apmPerInterval;
    // A negative time would wrap to a huge index, hence the floor of 0. Skipped intervals are
    // filled with zeros: index 5 on a series of 2 grows it to 6.
    const auto interval = static_cast<std::size_t>(std::max(time, 0) / kApmInterval);
    if (series.size() <= interval) {
      series.resize(interval + 1, 0);
    }
    series[interval] += counted;
  }
}

void TReplay::computeApm() {
  for (std::int32_t i = 0; i < players_.size(); ++i) {
    TPlayer& player = players_.getItem(i);
    if (player.LeavingTime > 0) {
      // Times are in milliseconds: 455 actions in 600000 ms give 45.5, stored as 45. Integer
      // division would give 0.
      player.APM = static_cast<std::int32_t>(
          std::trunc(static_cast<double>(player.Actions) / static_cast<double>(player.LeavingTime) * 60000.0));
    }
    // With 120000 ms taken off, the same 455 actions over 480000 ms give 56. If nothing remains,
    // correctedAPM keeps its earlier value.
    const std::int64_t played = static_cast<std::int64_t>(player.LeavingTime) - player.CorrectedAPMtime;
    if (played > 0) {
      player.correctedAPM = static_cast<std::int32_t>(
          std::trunc(static_cast<double>(player.Actions) / static_cast<double>(played) * 60000.0));
    }
  }
}

}  // namespace tessa::engine
