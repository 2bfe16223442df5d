// A recording stand-in for the peer networking library, for unit tests of the session core:
// connections are table entries with a state, sends and answers are recorded with their bytes,
// and events are handed out from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/net/peer_link.h"

namespace test::net_title {

// Methods look only at the connection handle, so endpoint arguments are ignored and all pumps
// share one event queue. No call here queues an event or completes a connection by itself: the
// test moves a state through `states` and supplies events through Queue.
class RecordingPeers final : public platform::net::PeerNetwork {
 public:
  struct Send {
    uint32_t connection = 0;
    uint32_t target = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
  };
  struct Open {
    platform::net::PeerAddress address;
    std::vector<uint8_t> payload;
    uint32_t context_a = 0;
  };
  struct Answer {
    uint32_t connection = 0;  // of the request answered
    bool accepted = false;
    std::vector<uint8_t> bytes;
    uint32_t context_a = 0;
  };

  std::vector<Send> sends;
  std::vector<Open> opens;
  std::vector<Answer> answers;
  std::vector<uint32_t> disconnects;
  std::vector<uint32_t> closes;
  // OpenPeerConnection and AcceptPeerRequest add entries and ClosePeerObject removes them; a test
  // may also write a state directly to move a connection on.
  std::map<uint32_t, uint32_t> states;  // connection -> state
  uint32_t accepting = 0;
  int32_t pump_result = 1;  // what PumpPeerObject gives once the scripted events are out
  // A negative value makes OpenPeerConnection fail with it; any other value is not passed on, and
  // the call returns 0.
  int32_t open_result = 0;
  int32_t accept_result = 0;
  // Returned after the send is recorded, so a send that reports failure still appears in `sends`.
  int32_t send_result = 0;

  // An event handed out by the next PumpPeerObject, owned here until released.
  platform::net::PeerEvent& Queue(uint32_t kind, std::vector<uint8_t> payload = {}) {
    // The holder lives on the heap so that the event's address and its payload pointer stay good
    // while ownership moves from `queue_` to `out_`.
    auto holder = std::make_unique<Holder>();
    holder->payload = std::move(payload);
    holder->event.kind = kind;
    // Taken only after the payload has moved into the holder, so it points at the bytes the holder
    // owns. An empty payload gives null and size 0.
    holder->event.payload = holder->payload.empty() ? nullptr : holder->payload.data();
    holder->event.payload_size = static_cast<uint32_t>(holder->payload.size());
    queue_.push_back(std::move(holder));
    // The caller can fill in further fields, such as `connection`, before the pump; the reference
    // dies when the event is released.
    return queue_.back()->event;
  }
  size_t Released() const { return released_; }
  // Counts events pumped but not yet released; events still waiting in the queue are not included.
  size_t Outstanding() const { return out_.size(); }

  int32_t CreatePeerEndpoint(const platform::net::PeerEndpointParams*, uint32_t, uint32_t* endpoint) override {
    *endpoint = 0x77;
    return 0;
  }
  int32_t SetPeerEndpointAccepting(uint32_t, uint32_t accept) override {
    accepting = accept;
    return 0;
  }
  int32_t OpenPeerConnection(uint32_t, const platform::net::PeerAddress* address, const void* payload, uint32_t size,
                             const platform::net::ChannelLayout*, uint32_t context_a, uint32_t,
                             uint32_t* connection) override {
    // A failed open leaves no record, uses up no handle and does not write `*connection`.
    if (open_result < 0) return open_result;
    const auto* p = static_cast<const uint8_t*>(payload);
    opens.push_back({*address, std::vector<uint8_t>(p, p + size), context_a});
    // Handles count up from 0x100, so the first open gets 0x100 and the second 0x101, apart from
    // the endpoint's 0x77.
    const uint32_t handle = next_++;
    states[handle] = platform::net::kPeerStatePending;
    if (connection != nullptr) *connection = handle;
    return 0;
  }
  int32_t AcceptPeerRequest(platform::net::PeerEvent* event, const void* payload, uint32_t size,
                            const platform::net::ChannelLayout*, uint32_t context_a, uint32_t,
                            uint32_t* connection) override {
    if (accept_result < 0) return accept_result;
    const auto* p = static_cast<const uint8_t*>(payload);
    answers.push_back({event->connection, true, std::vector<uint8_t>(p, p + size), context_a});
    // The accepted connection keeps the handle carried by the request event; none is drawn from
    // `next_`.
    states[event->connection] = platform::net::kPeerStateConnected;
    if (connection != nullptr) *connection = event->connection;
    return 0;
  }
  // Recorded in `answers` with `accepted` false, not in `sends`, and the connection's state stays
  // as it was.
  int32_t SendToPeer(platform::net::PeerEvent* event, const void* data, uint32_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    answers.push_back({event->connection, false, std::vector<uint8_t>(p, p + size), 0});
    return 0;
  }
  int32_t DisconnectPeerConnection(uint32_t connection) override {
    disconnects.push_back(connection);
    // The entry remains, so state queries report disconnecting until ClosePeerObject erases it.
    states[connection] = platform::net::kPeerStateDisconnecting;
    return 0;
  }
  int32_t SendPeerData(uint32_t connection, uint32_t target, const platform::net::PeerBuffer* buffers, uint32_t count,
                       uint32_t, uint32_t, uint32_t flags) override {
    Send s{connection, target, flags, {}};
    // Joins the buffers in order into one record: buffers of 4 and 10 bytes become a single Send
    // with 14 bytes.
    for (uint32_t i = 0; i < count; ++i) {
      const auto* p = static_cast<const uint8_t*>(buffers[i].data);
      s.bytes.insert(s.bytes.end(), p, p + buffers[i].length);
    }
    sends.push_back(std::move(s));
    return send_result;
  }
  int32_t GetPeerConnectionState(uint32_t connection, uint32_t* state) override {
    auto it = states.find(connection);
    // An unknown or closed handle returns the error and leaves `*state` unwritten.
    if (it == states.end()) return platform::net::kPeerErrorNotConnected;
    *state = it->second;
    return 0;
  }
  int32_t PumpPeerObject(uint32_t, uint32_t, platform::net::PeerEvent** event) override {
    if (queue_.empty()) {
      *event = nullptr;
      return pump_result;
    }
    // The oldest event moves to `out_`, which keeps it alive until ReleasePeerEvent is given the
    // same pointer.
    out_.push_back(std::move(queue_.front()));
    queue_.pop_front();
    *event = &out_.back()->event;
    return 0;
  }
  int32_t ReleasePeerEvent(platform::net::PeerEvent* event) override {
    for (auto it = out_.begin(); it != out_.end(); ++it) {
      // Matched by address, so events can be released in any order. Erasing frees the payload too,
      // and a pointer not in `out_` returns the error without being counted.
      if (&(*it)->event == event) {
        out_.erase(it);
        ++released_;
        return 0;
      }
    }
    return platform::net::kPeerErrorInvalidArgument;
  }
  int32_t ClosePeerObject(uint32_t handle) override {
    closes.push_back(handle);
    states.erase(handle);
    return 0;
  }

 private:
  struct Holder {
    platform::net::PeerEvent event;
    std::vector<uint8_t> payload;
  };
  std::deque<std::unique_ptr<Holder>> queue_;
  std::vector<std::unique_ptr<Holder>> out_;
  size_t released_ = 0;
  uint32_t next_ = 0x100;
};

}  // namespace test::net_title
