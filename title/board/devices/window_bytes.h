// Byte helpers of the device windows: values of 1, 2 or 4 bytes at an offset of a storage view,
// little-endian (i960 order) or big-endian. Bytes that run past the view read as 0 and are
// not written, so an access at the end of a storage continues only as far as it exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"

namespace title::board {

inline uint32_t LoadLeClamped(rex::ByteView v, size_t o, unsigned bytes) {
  if (v.Has(o, bytes)) {
    return bytes == 4 ? rex::LoadLe32(v.data() + o) : bytes == 2 ? rex::LoadLe16(v.data() + o) : rex::Load8(v.data() + o);
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= uint32_t{v.U8(o + i)} << (8 * i);
  return value;
}

inline void StoreLeClamped(rex::MutableByteView v, size_t o, unsigned bytes, uint32_t value) {
  if (v.Has(o, bytes)) {
    if (bytes == 4) {
      rex::StoreLe32(v.data() + o, value);
    } else if (bytes == 2) {
      rex::StoreLe16(v.data() + o, static_cast<uint16_t>(value));
    } else {
      rex::Store8(v.data() + o, static_cast<uint8_t>(value));
    }
    return;
  }
  for (unsigned i = 0; i < bytes; ++i) v.SetU8(o + i, static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t LoadBeClamped(rex::ByteView v, size_t o, unsigned bytes) {
  if (v.Has(o, bytes)) {
    return bytes == 4 ? rex::LoadBe32(v.data() + o) : bytes == 2 ? rex::LoadBe16(v.data() + o) : rex::Load8(v.data() + o);
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = (value << 8) | v.U8(o + i);
  return value;
}

inline void StoreBeClamped(rex::MutableByteView v, size_t o, unsigned bytes, uint32_t value) {
  if (v.Has(o, bytes)) {
    if (bytes == 4) {
      rex::StoreBe32(v.data() + o, value);
    } else if (bytes == 2) {
      rex::StoreBe16(v.data() + o, static_cast<uint16_t>(value));
    } else {
      rex::Store8(v.data() + o, static_cast<uint8_t>(value));
    }
    return;
  }
  for (unsigned i = 0; i < bytes; ++i) v.SetU8(o + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
}

}  // namespace title::board
