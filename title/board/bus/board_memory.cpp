/*
 * Holds the board's plain memory in one static block and serves it to the bus handlers and to
 * direct callers. An access turns the emulated address into an offset inside one region, then
 * loads or stores little-endian bytes through a view that clamps at the region's end. The width
 * and region variants are thin instantiations of a few templates, so a change to a template
 * reaches them all. Low RAM stores made through the handlers also notify the registered observer;
 * writes through the views returned by the Get...Base functions do not.
 */
#include "title/board/bus/board_memory.h"

#include <array>
#include <cstring>

#include "rex/base/clamped_bytes.h"

namespace title::board {
namespace {

struct BoardMemoryBlock {
  std::array<uint8_t, kProgramImageSize> program_image;  // ROM, then low RAM
  // Kept as a host integer, not as little-endian bytes, so it has no view and no clamped access.
  uint32_t latch;
  std::array<uint8_t, kWorkRamSize> work_ram;
};

// Zero-initialised static storage; no constructor runs.
BoardMemoryBlock g_board_memory;

// Chosen at compile time. kLowRam is a window onto the second half of kImage, so the two share
// bytes: emulated 0x200010 is low RAM offset 0x10 and image offset 0x100010.
enum class Block { kImage, kLowRam, kWorkRam };

ImageWriteObserver g_image_write_observer = nullptr;

// The block and the offset of an emulated address inside it. An address below the block's
// start wraps to a huge offset, which the clamping below treats as outside.
template <Block B>
inline rex::MutableByteView View() {
  if constexpr (B == Block::kImage) return {g_board_memory.program_image.data(), kProgramImageSize};
  if constexpr (B == Block::kLowRam) return {g_board_memory.program_image.data() + kLowRamOffset, kLowRamSize};
  if constexpr (B == Block::kWorkRam) return {g_board_memory.work_ram.data(), kWorkRamSize};
}

// The unsigned subtraction needs no range check of its own: 0x500804 gives work RAM offset 0x804,
// while 0x4FFFFF gives 0xFFFFFFFF, far past the 1 MiB block.
template <Block B>
inline uint32_t OffsetOf(uint32_t a) {
  if constexpr (B == Block::kImage) return a;
  if constexpr (B == Block::kLowRam) return a - kLowRamStart;
  if constexpr (B == Block::kWorkRam) return a - kWorkRamStart;
}

template <Block B>
void Read8(uint8_t* dst, uint32_t a) {
  *dst = static_cast<uint8_t>(rex::LoadLeClamped(View<B>(), OffsetOf<B>(a), 1));
}
template <Block B>
void Read16(uint16_t* dst, uint32_t a) {
  *dst = static_cast<uint16_t>(rex::LoadLeClamped(View<B>(), OffsetOf<B>(a), 2));
}
template <Block B, unsigned N>
void ReadWords(uint32_t* dst, uint32_t a) {
  const rex::ByteView v = View<B>();
  // Held as size_t so that, where that is 64 bits wide, o + 4 * k cannot wrap back into the block.
  // From 0x4FFFFC the work RAM offset is 0xFFFFFFFC and word 1 falls at 0x100000000; in 32 bits it
  // would land on offset 0.
  const size_t o = OffsetOf<B>(a);
  for (unsigned k = 0; k < N; ++k) dst[k] = rex::LoadLeClamped(v, o + 4 * k, 4);
}
// Tells the observer of a write of `n` bytes at offset `o` of the low RAM (the part inside it).
template <Block B>
inline void NoteWrite(size_t o, size_t n) {
  if constexpr (B == Block::kLowRam) {
    // This test must come before the subtraction below, which would underflow for an offset
    // outside the low RAM.
    if (g_image_write_observer != nullptr && o < kLowRamSize) {
      // The length is cut to what was really stored: four bytes at 0x2FFFFD have offset 0xFFFFD,
      // so the observer is told of 3.
      g_image_write_observer(View<B>().data() + o, n < kLowRamSize - o ? n : kLowRamSize - o);
    }
  }
}

template <Block B>
void Write8(uint32_t a, const uint8_t* src) {
  rex::StoreLeClamped(View<B>(), OffsetOf<B>(a), 1, *src);
  // Notified after the store, so the observer finds the new byte at the host pointer it gets.
  NoteWrite<B>(OffsetOf<B>(a), 1);
}
template <Block B>
void Write16(uint32_t a, const uint32_t* src) {
  // The source is a whole 32-bit value; 0x1234ABCD stores the bytes CD AB.
  rex::StoreLeClamped(View<B>(), OffsetOf<B>(a), 2, *src & 0xFFFF);
  NoteWrite<B>(OffsetOf<B>(a), 2);
}
template <Block B, unsigned N>
void WriteWords(uint32_t a, const uint32_t* src) {
  const rex::MutableByteView v = View<B>();
  const size_t o = OffsetOf<B>(a);
  for (unsigned k = 0; k < N; ++k) rex::StoreLeClamped(v, o + 4 * k, 4, src[k]);
  // One notice covers the whole access, after its last word is stored: a 128-bit write reports 16
  // bytes once, not four bytes four times.
  NoteWrite<B>(o, 4 * N);
}

}  // namespace

rex::MutableByteView GetProgramImageBase() { return View<Block::kImage>(); }
rex::MutableByteView GetLowRamBase() { return View<Block::kLowRam>(); }
rex::MutableByteView GetWorkRamBase() { return View<Block::kWorkRam>(); }
uint32_t& LatchWord() { return g_board_memory.latch; }

// Fills in place, so views and pointers into the work RAM stay valid.
void ClearWorkRam() { g_board_memory.work_ram.fill(0); }
void SetImageWriteObserver(ImageWriteObserver observer) { g_image_write_observer = observer; }

// The image offset is the address itself, and the view spans both halves: a 32-bit read at
// 0x0FFFFF returns the last ROM byte followed by the first three low RAM bytes.
void ReadImage8(uint8_t* d, uint32_t a) { Read8<Block::kImage>(d, a); }
void ReadImage16(uint16_t* d, uint32_t a) { Read16<Block::kImage>(d, a); }
void ReadImage32(uint32_t* d, uint32_t a) { ReadWords<Block::kImage, 1>(d, a); }
void ReadImage64(uint32_t* d, uint32_t a) { ReadWords<Block::kImage, 2>(d, a); }
void ReadImage96(uint32_t* d, uint32_t a) { ReadWords<Block::kImage, 3>(d, a); }
void ReadImage128(uint32_t* d, uint32_t a) { ReadWords<Block::kImage, 4>(d, a); }

void ReadLowRam8(uint8_t* d, uint32_t a) { Read8<Block::kLowRam>(d, a); }
void ReadLowRam16(uint16_t* d, uint32_t a) { Read16<Block::kLowRam>(d, a); }
void ReadLowRam32(uint32_t* d, uint32_t a) { ReadWords<Block::kLowRam, 1>(d, a); }
void ReadLowRam64(uint32_t* d, uint32_t a) { ReadWords<Block::kLowRam, 2>(d, a); }
void ReadLowRam96(uint32_t* d, uint32_t a) { ReadWords<Block::kLowRam, 3>(d, a); }
void ReadLowRam128(uint32_t* d, uint32_t a) { ReadWords<Block::kLowRam, 4>(d, a); }
void WriteLowRam8(uint32_t a, const uint8_t* s) { Write8<Block::kLowRam>(a, s); }
void WriteLowRam16(uint32_t a, const uint32_t* s) { Write16<Block::kLowRam>(a, s); }
void WriteLowRam32(uint32_t a, const uint32_t* s) { WriteWords<Block::kLowRam, 1>(a, s); }
void WriteLowRam64(uint32_t a, const uint32_t* s) { WriteWords<Block::kLowRam, 2>(a, s); }
void WriteLowRam96(uint32_t a, const uint32_t* s) { WriteWords<Block::kLowRam, 3>(a, s); }
void WriteLowRam128(uint32_t a, const uint32_t* s) { WriteWords<Block::kLowRam, 4>(a, s); }

void CopyEmulatedByteInto(uint8_t* d, uint32_t a) { Read8<Block::kWorkRam>(d, a); }
void ReadWorkRam16(uint16_t* d, uint32_t a) { Read16<Block::kWorkRam>(d, a); }
void ReadEmulatedWordInto(uint32_t* d, uint32_t a) { ReadWords<Block::kWorkRam, 1>(d, a); }
void ReadWorkRam64(uint32_t* d, uint32_t a) { ReadWords<Block::kWorkRam, 2>(d, a); }
void ReadWorkRam96(uint32_t* d, uint32_t a) { ReadWords<Block::kWorkRam, 3>(d, a); }
void ReadWorkRam128(uint32_t* d, uint32_t a) { ReadWords<Block::kWorkRam, 4>(d, a); }
void WriteEmulatedByteFrom(uint32_t a, const uint8_t* s) { Write8<Block::kWorkRam>(a, s); }
void WriteWorkRam16(uint32_t a, const uint32_t* s) { Write16<Block::kWorkRam>(a, s); }
void WriteWorkRam32(uint32_t a, const uint32_t* s) { WriteWords<Block::kWorkRam, 1>(a, s); }
void WriteWorkRam64(uint32_t a, const uint32_t* s) { WriteWords<Block::kWorkRam, 2>(a, s); }
void WriteWorkRam96(uint32_t a, const uint32_t* s) { WriteWords<Block::kWorkRam, 3>(a, s); }
void WriteWorkRam128(uint32_t a, const uint32_t* s) { WriteWords<Block::kWorkRam, 4>(a, s); }

// These direct accessors skip the page table, so they reach the work RAM even when other handlers
// are installed on its page.
uint32_t ReadEmulatedByte(uint32_t a) { return rex::LoadLeClamped(View<Block::kWorkRam>(), OffsetOf<Block::kWorkRam>(a), 1); }
uint32_t ReadEmulatedWord(uint32_t a) { return rex::LoadLeClamped(View<Block::kWorkRam>(), OffsetOf<Block::kWorkRam>(a), 4); }
void WriteEmulatedByte(uint32_t a, uint8_t v) { rex::StoreLeClamped(View<Block::kWorkRam>(), OffsetOf<Block::kWorkRam>(a), 1, v); }
void WriteEmulatedHalf(uint32_t a, uint16_t v) { rex::StoreLeClamped(View<Block::kWorkRam>(), OffsetOf<Block::kWorkRam>(a), 2, v); }
void WriteEmulatedWord(uint32_t a, uint32_t v) { rex::StoreLeClamped(View<Block::kWorkRam>(), OffsetOf<Block::kWorkRam>(a), 4, v); }

}  // namespace title::board
