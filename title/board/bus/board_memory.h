// Plain board memory: the 2 MiB program image (the program ROM at emulated 0x000000 and,
// 1 MiB into the block, the low RAM at emulated 0x200000), the 1 MiB work RAM at emulated
// 0x500000 (its base and accessors without the bus are in title/board/board.h) and the latch
// word of the timer window. All of it holds the i960's little-endian byte order. The blocks are
// static and live for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"
#include "title/board/board.h"

namespace title::board {

inline constexpr uint32_t kProgramImageSize = 0x200000;  // ROM 1 MiB + low RAM 1 MiB
inline constexpr uint32_t kLowRamOffset = 0x100000;      // low RAM inside the image block
inline constexpr uint32_t kLowRamSize = 0x100000;
inline constexpr uint32_t kLowRamStart = 0x200000;       // emulated address of the low RAM

// The program image block (2 MiB) and the low RAM (its second half); the work RAM is in
// title/board/board.h.
rex::MutableByteView GetProgramImageBase();
rex::MutableByteView GetLowRamBase();

// The latch word at emulated 0xF80000 (plain number; served by the timer window).
uint32_t& LatchWord();

// Told of every bus write into the low RAM, with the host bytes written: for whoever keeps state
// made from the image's bytes (the interpreter's decoded instructions). One observer; nullptr for
// none.
using ImageWriteObserver = void (*)(const uint8_t* host, size_t size);
void SetImageWriteObserver(ImageWriteObserver observer);

// Fills the work RAM with zeros; nothing else is touched.
void ClearWorkRam();

// Plain memory bus handlers. Accesses that run past the end of their block are clamped to
// the block: bytes beyond it read as 0 and are not written.
void ReadImage8(uint8_t* dst, uint32_t a);
void ReadImage16(uint16_t* dst, uint32_t a);
void ReadImage32(uint32_t* dst, uint32_t a);
void ReadImage64(uint32_t* dst, uint32_t a);
void ReadImage96(uint32_t* dst, uint32_t a);
void ReadImage128(uint32_t* dst, uint32_t a);

void ReadLowRam8(uint8_t* dst, uint32_t a);
void ReadLowRam16(uint16_t* dst, uint32_t a);
void ReadLowRam32(uint32_t* dst, uint32_t a);
void ReadLowRam64(uint32_t* dst, uint32_t a);
void ReadLowRam96(uint32_t* dst, uint32_t a);
void ReadLowRam128(uint32_t* dst, uint32_t a);
void WriteLowRam8(uint32_t a, const uint8_t* src);
void WriteLowRam16(uint32_t a, const uint32_t* src);
void WriteLowRam32(uint32_t a, const uint32_t* src);
void WriteLowRam64(uint32_t a, const uint32_t* src);
void WriteLowRam96(uint32_t a, const uint32_t* src);
void WriteLowRam128(uint32_t a, const uint32_t* src);

void CopyEmulatedByteInto(uint8_t* dst, uint32_t a);
void ReadWorkRam16(uint16_t* dst, uint32_t a);
void ReadEmulatedWordInto(uint32_t* dst, uint32_t a);
void ReadWorkRam64(uint32_t* dst, uint32_t a);
void ReadWorkRam96(uint32_t* dst, uint32_t a);
void ReadWorkRam128(uint32_t* dst, uint32_t a);
void WriteEmulatedByteFrom(uint32_t a, const uint8_t* src);
void WriteWorkRam16(uint32_t a, const uint32_t* src);
void WriteWorkRam32(uint32_t a, const uint32_t* src);
void WriteWorkRam64(uint32_t a, const uint32_t* src);
void WriteWorkRam96(uint32_t a, const uint32_t* src);
void WriteWorkRam128(uint32_t a, const uint32_t* src);

}  // namespace title::board
