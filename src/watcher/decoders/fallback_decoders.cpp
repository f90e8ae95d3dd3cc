#include "watcher/decoders/fallback_decoders.h"

#include <algorithm>
#include <span>

#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::watch {

namespace {

constexpr std::uint8_t kBnetClass = 0xFF;
constexpr std::uint8_t kInGameClass = 0xF7;

bool holds(const std::vector<std::uint8_t>& ids, std::uint8_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string joined(const std::vector<std::uint8_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      text += '-';
    }
    appendHexByte(text, ids[i]);
  }
  return text;
}

}  // namespace

// ---- ignore decoder ------------------------------------------------------------------------

TPlugPacketIgnorer::TPlugPacketIgnorer()
    : TPlugPacket(0, 0, "bbw", kDirectionReceived | kDirectionSent),
      bnetReceived_{0x15, 0x25, 0x44, 0x66},
      bnetSent_{0x09, 0x15, 0x21, 0x25, 0x44, 0x66},
      inGame_{0x09, 0x37, 0x3B, 0x42, 0x43, 0x44, 0x27, 0x26, 0x35, 0x36} {}

bool TPlugPacketIgnorer::matches(const TpacketData& packet) {
  if (!enabled() || packet.data.size() < 4) {
    return false;
  }
  const std::uint8_t id = packet.data[1];
  switch (packet.data[0]) {
    case kBnetClass:
      if (packet.direction == kDirectionReceived) {
        return holds(bnetReceived_, id);
      }
      return packet.direction == kDirectionSent && holds(bnetSent_, id);
    case kInGameClass:
      return holds(inGame_, id);
    default:
      return false;
  }
}

std::string TPlugPacketIgnorer::idListsText() const {
  return " S[0xFF:" + joined(bnetReceived_) + "] " + " C:[0xFF:" + joined(bnetSent_) + "] " +
         "[0xF7:" + joined(inGame_) + "] ";
}

void TPlugPacketIgnorer::describe(TDescribedPlugins& lines) {
  lines.push_back(TDescribedPlugin{describeLine() + idListsText(), this});
  if (next() != nullptr) {
    next()->describe(lines);
  }
}

void TPlugPacketIgnorer::process(TConInformation* /*sender*/) {}

// ---- default decoder --------------------------------------------------------------------------

TPlugDefault::TPlugDefault() : TPlugPacket(0, 0, "bbWW", kDirectionReceived | kDirectionSent) {}

bool TPlugDefault::matches(const TpacketData& packet) {
  if (!enabled() || packet.data.size() < 4) {
    return false;
  }
  // assign keeps the capacity: no allocation once the largest packet passed.
  bytes_.assign(packet.data.begin(), packet.data.end());
  return true;
}

void TPlugDefault::process(TConInformation* /*sender*/) {
  if (bytes_.size() < 2) {
    return;
  }
  std::string text = "0x";
  appendHexByte(text, bytes_[0]);
  appendHexByte(text, bytes_[1]);
  text += "\n\r";
  text += hexDump(bytes_);
  linked_log(text);
}

}  // namespace tessa::watch
