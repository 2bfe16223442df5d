// Datagram keys for tests that exchange voice-and-data datagrams without a peer link between
// the two stacks (in one process or two): both sides derive the same pair of keys from the two
// network addresses, so each can set its own half without talking to the other. Also the
// frame a connecting side sends before its request, for tests that speak the link's frames
// themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/datagram_mac.h"
#include "platform/net/net_stack.h"
#include "platform/net/net_types.h"

namespace test::net {

// The keys `self` uses with `peer`: its send key is the peer's receive key and back.
platform::net::DatagramKeys TestDatagramKeys(const platform::net::XnAddr& self, const platform::net::XnAddr& peer);

// Sets in `stack` the test keys for its datagrams with `peer` in session `kid`.
void SetTestDatagramKeys(platform::net::NetStack& stack, const platform::net::XnAddr& peer,
                         const platform::net::XnKid& kid);

// Both halves, for two stacks of one process.
void PairTestDatagramKeys(platform::net::NetStack& a, platform::net::NetStack& b, const platform::net::XnKid& kid);

// A whole keys frame (header included) of a connecting side that claims `own` in session
// `kid`, with a fresh public key.
std::vector<uint8_t> ConnectingKeysFrame(const platform::net::XnAddr& own, const platform::net::XnKid& kid);

}  // namespace test::net
