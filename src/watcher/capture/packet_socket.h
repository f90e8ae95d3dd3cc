// A socket that receives the IPv4 datagrams crossing one interface, both
// directions, without the link header (the platform's own part of the raw
// socket source).
#ifndef TESSA_WATCHER_CAPTURE_PACKET_SOCKET_H
#define TESSA_WATCHER_CAPTURE_PACKET_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tessa::watch {

class TPacketSocket {
 public:
  TPacketSocket() = default;
  ~TPacketSocket();
  TPacketSocket(TPacketSocket&& other) noexcept;
  TPacketSocket& operator=(TPacketSocket&& other) noexcept;
  TPacketSocket(const TPacketSocket&) = delete;
  TPacketSocket& operator=(const TPacketSocket&) = delete;

  /// Opens the socket on the named interface; false with `error` set when
  /// it cannot (no right to capture, no such interface).
  bool open(const std::string& interfaceName, std::string& error);
  [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }

  enum class TWait { Ready, Timeout, Failed };
  /// Waits at most `timeoutMs` for a datagram.
  TWait wait(int timeoutMs, std::string& error);

  struct TReceived {
    /// Bytes placed in the buffer (at most its size).
    std::size_t captured = 0;
    /// The datagram's whole length (more than `captured` when it was cut).
    std::size_t length = 0;
    bool ipv4 = false;
  };
  enum class TReceive { Datagram, Nothing, Failed };
  /// Takes one waiting datagram without blocking.
  TReceive receive(std::span<std::uint8_t> buffer, TReceived& received, std::string& error);

 private:
  void close() noexcept;
  int fd_ = -1;
  // On the loopback device every datagram passes twice: as sent and as
  // received. Only the received copy is kept.
  bool loopback_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_PACKET_SOCKET_H
