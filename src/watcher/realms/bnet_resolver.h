// Names the Battle.net realm behind a server address.
//
// At start-up the resolver asks one DNS server for the IPv4 addresses of the
// four realms' Battle.net servers and keeps (address, realm) pairs in answer
// order; the identifier decoder later asks for the realm of the address it
// sees traffic with. Filling may run on a thread of its own while the capture
// thread already asks: the table is guarded, and a lookup never waits on DNS.
#ifndef TESSA_WATCHER_REALMS_BNET_RESOLVER_H
#define TESSA_WATCHER_REALMS_BNET_RESOLVER_H

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessa::watch {

/// One realm and the host name of its Battle.net server.
struct TRealmHost {
  std::string_view realm;
  std::string_view host;
};

/// The realms in registration order: an address two hosts share belongs to
/// the realm registered first.
inline constexpr std::array<TRealmHost, 4> kBnetRealms{{
    {"Northrend", "europe.battle.net"},
    {"Lordaeron", "uswest.battle.net"},
    {"Azeroth", "useast.battle.net"},
    {"Kalimdor", "asia.battle.net"},
}};

inline constexpr std::string_view kUnknownRealm = "Unknown Realm";
inline constexpr std::string_view kNoDnsServerLine =
    "dns server could not be found - not battle.net realm detection will work";

struct TBnetResolverOptions {
  /// "address" or "address:port" ("[v6]:port" for IPv6) of the DNS server to
  /// ask; empty: the first name server of `resolvConf`.
  std::string server;
  /// The system's resolver configuration, read when no server is given.
  std::string resolvConf = "/etc/resolv.conf";
  /// Longest time one fill (or one lone addRealm) may take in all.
  std::chrono::milliseconds timeout{4000};
};

class TBnetResolver {
 public:
  explicit TBnetResolver(TBnetResolverOptions options = {});
  ~TBnetResolver();
  TBnetResolver(const TBnetResolver&) = delete;
  TBnetResolver& operator=(const TBnetResolver&) = delete;
  TBnetResolver(TBnetResolver&&) = delete;
  TBnetResolver& operator=(TBnetResolver&&) = delete;

  /// The server queries go to ("127.0.0.1:53"), or empty when none is known.
  [[nodiscard]] std::string dnsServer() const { return serverText_; }
  [[nodiscard]] bool hasDnsServer() const { return !serverText_.empty(); }

  /// Resolves the host's A records and appends (address, realm) for each
  /// answer, duplicates kept. Without a DNS server it writes the log line
  /// instead; a host that does not resolve adds nothing.
  void addRealm(std::string_view realm, std::string_view host);

  /// Resolves the four realms in order, on the calling thread, within one
  /// timeout in all.
  void fill();

  /// Starts `fill` on a thread of its own and returns at once. Without a DNS
  /// server the log lines are written here and no thread is started, so the
  /// log is only ever written from the caller's thread.
  void startFilling();

  /// Waits for a running fill to end by itself (within its timeout).
  void waitUntilFilled();

  /// Ends a running fill early (pending queries are cancelled) and joins it.
  void stop();

  /// The realm of the first entry with this address text, or "Unknown Realm".
  [[nodiscard]] std::string realmOf(std::string_view address) const;

  /// Every (address, realm) pair in insertion order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> entries() const;

 private:
  struct Channel;

  void resolveInto(std::string_view realm, std::string_view host, std::chrono::steady_clock::time_point deadline);
  void fillUntil(std::chrono::steady_clock::time_point deadline);

  TBnetResolverOptions options_;
  std::string serverText_;
  std::unique_ptr<Channel> channel_;
  /// One query at a time on the channel.
  std::mutex channelMutex_;
  mutable std::mutex tableMutex_;
  std::vector<std::pair<std::string, std::string>> table_;
  std::atomic<bool> stopping_{false};
  std::thread filler_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_REALMS_BNET_RESOLVER_H
