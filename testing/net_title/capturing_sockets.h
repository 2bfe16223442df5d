// The socket calls of a network stack, with a record of every datagram sent (socket, bytes and
// destination) for tests that check what leaves a console byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/net_stack.h"

namespace test::net_title {

// Wraps another socket implementation and passes each call on with its arguments and result
// unchanged. Only NetDll_sendto does more: it appends a copy of the datagram to the public list
// before forwarding. A test puts this between the code under test and the real stack, then reads
// the list directly or filters it with SentTo.
class CapturingSockets final : public platform::net::NetSockets {
 public:
  struct Sent {
    uint32_t socket = 0;
    std::vector<uint8_t> bytes;
    platform::net::XSockAddrIn to;
  };
  explicit CapturingSockets(platform::net::NetSockets& inner) : inner_(inner) {}
  // In call order; nothing here empties it, so a test that wants only later sends clears it
  // itself.
  std::vector<Sent> sent;
  // The sends to one address and port.
  std::vector<Sent> SentTo(uint32_t address, uint16_t port) const {
    std::vector<Sent> out;
    for (const auto& s : sent) {
      // Both values are compared as the address structure stores them, with no byte-order
      // conversion, so callers pass them in that same form.
      if (s.to.address == address && s.to.port == port) out.push_back(s);
    }
    return out;
  }

  uint32_t NetDll_socket(uint32_t c, int32_t af, int32_t type, int32_t protocol) override {
    return inner_.NetDll_socket(c, af, type, protocol);
  }
  int32_t NetDll_bind(uint32_t c, uint32_t s, const platform::net::XSockAddrIn* name, int32_t n) override {
    return inner_.NetDll_bind(c, s, name, n);
  }
  int32_t NetDll_setsockopt(uint32_t c, uint32_t s, int32_t level, int32_t option, const void* value,
                            int32_t length) override {
    return inner_.NetDll_setsockopt(c, s, level, option, value, length);
  }
  int32_t NetDll_ioctlsocket(uint32_t c, uint32_t s, uint32_t command, uint32_t* argument) override {
    return inner_.NetDll_ioctlsocket(c, s, command, argument);
  }
  int32_t NetDll_sendto(uint32_t c, uint32_t s, const void* buffer, int32_t length, int32_t flags,
                        const platform::net::XSockAddrIn* to, int32_t to_length) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the caller may reuse its buffer after the call. A zero or
    // negative length is recorded as an empty datagram, since a negative one would otherwise form
    // a reversed range; the inner call still gets the original length.
    Sent out{s, std::vector<uint8_t>(p, p + (length > 0 ? length : 0)), {}};
    // Without a destination the record keeps the default-initialized address.
    if (to != nullptr) out.to = *to;
    // Recorded before the inner call, so a send that the inner sockets refuse is in the list too.
    sent.push_back(std::move(out));
    return inner_.NetDll_sendto(c, s, buffer, length, flags, to, to_length);
  }
  int32_t NetDll_recvfrom(uint32_t c, uint32_t s, void* buffer, int32_t length, int32_t flags,
                          platform::net::XSockAddrIn* from, int32_t* from_length) override {
    return inner_.NetDll_recvfrom(c, s, buffer, length, flags, from, from_length);
  }
  int32_t NetDll_closesocket(uint32_t c, uint32_t s) override { return inner_.NetDll_closesocket(c, s); }
  int32_t NetDll_WSAGetLastError(uint32_t c) override { return inner_.NetDll_WSAGetLastError(c); }

 private:
  // Not owned: the wrapped sockets must outlive this object.
  platform::net::NetSockets& inner_;
};

}  // namespace test::net_title
