#include "watcher/streams/tcp_connections.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/log.h"

namespace tessa::watch {

namespace {

/// Larger held slots and buffers are given back rather than kept for reuse,
/// so that one burst does not pin memory for the connection's whole life.
constexpr std::size_t kKeptCapacity = 16 * 1024;
constexpr std::uint32_t kLargestSegment = 0xFFFF;

/// A word stored as its wire bytes, read as the number they spell.
std::uint32_t fromNetworkOrder(std::uint32_t word) noexcept {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &word, sizeof bytes);
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::uint16_t portOf(std::int32_t port) noexcept { return static_cast<std::uint16_t>(port & 0xFFFF); }

std::string hexByte(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[(value >> 4) & 0xF];
  text += kDigits[value & 0xF];
  return text;
}

void releaseIfLarge(std::vector<std::uint8_t>& bytes) noexcept {
  if (bytes.capacity() > kKeptCapacity) {
    std::vector<std::uint8_t>().swap(bytes);
  } else {
    bytes.clear();
  }
}

}  // namespace

// ---- TTcpSocket ---------------------------------------------------------------------------------

TTcpSocket::TTcpSocket(std::uint32_t ip, std::uint16_t port, std::shared_ptr<const TDateContainer> lastAlive)
    : ip_(ip), port_(port), lastAlive_(std::move(lastAlive)) {}

std::int64_t TTcpSocket::idleTime() { return lastAlive_ ? lastAlive_->value.ms - lastSeen_.ms : 0; }

std::string TTcpSocket::getAddress() { return address(); }

std::string TTcpSocket::address() const { return dottedAddress(ip_) + ":" + std::to_string(port_); }

std::string TTcpConnexion::connectionKey() const { return local_->address() + "-" + remote_->address(); }

// ---- TTcpConnexionList ----------------------------------------------------------------------------

std::size_t TTcpConnexionList::KeyHash::operator()(const Key& key) const noexcept {
  std::uint64_t h = (std::uint64_t{key.localIp} << 32) | key.remoteIp;
  h ^= (std::uint64_t{key.localPort} << 16 | key.remotePort) * 0x9E3779B97F4A7C15ULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

TTcpConnexionList::TTcpConnexionList(TTcpLimits limits)
    : limits_(limits), lastAlive_(std::make_shared<TDateContainer>()) {}

std::shared_ptr<TTcpConnexion> TTcpConnexionList::find(std::uint32_t localIp, std::uint16_t localPort,
                                                       std::uint32_t remoteIp, std::uint16_t remotePort) const {
  const auto it = connexions_.find(Key{localIp, remoteIp, localPort, remotePort});
  return it == connexions_.end() ? nullptr : it->second;
}

std::shared_ptr<TTcpSocket> TTcpConnexionList::update(const TPacketInfo& packet, TPacketDatalist& cut) {
  const TDateTime now = packet.captureTime;
  lastAlive_->value = now;
  last_.reset();
  const std::int64_t sinceSweep = now.ms - lastSweep_.ms;
  if (!swept_ || sinceSweep >= limits_.sweepMs || sinceSweep < 0) {
    sweep(now);
  }
  if (packet.protocol != kProtocolTcp) {
    return nullptr;
  }

  // The payload is what the headers say it is: a capture may pad a short
  // frame, or keep fewer bytes than were sent.
  std::span<const std::uint8_t> payload(packet.data);
  std::uint32_t missing = 0;
  if (packet.dataLength >= 0) {
    const auto said = static_cast<std::size_t>(packet.dataLength);
    if (said < payload.size()) {
      payload = payload.first(said);
    } else if (said > payload.size()) {
      missing = static_cast<std::uint32_t>(std::min<std::size_t>(said - payload.size(), kLargestSegment));
    }
  }
  if (payload.size() > kLargestSegment) {
    payload = payload.first(kLargestSegment);
  }
  const std::uint16_t flags = packet.tcpFlags;
  const std::uint32_t seq = fromNetworkOrder(packet.tcpHeader[1]);

  const Key key = packet.outgoing ? Key{packet.ipSource, packet.ipDest, portOf(packet.portSource),
                                        portOf(packet.portDest)}
                                  : Key{packet.ipDest, packet.ipSource, portOf(packet.portDest),
                                        portOf(packet.portSource)};
  auto it = connexions_.find(key);
  if (it != connexions_.end() && (flags & kTcpSyn) != 0 && (flags & kTcpAck) == 0) {
    // An opening on endpoints still remembered: a new connection unless this
    // is the same opening again.
    const TTcpSocket& opener = packet.outgoing ? *it->second->local_ : *it->second->remote_;
    if (opener.started_ && (!opener.fromSyn_ || opener.isn_ != seq)) {
      forget(it->second, cut);
      it = connexions_.end();
    }
  }
  bool fresh = false;
  if (it == connexions_.end()) {
    // Bare acknowledgements and resets of a connection not known carry
    // nothing to keep; a connection starts with an opening or with data.
    if ((flags & kTcpRst) != 0 || ((flags & kTcpSyn) == 0 && payload.empty() && missing == 0)) {
      return nullptr;
    }
    if (lateForClosed(key, packet.outgoing, flags, seq, payload.size())) {
      return nullptr;
    }
    auto local = std::make_shared<TTcpSocket>(key.localIp, key.localPort, lastAlive_);
    auto remote = std::make_shared<TTcpSocket>(key.remoteIp, key.remotePort, lastAlive_);
    it = connexions_.emplace(key, std::make_shared<TTcpConnexion>(std::move(local), std::move(remote))).first;
    fresh = true;
  }
  const std::shared_ptr<TTcpConnexion> connexion = it->second;
  TTcpSocket& local = *connexion->local_;
  TTcpSocket& remote = *connexion->remote_;
  local.lastSeen_ = now;
  remote.lastSeen_ = now;
  const std::shared_ptr<TTcpSocket>& sender = packet.outgoing ? connexion->local_ : connexion->remote_;
  const bool push = (flags & kTcpPush) != 0;
  if (!fresh) {
    if (remote.hasDataTime_) {
      sender->delayText_ = std::to_string(elapsedMs(remote.lastDataTime_, now));
    }
    sender->lastDataTime_ = now;
    sender->hasDataTime_ = true;
  } else if (push) {
    sender->lastDataTime_ = now;
    sender->hasDataTime_ = true;
  }

  last_ = connexion;  // a stream tap may ask whose bytes it is given
  const Segment segment{connexion.get(), &sender, packet.outgoing ? kDirectionSent : kDirectionReceived, now, &cut};
  accept(segment, seq, flags, payload, missing);
  if ((flags & kTcpFin) != 0) {
    sender->finished_ = true;
  }
  if ((flags & kTcpRst) != 0 || (local.finished_ && remote.finished_)) {
    forget(connexion, cut);
  }
  return sender;
}

void TTcpConnexionList::accept(const Segment& s, std::uint32_t seq, std::uint16_t flags,
                               std::span<const std::uint8_t> payload, std::uint32_t missing) {
  TTcpSocket& side = **s.sender;
  if ((flags & kTcpSyn) != 0) {
    if (!side.started_ || !side.fromSyn_ || side.isn_ != seq) {
      releaseIfLarge(side.buffer_);
      for (TTcpSocket::Held& slot : side.held_) {
        slot.used = false;
      }
      side.heldCount_ = 0;
      side.heldBytes_ = 0;
      side.started_ = true;
      side.fromSyn_ = true;
      side.atFirstByte_ = true;
      side.resyncing_ = false;
      side.isn_ = seq;
      side.nextSeq_ = seq + 1;
    }
    ++seq;  // the opening takes one sequence number
  } else if (!side.started_) {
    side.started_ = true;
    side.nextSeq_ = seq;
  }
  const bool push = (flags & kTcpPush) != 0;
  if (!payload.empty()) {
    // A segment the capture kept only part of ends no packet that can be
    // completed: the whole packets before its cut are taken at once.
    place(s, seq, push || missing != 0, payload);
  } else if (push && missing == 0 && seq == side.nextSeq_) {
    deliver(s, {}, true);
  }
  if (missing != 0) {
    const auto end = static_cast<std::uint32_t>(seq + payload.size());
    if (side.nextSeq_ == end) {
      side.nextSeq_ = end + missing;
      resync(s, Fault::LostInCapture, missing, push);
      drainHeld(s);
    }
  }
  if (side.heldCount_ != 0) {
    TDateTime oldest = s.time;
    for (const TTcpSocket::Held& slot : side.held_) {
      if (slot.used && slot.since < oldest) {
        oldest = slot.since;
      }
    }
    if (s.time.ms - oldest.ms > limits_.maxHoldMs) {
      skipGap(s, std::nullopt, Fault::Gap);
    }
  }
}

void TTcpConnexionList::place(const Segment& s, std::uint32_t seq, bool push, std::span<const std::uint8_t> bytes) {
  TTcpSocket& side = **s.sender;
  for (;;) {
    const auto end = static_cast<std::uint32_t>(seq + bytes.size());
    if (!seqBefore(side.nextSeq_, end)) {
      return;  // every byte was received before
    }
    if (!seqBefore(side.nextSeq_, seq)) {
      deliver(s, bytes.subspan(side.nextSeq_ - seq), push);
      side.nextSeq_ = end;
      drainHeld(s);
      return;
    }
    TTcpSocket::Held* slot = nullptr;
    for (TTcpSocket::Held& candidate : side.held_) {
      if (candidate.used && candidate.seq == seq && candidate.bytes.size() >= bytes.size()) {
        return;  // held already: a resend takes no second place
      }
      if (!candidate.used && slot == nullptr) {
        slot = &candidate;
      }
    }
    if (side.heldCount_ < limits_.maxHeldSegments && side.heldBytes_ + bytes.size() <= limits_.maxHeldBytes) {
      if (slot == nullptr) {
        slot = &side.held_.emplace_back();
      }
      slot->used = true;
      slot->seq = seq;
      slot->push = push;
      slot->since = s.time;
      slot->bytes.assign(bytes.begin(), bytes.end());
      ++side.heldCount_;
      side.heldBytes_ += bytes.size();
      return;
    }
    skipGap(s, seq, Fault::Gap);
  }
}

void TTcpConnexionList::drainHeld(const Segment& s) {
  TTcpSocket& side = **s.sender;
  bool progress = side.heldCount_ != 0;
  while (progress) {
    progress = false;
    for (TTcpSocket::Held& slot : side.held_) {
      if (!slot.used || seqBefore(side.nextSeq_, slot.seq)) {
        continue;
      }
      slot.used = false;
      --side.heldCount_;
      side.heldBytes_ -= slot.bytes.size();
      const auto end = static_cast<std::uint32_t>(slot.seq + slot.bytes.size());
      if (seqBefore(side.nextSeq_, end)) {
        deliver(s, std::span<const std::uint8_t>(slot.bytes).subspan(side.nextSeq_ - slot.seq), slot.push);
        side.nextSeq_ = end;
      }
      releaseIfLarge(slot.bytes);
      progress = side.heldCount_ != 0;
      break;
    }
  }
}

void TTcpConnexionList::skipGap(const Segment& s, std::optional<std::uint32_t> also, Fault fault) {
  TTcpSocket& side = **s.sender;
  std::optional<std::uint32_t> target = also;
  for (const TTcpSocket::Held& slot : side.held_) {
    if (slot.used && (!target || slot.seq - side.nextSeq_ < *target - side.nextSeq_)) {
      target = slot.seq;
    }
  }
  if (!target || *target == side.nextSeq_) {
    return;
  }
  resync(s, fault, *target - side.nextSeq_, false);
  side.nextSeq_ = *target;
  drainHeld(s);
}

void TTcpConnexionList::deliver(const Segment& s, std::span<const std::uint8_t> bytes, bool push) {
  TTcpSocket& side = **s.sender;
  if (tap_ && !bytes.empty()) {
    tap_(side, bytes);
  }
  if (!s.connexion->cut_) {
    return;
  }
  if (side.atFirstByte_ && !bytes.empty()) {
    side.atFirstByte_ = false;
    const std::uint8_t selector = bytes.front();
    if (selector == 0x01) {
      bytes = bytes.subspan(1);
    } else if (selector == 0x02 || selector == 0x03) {
      s.connexion->cut_ = false;
      releaseIfLarge(s.connexion->local_->buffer_);
      releaseIfLarge(s.connexion->remote_->buffer_);
      return;
    }
  }
  if (side.resyncing_) {
    side.resyncing_ = !push;
    return;
  }
  if (side.buffer_.size() + bytes.size() > limits_.maxBuffer) {
    resync(s, Fault::Overflow, static_cast<std::uint32_t>(limits_.maxBuffer), push);
    return;
  }
  side.buffer_.insert(side.buffer_.end(), bytes.begin(), bytes.end());
  if (push) {
    cutBuffer(s);
  }
}

void TTcpConnexionList::cutBuffer(const Segment& s) {
  TTcpSocket& side = **s.sender;
  std::vector<std::uint8_t>& buffer = side.buffer_;
  std::size_t p = 0;
  while (p < buffer.size()) {
    const std::uint8_t classByte = buffer[p];
    if (classByte != kBnetClass && classByte != kGameClass) {
      resync(s, Fault::Class, classByte, true);
      return;
    }
    if (buffer.size() - p < 4) {
      break;
    }
    const std::size_t length = std::size_t{buffer[p + 2]} | (std::size_t{buffer[p + 3]} << 8);
    if (length < 4) {
      resync(s, Fault::Length, static_cast<std::uint32_t>(length), true);
      return;
    }
    if (buffer.size() - p < length) {
      break;  // the rest of this packet is still to come
    }
    TpacketData& packet = s.cut->emplace_back();
    const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(p);
    packet.data.assign(from, from + static_cast<std::ptrdiff_t>(length));
    packet.direction = s.direction;
    packet.captureTime = s.time;
    packet.connection = *s.sender;
    packet.peer = s.sender == &s.connexion->local_ ? s.connexion->remote_ : s.connexion->local_;
    side.complained_ = false;
    p += length;
  }
  if (p == buffer.size()) {
    buffer.clear();
  } else if (p != 0) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(p));
  }
}

void TTcpConnexionList::resync(const Segment& s, Fault fault, std::uint32_t detail, bool atPush) {
  TTcpSocket& side = **s.sender;
  if (!side.complained_ && s.connexion->cut_) {
    side.complained_ = true;
    std::string why;
    switch (fault) {
      case Fault::Gap:
        why = std::to_string(detail) + " bytes never arrived";
        break;
      case Fault::LostInCapture:
        why = std::to_string(detail) + " bytes were not captured";
        break;
      case Fault::Class:
        why = "packet class " + hexByte(detail) + " is unknown";
        break;
      case Fault::Length:
        why = "packet length " + std::to_string(detail) + " is below 4";
        break;
      case Fault::Overflow:
        why = "more than " + std::to_string(detail) + " bytes make no packet";
        break;
    }
    linked_log("Connexion " + s.connexion->connectionKey() + ": stream from " + side.address() + ": " + why +
               ", resynchronised");
  }
  releaseIfLarge(side.buffer_);
  side.resyncing_ = !atPush;
}

void TTcpConnexionList::forget(std::shared_ptr<TTcpConnexion> keep, TPacketDatalist& cut) {
  TTcpConnexion& connexion = *keep;
  // Data held behind a gap is handed on before the connection goes.
  for (const std::shared_ptr<TTcpSocket>* side : {&connexion.local_, &connexion.remote_}) {
    if ((*side)->heldCount_ != 0) {
      const Segment segment{&connexion, side, side == &connexion.local_ ? kDirectionSent : kDirectionReceived,
                            lastAlive_->value, &cut};
      skipGap(segment, std::nullopt, Fault::Gap);
    }
  }
  const Key key{connexion.local_->ip_, connexion.remote_->ip_, connexion.local_->port_, connexion.remote_->port_};
  const auto nextOf = [](const TTcpSocket& side) {
    return side.started_ ? std::optional<std::uint32_t>(side.nextSeq_) : std::nullopt;
  };
  closed_.insert_or_assign(key, ClosedEnds{nextOf(*connexion.local_), nextOf(*connexion.remote_), lastAlive_->value});
  connexions_.erase(key);
}

bool TTcpConnexionList::lateForClosed(const Key& key, bool outgoing, std::uint16_t flags, std::uint32_t seq,
                                      std::size_t length) {
  const auto it = closed_.find(key);
  if (it == closed_.end()) {
    return false;
  }
  const std::optional<std::uint32_t> next = outgoing ? it->second.localNext : it->second.remoteNext;
  const auto end = static_cast<std::uint32_t>(seq + length);
  if ((flags & kTcpSyn) == 0 && next && !seqBefore(*next, end)) {
    return true;
  }
  closed_.erase(it);
  return false;
}

void TTcpConnexionList::sweep(TDateTime now) {
  swept_ = true;
  lastSweep_ = now;
  std::erase_if(connexions_, [&](const auto& entry) {
    return now.ms - entry.second->local_->lastSeen_.ms >= limits_.idleMs;
  });
  std::erase_if(closed_, [&](const auto& entry) { return now.ms - entry.second.at.ms >= limits_.closedMs; });
}

}  // namespace tessa::watch
