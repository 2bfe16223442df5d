// Values of 1, 2 or 4 bytes at an offset of a byte view, little-endian or big-endian, clamped
// to the view: bytes that run past it read as 0 and are not written, so an access at the end
// of a storage continues only as far as it exists (the emulated memories and device windows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"

namespace rex {

inline uint32_t LoadLeClamped(ByteView v, size_t o, unsigned bytes) {
  if (v.Has(o, bytes)) {
    return bytes == 4 ? LoadLe32(v.data() + o) : bytes == 2 ? LoadLe16(v.data() + o) : Load8(v.data() + o);
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= uint32_t{v.U8(o + i)} << (8 * i);
  return value;
}

inline void StoreLeClamped(MutableByteView v, size_t o, unsigned bytes, uint32_t value) {
  if (v.Has(o, bytes)) {
    if (bytes == 4) {
      StoreLe32(v.data() + o, value);
    } else if (bytes == 2) {
      StoreLe16(v.data() + o, static_cast<uint16_t>(value));
    } else {
      Store8(v.data() + o, static_cast<uint8_t>(value));
    }
    return;
  }
  for (unsigned i = 0; i < bytes; ++i) v.SetU8(o + i, static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t LoadBeClamped(ByteView v, size_t o, unsigned bytes) {
  if (v.Has(o, bytes)) {
    return bytes == 4 ? LoadBe32(v.data() + o) : bytes == 2 ? LoadBe16(v.data() + o) : Load8(v.data() + o);
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = (value << 8) | v.U8(o + i);
  return value;
}

inline void StoreBeClamped(MutableByteView v, size_t o, unsigned bytes, uint32_t value) {
  if (v.Has(o, bytes)) {
    if (bytes == 4) {
      StoreBe32(v.data() + o, value);
    } else if (bytes == 2) {
      StoreBe16(v.data() + o, static_cast<uint16_t>(value));
    } else {
      Store8(v.data() + o, static_cast<uint8_t>(value));
    }
    return;
  }
  for (unsigned i = 0; i < bytes; ++i) v.SetU8(o + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
}

}  // namespace rex
