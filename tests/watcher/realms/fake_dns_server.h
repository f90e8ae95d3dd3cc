// A tiny DNS server on 127.0.0.1 for the resolver tests: a UDP socket on a
// kernel-chosen port, served by a thread of its own. It answers A queries
// for the names in its table (every address in the order given) and
// NXDOMAIN for any other name; told to stay silent, it answers nothing;
// told to garble, it claims answers it cuts off half-way.
// Nothing leaves the machine.
#ifndef TESSA_TESTS_WATCHER_REALMS_FAKE_DNS_SERVER_H
#define TESSA_TESTS_WATCHER_REALMS_FAKE_DNS_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessa::watch::test {

class FakeDnsServer {
 public:
  using Table = std::map<std::string, std::vector<std::string>>;
  enum class Mode { Answer, Silent, Garble };

  explicit FakeDnsServer(Table table, Mode mode = Mode::Answer) : table_(std::move(table)), mode_(mode) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) {
      throw std::runtime_error("no UDP socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot bind on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDnsServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  /// The setting that points a resolver here.
  [[nodiscard]] std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  /// The names asked so far, in order.
  [[nodiscard]] std::vector<std::string> asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  void serve() {
    std::array<std::uint8_t, 512> query{};
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) {
        continue;
      }
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got =
          ::recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 12) {
        continue;
      }
      std::vector<std::uint8_t> answer = answerTo(query.data(), static_cast<std::size_t>(got));
      if (mode_ == Mode::Garble && answer.size() > 20) {
        answer.resize(answer.size() - 9);  // the last record ends inside its header
      }
      if (!answer.empty() && mode_ != Mode::Silent) {
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  }

  // Reads the one question, records its name and builds the reply.
  std::vector<std::uint8_t> answerTo(const std::uint8_t* q, std::size_t size) {
    std::size_t at = 12;
    std::string name;
    while (at < size && q[at] != 0) {
      const std::size_t label = q[at];
      if (label > 63 || at + 1 + label > size) {
        return {};
      }
      if (!name.empty()) {
        name += '.';
      }
      for (std::size_t i = 0; i < label; ++i) {
        name += static_cast<char>(std::tolower(q[at + 1 + i]));
      }
      at += 1 + label;
    }
    if (at + 5 > size) {
      return {};
    }
    const std::size_t questionEnd = at + 5;
    const unsigned type = (unsigned{q[at + 1]} << 8) | q[at + 2];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_.push_back(name);
    }
    const auto found = table_.find(name);
    std::vector<std::uint8_t> reply(q, q + questionEnd);
    reply[2] = 0x81;                                                            // response, recursion desired
    reply[3] = static_cast<std::uint8_t>(found == table_.end() ? 0x83 : 0x80);  // NXDOMAIN or no error
    reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
    if (found == table_.end() || type != 1) {
      return reply;
    }
    std::uint16_t count = 0;
    for (const std::string& text : found->second) {
      in_addr address{};
      if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
        continue;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
      // name pointer to the question, type A, class IN, TTL 60, 4 bytes
      const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
      reply.insert(reply.end(), std::begin(record), std::end(record));
      reply.insert(reply.end(), bytes, bytes + 4);
      ++count;
    }
    reply[6] = static_cast<std::uint8_t>(count >> 8);
    reply[7] = static_cast<std::uint8_t>(count & 0xFF);
    return reply;
  }

  Table table_;
  Mode mode_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_REALMS_FAKE_DNS_SERVER_H
