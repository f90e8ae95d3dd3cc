// TCP connection tracking: one record per connection, keyed by its local and
// remote endpoints, each direction's payload put back into stream order and
// cut into protocol packets (class byte 0xFF or 0xF7, then an id byte and a
// 16-bit little-endian length that counts the whole packet).
//
// Captured traffic is untrusted and lossy: segments come twice, out of order
// or not at all, and a capture may begin in the middle of a connection. Each
// side keeps the next sequence number it expects, holds early segments for a
// while, and when its stream cannot be trusted any more it drops what it has
// and starts a packet again after the sender's next push, saying so once in
// the log. Every limit is bounded so that no peer can make the watcher grow
// without end.
//
// Used on the capture thread only (under the environment's state lock).
#ifndef TESSA_WATCHER_STREAMS_TCP_CONNECTIONS_H
#define TESSA_WATCHER_STREAMS_TCP_CONNECTIONS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "watcher/framework/packet_records.h"
#include "watcher/model/date_time.h"

namespace tessa::watch {

/// Class bytes of the two protocols.
inline constexpr std::uint8_t kBnetClass = 0xFF;
inline constexpr std::uint8_t kGameClass = 0xF7;

/// True when sequence number `a` comes before `b`, across the 32-bit wrap.
[[nodiscard]] constexpr bool seqBefore(std::uint32_t a, std::uint32_t b) noexcept {
  return static_cast<std::int32_t>(a - b) < 0;
}

/// One moment shared by the list and every side it made.
struct TDateContainer {
  TDateTime value;
};

class TTcpConnexion;
class TTcpConnexionList;

/// One side of a connection: its endpoint, what decoders keep on it, and the
/// state of the stream it sends.
class TTcpSocket final : public TConInformation {
 public:
  TTcpSocket(std::uint32_t ip, std::uint16_t port, std::shared_ptr<const TDateContainer> lastAlive);

  /// Milliseconds from this side's last-seen time to the list's last-alive time.
  [[nodiscard]] std::int64_t idleTime() override;
  [[nodiscard]] std::string getName() override { return name_; }
  /// "a.b.c.d:port".
  [[nodiscard]] std::string getAddress() override;
  [[nodiscard]] std::string getIp() override { return dottedAddress(ip_); }
  [[nodiscard]] std::uint16_t getPort() override { return port_; }
  void setName(const std::string& name) override { name_ = name; }
  /// Decimal milliseconds: for the local side how long after the last data
  /// received it sent, for the remote side the gap since its previous data.
  [[nodiscard]] std::string getDelay() override { return delayText_; }
  void setPlayerId(std::int32_t id) override { playerId_ = id; }
  [[nodiscard]] std::int32_t getPlayerId() override { return playerId_; }
  [[nodiscard]] bool getMark() override { return mark_; }
  void setPingTime(TDateTime time) override { pingTime_ = time; }
  [[nodiscard]] TDateTime getPingTime() override { return pingTime_; }

  [[nodiscard]] std::uint32_t ip() const noexcept { return ip_; }
  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  [[nodiscard]] std::string address() const;
  [[nodiscard]] TDateTime lastSeen() const noexcept { return lastSeen_; }
  [[nodiscard]] TDateTime lastDataTime() const noexcept { return lastDataTime_; }
  /// Bytes waiting to complete a protocol packet.
  [[nodiscard]] std::size_t bufferedBytes() const noexcept { return buffer_.size(); }
  /// Segments held until the bytes before them arrive.
  [[nodiscard]] std::size_t heldSegments() const noexcept { return heldCount_; }

 private:
  friend class TTcpConnexionList;

  /// A segment that arrived before the bytes in front of it. Slots are
  /// reused, so holding costs no allocation once a slot has grown.
  struct Held {
    std::uint32_t seq = 0;
    bool push = false;
    bool used = false;
    TDateTime since;
    std::vector<std::uint8_t> bytes;
  };

  std::uint32_t ip_;
  std::uint16_t port_;
  std::string name_;
  TDateTime lastDataTime_;
  bool hasDataTime_ = false;
  std::string delayText_;
  bool mark_ = false;
  std::int32_t playerId_ = 0;
  TDateTime pingTime_;
  TDateTime lastSeen_;
  std::shared_ptr<const TDateContainer> lastAlive_;

  // ---- the stream this side sends ----
  bool started_ = false;       // nextSeq_ is known
  bool fromSyn_ = false;       // the stream was seen from its first byte
  bool atFirstByte_ = false;   // no byte delivered since the SYN
  bool finished_ = false;      // a FIN was seen
  bool resyncing_ = false;     // dropping bytes up to the next push
  bool complained_ = false;    // a resync was logged and no packet cut since
  std::uint32_t isn_ = 0;
  std::uint32_t nextSeq_ = 0;
  std::vector<std::uint8_t> buffer_;  // bytes not yet cut, a packet start first
  std::vector<Held> held_;
  std::size_t heldCount_ = 0;
  std::size_t heldBytes_ = 0;
};

/// One TCP connection: the side on this machine and the side away from it.
class TTcpConnexion {
 public:
  TTcpConnexion(std::shared_ptr<TTcpSocket> local, std::shared_ptr<TTcpSocket> remote)
      : local_(std::move(local)), remote_(std::move(remote)) {}

  [[nodiscard]] const std::shared_ptr<TTcpSocket>& local() const noexcept { return local_; }
  [[nodiscard]] const std::shared_ptr<TTcpSocket>& remote() const noexcept { return remote_; }
  /// "a.b.c.d:port-a.b.c.d:port", local endpoint first.
  [[nodiscard]] std::string connectionKey() const;
  /// A connection opened for file transfer or chat carries no protocol
  /// packets: its bytes are reassembled but never cut.
  [[nodiscard]] bool cut() const noexcept { return cut_; }

 private:
  friend class TTcpConnexionList;
  std::shared_ptr<TTcpSocket> local_;
  std::shared_ptr<TTcpSocket> remote_;
  bool cut_ = true;
};

/// Receives every byte a side delivers, in stream order, once.
using TStreamTap = std::function<void(const TTcpSocket& sender, std::span<const std::uint8_t> bytes)>;

/// The bounds of the tracker. Times are capture time.
struct TTcpLimits {
  std::size_t maxHeldSegments = 64;       // per side
  std::size_t maxHeldBytes = 256 * 1024;  // per side
  std::int64_t maxHoldMs = 3'000;         // a gap left open this long is skipped
  std::size_t maxBuffer = 256 * 1024;     // per side, bytes not yet cut
  std::int64_t idleMs = 600'000;          // a silent connection is forgotten
  std::int64_t sweepMs = 5'000;           // how often idle connections are looked for
  std::int64_t closedMs = 60'000;         // a closed connection's late segments are known this long
};

class TTcpConnexionList {
 public:
  explicit TTcpConnexionList(TTcpLimits limits = {});

  /// Records one captured packet and appends the protocol packets it
  /// completes to `cut`. Returns the side that sent it; none for packets that
  /// are not TCP and for bare control segments of unknown connections.
  std::shared_ptr<TTcpSocket> update(const TPacketInfo& packet, TPacketDatalist& cut);
  /// The connection of the last update (kept even when it was forgotten by
  /// that update); none when the last update recorded nothing.
  [[nodiscard]] const std::shared_ptr<TTcpConnexion>& getLastTTcpConnexion() const noexcept { return last_; }

  /// The time of the newest captured packet.
  [[nodiscard]] TDateTime lastAlive() const noexcept { return lastAlive_->value; }
  [[nodiscard]] std::size_t count() const noexcept { return connexions_.size(); }
  /// The connection between these endpoints (addresses in network order), or none.
  [[nodiscard]] std::shared_ptr<TTcpConnexion> find(std::uint32_t localIp, std::uint16_t localPort,
                                                    std::uint32_t remoteIp, std::uint16_t remotePort) const;

  void setStreamTap(TStreamTap tap) { tap_ = std::move(tap); }
  [[nodiscard]] const TTcpLimits& limits() const noexcept { return limits_; }

 private:
  struct Key {
    std::uint32_t localIp = 0;
    std::uint32_t remoteIp = 0;
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  /// The segment being processed and where its packets go.
  struct Segment {
    TTcpConnexion* connexion;
    const std::shared_ptr<TTcpSocket>* sender;
    std::uint8_t direction;
    TDateTime time;
    TPacketDatalist* cut;
  };
  /// Why a stream was resynchronised (for its one log line).
  enum class Fault { Gap, LostInCapture, Class, Length, Overflow };

  void accept(const Segment& s, std::uint32_t seq, std::uint16_t flags, std::span<const std::uint8_t> payload,
              std::uint32_t missing);
  void place(const Segment& s, std::uint32_t seq, bool push, std::span<const std::uint8_t> bytes);
  void drainHeld(const Segment& s);
  /// Gives up on the gap in front of the earliest held segment (or of
  /// `also`, when that comes first), resynchronises, delivers what fits.
  void skipGap(const Segment& s, std::optional<std::uint32_t> also, Fault fault);
  void deliver(const Segment& s, std::span<const std::uint8_t> bytes, bool push);
  void cutBuffer(const Segment& s);
  /// Drops the buffered bytes; the next packet starts after this push, or
  /// after the next one when `atPush` is false. Logs once per trouble.
  void resync(const Segment& s, Fault fault, std::uint32_t detail, bool atPush);
  void forget(std::shared_ptr<TTcpConnexion> keep, TPacketDatalist& cut);
  /// True for a segment a connection forgotten lately had already
  /// delivered (a retransmission that arrives after the reset or the last
  /// FIN); forgets the closed connection's ends once a segment is not.
  [[nodiscard]] bool lateForClosed(const Key& key, bool outgoing, std::uint16_t flags, std::uint32_t seq,
                                   std::size_t length);
  void sweep(TDateTime now);

  TTcpLimits limits_;
  std::shared_ptr<TDateContainer> lastAlive_;
  std::unordered_map<Key, std::shared_ptr<TTcpConnexion>, KeyHash> connexions_;
  /// Where each side of a lately forgotten connection had got to, so that
  /// its retransmissions are not taken for a new connection's bytes.
  struct ClosedEnds {
    std::optional<std::uint32_t> localNext;
    std::optional<std::uint32_t> remoteNext;
    TDateTime at;
  };
  std::unordered_map<Key, ClosedEnds, KeyHash> closed_;
  std::shared_ptr<TTcpConnexion> last_;
  TStreamTap tap_;
  TDateTime lastSweep_;
  bool swept_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_STREAMS_TCP_CONNECTIONS_H
