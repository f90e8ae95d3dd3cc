#include "watcher/realms/bnet_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/log.h"

namespace tessa::watch {
namespace {

// c-ares wants its global set-up done once per process before any channel.
void initAresOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// c-ares falls back to 127.0.0.1 when the configuration names no server. That
// is no configured server, and on a machine with a local forwarder it would
// reach further than the user chose, so the file itself must name one.
bool namesAServer(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::size_t lines = 0;
  constexpr std::size_t kMaxLines = 4096;  // a resolver configuration is short
  while (lines++ < kMaxLines && std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    std::string value;
    if (words >> keyword >> value && keyword == "nameserver") {
      return true;
    }
  }
  return false;
}

std::string serverToText(const ares_addr_port_node& node) {
  char buffer[INET6_ADDRSTRLEN] = {};
  const bool v6 = node.family == AF_INET6;
  const void* address = v6 ? static_cast<const void*>(&node.addr.addr6) : static_cast<const void*>(&node.addr.addr4);
  if (inet_ntop(node.family, address, buffer, sizeof buffer) == nullptr) {
    return {};
  }
  const int port = node.udp_port != 0 ? node.udp_port : 53;
  std::string text = v6 ? "[" + std::string(buffer) + "]" : std::string(buffer);
  return text + ":" + std::to_string(port);
}

struct QueryResult {
  bool done = false;
  std::vector<std::string> addresses;
};

void onAnswer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto& result = *static_cast<QueryResult*>(arg);
  result.done = true;
  if (status != ARES_SUCCESS || abuf == nullptr) {
    return;
  }
  // More A records than this for one Battle.net host is not an answer worth
  // keeping; the cap bounds what a hostile server can make us store.
  constexpr int kMaxAnswers = 64;
  std::array<ares_addrttl, kMaxAnswers> records{};
  int count = kMaxAnswers;
  if (ares_parse_a_reply(abuf, alen, nullptr, records.data(), &count) != ARES_SUCCESS) {
    return;
  }
  count = std::clamp(count, 0, kMaxAnswers);
  for (int i = 0; i < count; ++i) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &records[static_cast<std::size_t>(i)].ipaddr, text, sizeof text) != nullptr) {
      result.addresses.emplace_back(text);
    }
  }
}

}  // namespace

struct TBnetResolver::Channel {
  ares_channel handle = nullptr;
  ~Channel() {
    if (handle != nullptr) {
      ares_destroy(handle);
    }
  }
};

TBnetResolver::TBnetResolver(TBnetResolverOptions options) : options_(std::move(options)) {
  initAresOnce();
  if (options_.server.empty() && !namesAServer(options_.resolvConf)) {
    return;
  }
  auto channel = std::make_unique<Channel>();
  ares_options init{};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_RESOLVCONF;
  // Each try may take a share of the whole; the fill's deadline still caps it.
  const auto total = std::max<std::chrono::milliseconds::rep>(options_.timeout.count(), 1);
  init.timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(total / 2, 1, 2000));
  init.tries = 2;
  std::string confPath = options_.resolvConf;
  init.resolvconf_path = confPath.data();
  if (ares_init_options(&channel->handle, &init, mask) != ARES_SUCCESS) {
    channel->handle = nullptr;
    return;
  }
  if (!options_.server.empty() &&
      ares_set_servers_ports_csv(channel->handle, options_.server.c_str()) != ARES_SUCCESS) {
    return;
  }
  // Only the first configured server is asked.
  ares_addr_port_node* servers = nullptr;
  if (ares_get_servers_ports(channel->handle, &servers) != ARES_SUCCESS || servers == nullptr) {
    return;
  }
  ares_addr_port_node first = *servers;
  first.next = nullptr;
  ares_free_data(servers);
  std::string text = serverToText(first);
  if (text.empty() || ares_set_servers_ports(channel->handle, &first) != ARES_SUCCESS) {
    return;
  }
  serverText_ = std::move(text);
  channel_ = std::move(channel);
}

TBnetResolver::~TBnetResolver() { stop(); }

void TBnetResolver::addRealm(std::string_view realm, std::string_view host) {
  if (!hasDnsServer()) {
    linked_log(kNoDnsServerLine);
    return;
  }
  resolveInto(realm, host, std::chrono::steady_clock::now() + options_.timeout);
}

void TBnetResolver::fill() { fillUntil(std::chrono::steady_clock::now() + options_.timeout); }

void TBnetResolver::fillUntil(std::chrono::steady_clock::time_point deadline) {
  for (const TRealmHost& entry : kBnetRealms) {
    if (!hasDnsServer()) {
      linked_log(kNoDnsServerLine);
      continue;
    }
    resolveInto(entry.realm, entry.host, deadline);
  }
}

void TBnetResolver::startFilling() {
  stop();
  if (!hasDnsServer()) {
    fill();  // only the log lines; nothing to wait for
    return;
  }
  stopping_ = false;
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  filler_ = std::thread([this, deadline] { fillUntil(deadline); });
}

void TBnetResolver::waitUntilFilled() {
  if (filler_.joinable()) {
    filler_.join();
  }
}

void TBnetResolver::stop() {
  stopping_ = true;
  if (filler_.joinable()) {
    filler_.join();
  }
  stopping_ = false;
}

void TBnetResolver::resolveInto(std::string_view realm, std::string_view host,
                                std::chrono::steady_clock::time_point deadline) {
  QueryResult result;
  {
    std::lock_guard<std::mutex> lock(channelMutex_);
    ares_channel channel = channel_->handle;
    const std::string name(host);
    ares_query(channel, name.c_str(), ns_c_in, ns_t_a, onAnswer, &result);
    while (!result.done) {
      const auto now = std::chrono::steady_clock::now();
      if (stopping_ || now >= deadline) {
        ares_cancel(channel);  // calls onAnswer with ARES_ECANCELLED
        break;
      }
      std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
      const int bits = ares_getsock(channel, sockets.data(), ARES_GETSOCK_MAXNUM);
      std::array<pollfd, ARES_GETSOCK_MAXNUM> fds{};
      nfds_t used = 0;
      for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const bool readable = ARES_GETSOCK_READABLE(bits, i) != 0;
        const bool writable = ARES_GETSOCK_WRITABLE(bits, i) != 0;
        if (!readable && !writable) {
          continue;
        }
        pollfd& fd = fds[used++];
        fd.fd = sockets[static_cast<std::size_t>(i)];
        fd.events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
      }
      // Wake at least every 50 ms so a stop request is seen promptly.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      wait = std::clamp<decltype(wait)>(wait, 0, 50);
      timeval cap{0, static_cast<decltype(timeval::tv_usec)>(wait * 1000)};
      timeval next{};
      if (const timeval* t = ares_timeout(channel, &cap, &next); t != nullptr) {
        wait = std::min<decltype(wait)>(wait, t->tv_sec * 1000 + t->tv_usec / 1000);
      }
      const int ready = poll(fds.data(), used, static_cast<int>(wait));
      if (ready <= 0) {
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts and retries
        continue;
      }
      for (nfds_t i = 0; i < used; ++i) {
        const short got = fds[i].revents;
        const bool in = (got & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool out = (got & POLLOUT) != 0;
        if (in || out) {
          ares_process_fd(channel, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
        }
      }
    }
  }
  if (result.addresses.empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(tableMutex_);
  for (std::string& address : result.addresses) {
    table_.emplace_back(std::move(address), std::string(realm));
  }
}

std::string TBnetResolver::realmOf(std::string_view address) const {
  std::lock_guard<std::mutex> lock(tableMutex_);
  const auto found =
      std::find_if(table_.begin(), table_.end(), [address](const auto& entry) { return entry.first == address; });
  return found != table_.end() ? found->second : std::string(kUnknownRealm);
}

std::vector<std::pair<std::string, std::string>> TBnetResolver::entries() const {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return table_;
}

}  // namespace tessa::watch
