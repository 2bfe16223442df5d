// The seam under the network stand-in: datagram and stream sockets of the host (or of a fake
// network in tests). Every call returns at once; failures are negative errno values
// (-EAGAIN when nothing is waiting or nothing more can be taken now).
#pragma once

#include <cstdint>
#include <string>

#include "rex/base/byte_order.h"

namespace platform::net {

// A host endpoint: IPv4 address and port as plain numbers.
struct HostEndpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  friend bool operator==(const HostEndpoint&, const HostEndpoint&) = default;
};
std::string FormatEndpoint(const HostEndpoint& e);
std::string FormatIpv4(uint32_t ip);
// Parses a dotted IPv4 address ("127.0.0.1"); false for anything else.
bool ParseIpv4(std::string_view text, uint32_t* out);

class NetBackend {
 public:
  virtual ~NetBackend() = default;

  // --- datagrams ---
  virtual int OpenDatagram() = 0;  // handle >= 0, or -errno
  virtual int Bind(int handle, HostEndpoint local, bool reuse_address) = 0;
  virtual int SetBroadcast(int handle, bool enabled) = 0;
  // Bytes sent, or -errno.
  virtual int64_t SendTo(int handle, rex::ByteView data, HostEndpoint to) = 0;
  // Takes the next datagram. Returns its full length, which may be larger than the buffer (only
  // the buffer's bytes are kept then), or -errno (-EAGAIN when none is waiting).
  virtual int64_t RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from) = 0;
  virtual int LocalEndpoint(int handle, HostEndpoint* out) = 0;

  // --- streams ---
  virtual int Listen(HostEndpoint local, int backlog) = 0;       // handle, or -errno
  virtual int Accept(int listener, HostEndpoint* peer) = 0;      // handle, -EAGAIN, or -errno
  virtual int Connect(HostEndpoint remote) = 0;                  // handle (connecting), or -errno
  virtual int ConnectResult(int handle) = 0;                     // 0 connected, -EINPROGRESS, -errno
  virtual int64_t Send(int handle, rex::ByteView data) = 0;      // bytes taken (maybe fewer), -errno
  virtual int64_t Recv(int handle, rex::MutableByteView buffer) = 0;  // bytes, 0 at the end, -errno

  virtual void Close(int handle) = 0;

  // The address other hosts reach this one at when the stack binds to the any-address.
  virtual uint32_t PrimaryAddress() = 0;
};

// The host's sockets: non-blocking, close-on-exec, no threads.
class LinuxNetBackend final : public NetBackend {
 public:
  int OpenDatagram() override;
  int Bind(int handle, HostEndpoint local, bool reuse_address) override;
  int SetBroadcast(int handle, bool enabled) override;
  int64_t SendTo(int handle, rex::ByteView data, HostEndpoint to) override;
  int64_t RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from) override;
  int LocalEndpoint(int handle, HostEndpoint* out) override;
  int Listen(HostEndpoint local, int backlog) override;
  int Accept(int listener, HostEndpoint* peer) override;
  int Connect(HostEndpoint remote) override;
  int ConnectResult(int handle) override;
  int64_t Send(int handle, rex::ByteView data) override;
  int64_t Recv(int handle, rex::MutableByteView buffer) override;
  void Close(int handle) override;
  uint32_t PrimaryAddress() override;
};

}  // namespace platform::net
