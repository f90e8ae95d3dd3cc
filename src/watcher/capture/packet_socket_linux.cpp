#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "watcher/capture/packet_socket.h"

namespace tessa::watch {

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

TPacketSocket::~TPacketSocket() { close(); }

TPacketSocket::TPacketSocket(TPacketSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), loopback_(other.loopback_) {}

TPacketSocket& TPacketSocket::operator=(TPacketSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    loopback_ = other.loopback_;
  }
  return *this;
}

void TPacketSocket::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TPacketSocket::open(const std::string& interfaceName, std::string& error) {
  close();
  const unsigned index = if_nametoindex(interfaceName.c_str());
  if (index == 0) {
    error = systemError("No interface " + interfaceName);
    return false;
  }
  // Every protocol, not only IPv4: a socket bound to one protocol is not
  // shown what the machine sends.
  const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
  if (fd < 0) {
    error = systemError("Cannot open a packet socket");
    return false;
  }
  sockaddr_ll bound{};
  bound.sll_family = AF_PACKET;
  bound.sll_protocol = htons(ETH_P_ALL);
  bound.sll_ifindex = static_cast<int>(index);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    error = systemError("Cannot bind a packet socket to " + interfaceName);
    ::close(fd);
    return false;
  }
  ifreq request{};
  if (interfaceName.size() < sizeof request.ifr_name) {
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    loopback_ = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
  }
  fd_ = fd;
  return true;
}

TPacketSocket::TWait TPacketSocket::wait(int timeoutMs, std::string& error) {
  pollfd waiting{fd_, POLLIN, 0};
  const int ready = poll(&waiting, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) {
      return TWait::Timeout;
    }
    error = systemError("Waiting for packets failed");
    return TWait::Failed;
  }
  if (ready > 0 && (waiting.revents & (POLLERR | POLLNVAL)) != 0) {
    error = "The packet socket failed";
    return TWait::Failed;
  }
  return ready > 0 ? TWait::Ready : TWait::Timeout;
}

TPacketSocket::TReceive TPacketSocket::receive(std::span<std::uint8_t> buffer, TReceived& received,
                                               std::string& error) {
  sockaddr_ll from{};
  socklen_t fromLength = sizeof from;
  const ssize_t length = recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      return TReceive::Nothing;
    }
    error = systemError("Reading a packet failed");
    return TReceive::Failed;
  }
  received.length = static_cast<std::size_t>(length);
  received.captured = std::min(received.length, buffer.size());
  received.ipv4 = from.sll_protocol == htons(ETH_P_IP) && !(loopback_ && from.sll_pkttype == PACKET_OUTGOING);
  return TReceive::Datagram;
}

}  // namespace tessa::watch
