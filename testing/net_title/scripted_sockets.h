// A scripted stand-in for the platform's socket calls: datagrams to hand out, failures to
// inject, and a record of what was sent. It behaves as the network stand-in does where the
// title relies on it: a datagram larger than the caller's buffer is dropped, never reported,
// and an empty inbox reads as would-block (10035).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "platform/net/net_stack.h"

namespace test::net_title {

class ScriptedSockets final : public platform::net::NetSockets {
 public:
  struct Sent {
    uint32_t socket = 0;
    std::vector<uint8_t> bytes;
    platform::net::XSockAddrIn to;
  };

  // Datagrams waiting, with the address they come from.
  struct Incoming {
    std::vector<uint8_t> bytes;
    platform::net::XSockAddrIn from;
  };
  std::deque<Incoming> inbox;
  std::vector<Sent> sent;

  // Failures: the code the call reports through NetDll_WSAGetLastError (0: the call works).
  int32_t fail_socket = 0;
  int32_t fail_bind = 0;
  int32_t fail_setsockopt = 0;
  int32_t fail_ioctl = 0;
  int32_t fail_send = 0;
  int32_t fail_close = 0;
  // What an empty inbox reports.
  int32_t receive_error = platform::net::kWsaEWouldBlock;
  // When set, a send writes this many bytes instead of all.
  int32_t short_send = -1;

  std::set<uint32_t> open;  // sockets not closed yet
  std::vector<platform::net::XSockAddrIn> bound;
  int sockets_made = 0;

  void Deliver(const std::vector<uint8_t>& bytes, uint16_t port = 1002, uint32_t from_ip = 0xC0A80002) {
    platform::net::XSockAddrIn from;
    from.family = platform::net::kAfInet;
    from.port = port;
    from.address = from_ip;
    inbox.push_back({bytes, from});
  }

  uint32_t NetDll_socket(uint32_t, int32_t, int32_t, int32_t) override {
    if (fail_socket) {
      Fail(fail_socket);
      return platform::net::kInvalidSocket;
    }
    const uint32_t s = 0x100 + static_cast<uint32_t>(sockets_made++);
    open.insert(s);
    return s;
  }
  int32_t NetDll_bind(uint32_t, uint32_t, const platform::net::XSockAddrIn* name, int32_t) override {
    if (fail_bind) return Fail(fail_bind);
    if (name != nullptr) bound.push_back(*name);
    return 0;
  }
  int32_t NetDll_setsockopt(uint32_t, uint32_t, int32_t, int32_t, const void*, int32_t) override {
    return fail_setsockopt ? Fail(fail_setsockopt) : 0;
  }
  int32_t NetDll_ioctlsocket(uint32_t, uint32_t, uint32_t, uint32_t*) override {
    return fail_ioctl ? Fail(fail_ioctl) : 0;
  }
  int32_t NetDll_sendto(uint32_t, uint32_t s, const void* buffer, int32_t length, int32_t,
                        const platform::net::XSockAddrIn* to, int32_t) override {
    if (fail_send) return Fail(fail_send);
    const auto* p = static_cast<const uint8_t*>(buffer);
    Sent out;
    out.socket = s;
    out.bytes.assign(p, p + length);
    if (to != nullptr) out.to = *to;
    sent.push_back(out);
    return short_send >= 0 ? short_send : length;
  }
  int32_t NetDll_recvfrom(uint32_t, uint32_t, void* buffer, int32_t length, int32_t,
                          platform::net::XSockAddrIn* from, int32_t* from_length) override {
    while (!inbox.empty()) {
      Incoming in = std::move(inbox.front());
      inbox.pop_front();
      if (in.bytes.size() > static_cast<size_t>(length)) continue;  // too large: dropped
      if (!in.bytes.empty()) std::memcpy(buffer, in.bytes.data(), in.bytes.size());
      if (from != nullptr) *from = in.from;
      if (from_length != nullptr) *from_length = sizeof(platform::net::XSockAddrIn);
      return static_cast<int32_t>(in.bytes.size());
    }
    return Fail(receive_error);
  }
  int32_t NetDll_closesocket(uint32_t, uint32_t s) override {
    open.erase(s);
    return fail_close ? Fail(fail_close) : 0;
  }
  int32_t NetDll_WSAGetLastError(uint32_t) override { return last_error_; }

 private:
  int32_t Fail(int32_t code) {
    last_error_ = code;
    return -1;
  }
  int32_t last_error_ = 0;
};

}  // namespace test::net_title
