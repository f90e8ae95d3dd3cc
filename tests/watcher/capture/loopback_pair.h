// Two TCP sockets on 127.0.0.1 talking to each other, for the live capture
// tests. Ports are chosen by the kernel, so that other traffic on the
// loopback device is told apart by them; nothing leaves the machine.
#ifndef TESSA_TESTS_WATCHER_CAPTURE_LOOPBACK_PAIR_H
#define TESSA_TESTS_WATCHER_CAPTURE_LOOPBACK_PAIR_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tessa::watch::test {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

inline std::uint16_t portOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A connected pair of TCP sockets on 127.0.0.1 with kernel-chosen ports.
struct LoopbackPair {
  Fd listener{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  Fd client{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::unique_ptr<Fd> server;
  std::uint16_t serverPort = 0;
  std::uint16_t clientPort = 0;

  bool open() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 1) != 0) {
      return false;
    }
    serverPort = portOf(listener.get());
    address.sin_port = htons(serverPort);
    if (connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    server = std::make_unique<Fd>(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    clientPort = portOf(client.get());
    return server->get() >= 0;
  }
};

inline bool sendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

inline std::string receiveSome(int fd, std::size_t want) {
  std::string got;
  char buffer[256];
  while (got.size() < want) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_CAPTURE_LOOPBACK_PAIR_H
