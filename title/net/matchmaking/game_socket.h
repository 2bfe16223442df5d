// The game datagram's reader (see game_socket.cpp for the layout).
#pragma once

#include <cstdint>

#include "rex/base/byte_order.h"

namespace title::net {

struct GameDatagram {
  uint16_t gameLength = 0;  // G
  uint8_t slot = 0;         // the sender's slot, when there is game data
  rex::ByteView block;      // G - 2 bytes, empty without game data
  rex::ByteView voice;      // the rest
};

// False for a datagram shorter than 2 bytes, with G = 1, with G beyond its bytes, or with a
// block over 448 bytes. The views point into `datagram`.
bool ParseGameDatagram(rex::ByteView datagram, GameDatagram* out);

}  // namespace title::net
