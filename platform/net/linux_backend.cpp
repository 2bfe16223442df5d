/*
 * Implements the network backend on Linux IPv4 sockets, UDP for datagrams and TCP for links.
 * Sockets are non-blocking, and a failure comes back as a negative errno value, so handles, byte
 * counts and errors share one return value. Endpoints keep address and port in host order and are
 * swapped only around the system calls. Connect may return while the attempt is still under way,
 * so ConnectResult is asked for the outcome before data is sent.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "platform/net/net_backend.h"

namespace platform::net {
namespace {

sockaddr_in ToSockaddr(HostEndpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  sa.sin_addr.s_addr = htonl(e.ip);
  return sa;
}

HostEndpoint FromSockaddr(const sockaddr_in& sa) { return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

// Must come straight after the failed call, before close or another call can change errno. The
// -EIO keeps the result negative even when errno is not set.
int Fail() { return errno > 0 ? -errno : -EIO; }

}  // namespace

std::string FormatIpv4(uint32_t ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

std::string FormatEndpoint(const HostEndpoint& e) { return fmt::format("{}:{}", FormatIpv4(e.ip), e.port); }

bool ParseIpv4(std::string_view text, uint32_t* out) {
  uint32_t value = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return false;
    unsigned part = 0;
    auto [next, ec] = std::from_chars(p, end, part);
    // The digit limit is separate from the range: 007 is read in decimal as 7, while 0007 is
    // refused although its value would fit.
    if (ec != std::errc() || part > 255 || next - p > 3) return false;
    p = next;
    value = (value << 8) | part;
  }
  if (p != end) return false;
  *out = value;
  return true;
}

int LinuxNetBackend::OpenDatagram() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? Fail() : fd;
}

int LinuxNetBackend::Bind(int handle, HostEndpoint local, bool reuse_address) {
  if (reuse_address) {
    int one = 1;
    if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return Fail();
  }
  sockaddr_in sa = ToSockaddr(local);
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail();
}

int LinuxNetBackend::SetBroadcast(int handle, bool enabled) {
  int value = enabled ? 1 : 0;
  return ::setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? 0 : Fail();
}

int64_t LinuxNetBackend::SendTo(int handle, rex::ByteView data, HostEndpoint to) {
  sockaddr_in sa = ToSockaddr(to);
  ssize_t n = ::sendto(handle, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return n < 0 ? Fail() : n;
}

// The result can be larger than the buffer: a 300-byte datagram read into 100 bytes returns 300,
// with the first 100 stored and the rest dropped. Callers must compare it with the buffer's size
// before using that many bytes. A result of 0 is an empty datagram.
int64_t LinuxNetBackend::RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from) {
  sockaddr_in sa{};
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &sa;
  msg.msg_namelen = sizeof sa;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // MSG_TRUNC makes the call report the datagram's whole length.
  ssize_t n = ::recvmsg(handle, &msg, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) return Fail();
  if (from != nullptr) *from = FromSockaddr(sa);
  return n;
}

int LinuxNetBackend::LocalEndpoint(int handle, HostEndpoint* out) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail();
  *out = FromSockaddr(sa);
  return 0;
}

int LinuxNetBackend::Listen(HostEndpoint local, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail();
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = ToSockaddr(local);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
    int e = Fail();
    ::close(fd);
    return e;
  }
  return fd;
}

int LinuxNetBackend::Accept(int listener, HostEndpoint* peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is asked
  // for again here.
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return Fail();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (peer != nullptr) *peer = FromSockaddr(sa);
  return fd;
}

int LinuxNetBackend::Connect(HostEndpoint remote) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in sa = ToSockaddr(remote);
  // EINPROGRESS is the usual answer of a non-blocking connect, so the handle is still returned.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
    int e = Fail();
    ::close(fd);
    return e;
  }
  return fd;
}

int LinuxNetBackend::ConnectResult(int handle) {
  pollfd p{handle, POLLOUT, 0};
  int r = ::poll(&p, 1, 0);
  if (r < 0) return Fail();
  if (r == 0) return -EINPROGRESS;
  int error = 0;
  socklen_t len = sizeof error;
  // poll also reports a failed attempt, so the outcome is read from SO_ERROR. Reading clears it,
  // so the caller must act on the first result.
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return Fail();
  return error == 0 ? 0 : -error;
}

int64_t LinuxNetBackend::Send(int handle, rex::ByteView data) {
  // Without MSG_NOSIGNAL, writing to a closed connection could raise SIGPIPE, which ends the
  // process by default. The call may take fewer bytes than given, and the caller has to send the
  // rest.
  ssize_t n = ::send(handle, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n < 0 ? Fail() : n;
}

// With a buffer that has room, 0 means the peer has closed its sending side, while no data yet
// gives -EAGAIN.
int64_t LinuxNetBackend::Recv(int handle, rex::MutableByteView buffer) {
  ssize_t n = ::recv(handle, buffer.data(), buffer.size(), MSG_DONTWAIT);
  return n < 0 ? Fail() : n;
}

void LinuxNetBackend::Close(int handle) {
  if (handle >= 0) ::close(handle);
}

// Takes the first IPv4 address, in the system's list order, of an interface that is up and not
// loopback. The loopback address is the answer when there is none or the list cannot be read.
uint32_t LinuxNetBackend::PrimaryAddress() {
  ifaddrs* list = nullptr;
  uint32_t found = 0x7F000001u;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    found = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    break;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace platform::net
