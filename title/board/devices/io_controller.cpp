// The I/O controller: the players' port bytes and analogue channels, the control latch, the
// I/O RAM and the backup RAM, and the window through which the arcade program reaches them.
#include "rex/base/clamped_bytes.h"
#include "title/board/devices/devices.h"
#include "title/board/input/board_input.h"
#include "title/board/upper/upper_services.h"

namespace title::board {
namespace {

// constinit guarantees constant initialisation, so the state exists before any dynamic initialiser
// can use it. The idle port values come from ResetIoPorts.
constinit IoControllerState g_io{};

// Each end address is exclusive. The register window is 64 bytes long, one address per register.
constexpr uint32_t kRegistersStart = 0x1C00000;
constexpr uint32_t kRegistersEnd = 0x1C00040;
constexpr uint32_t kStatusEnd = 0x1C00048;
constexpr uint32_t kIoRamStart = 0x1C00200;
constexpr uint32_t kIoRamEnd = 0x1C00300;
constexpr uint32_t kBackupStart = 0x1D00000;
constexpr uint32_t kBackupEnd = 0x1D04000;

// Accesses to kNone are ignored: writes are dropped and reads leave the destination as it was.
enum class Range { kRegisters, kStatus, kMemory, kNone };

// The range of the access's start address and, for the RAMs, its offset in `memory` (the I/O
// RAM from 0, each of its bytes behind two addresses; the backup RAM after it).
Range Decode(uint32_t a, size_t* offset) {
  // Only the start address is classified, so a wide access may run past its range; the callers
  // deal with that. The offset is set for kMemory alone.
  if (a >= kRegistersStart && a < kRegistersEnd) return Range::kRegisters;
  if (a >= kRegistersEnd && a < kStatusEnd) return Range::kStatus;
  if (a >= kIoRamStart && a < kIoRamEnd) {
    *offset = (a - kIoRamStart) >> 1;
    return Range::kMemory;
  }
  if (a >= kBackupStart && a < kBackupEnd) {
    *offset = kIoRamSize + (a - kBackupStart);
    return Range::kMemory;
  }
  return Range::kNone;
}

// One view over both RAMs, so the clamped loads and stores are bounded by the whole array.
rex::MutableByteView Memory() { return {g_io.memory.data(), g_io.memory.size()}; }

// The register byte at offset r (offsets from 64 up, which wide accesses reach, read 0xFF).
uint8_t RegisterByte(uint32_t r) {
  // Reading is not free of side effects: register 30 moves the channel index. Call this exactly
  // once per register that an access covers. Registers 0 and 16 can be written but read 0xFF.
  switch (r) {
    case 2: return (g_io.inputBankSelect & 1) == 0 ? g_io.inputBank0 : g_io.inputBank1;
    case 4: return g_io.side0Port;
    case 6: return g_io.side1Port;
    case 30: {
      // Fetch first, then advance: index 7 returns channel 7 and leaves 0 for the next read.
      const uint8_t v = g_io.analogChannels[g_io.channelIndex & 7];
      g_io.channelIndex = static_cast<uint8_t>((g_io.channelIndex + 1) & 7);
      return v;
    }
    case 36: return 0;
    default: return 0xFF;
  }
}

void WriteRegister(uint32_t r, uint8_t value) {
  // Wide writes pass through here byte by byte, so registers without a case must swallow their
  // byte silently.
  switch (r) {
    case 0: g_io.inputBankSelect = value; break;
    case 16: g_io.controlLatch = value; break;
    // The mask keeps the index within the eight channels: 0x0B selects channel 3.
    case 30: g_io.channelIndex = static_cast<uint8_t>(value & 7); break;
    default: break;
  }
}

// Fixed status halfwords: 0x1C00040 reads 0, 0x1C00042 reads 0x40, the rest nothing.
bool StatusValue(uint32_t a, uint16_t* value) {
  // Matches exact addresses only. On false the value is not set, and the caller must leave its
  // destination alone.
  if (a == 0x1C00040) {
    *value = 0;
    return true;
  }
  if (a == 0x1C00042) {
    *value = 0x40;
    return true;
  }
  return false;
}

// Shared by the 32- to 128-bit reads; dst must have room for N words. The status range ends in the
// default case, so these widths never see the status halfwords.
template <unsigned N>
void ReadWords(uint32_t* dst, uint32_t a) {
  size_t offset = 0;
  switch (Decode(a, &offset)) {
    case Range::kRegisters: {
      // Register bytes from the lowest address up, the first as the most significant byte.
      const uint32_t r = a - kRegistersStart;
      for (unsigned j = 0; j < N; ++j) {
        uint32_t word = 0;
        // The byte order is also the order of side effects. A 32-bit read at 0x1C0001C visits
        // registers 28 to 31 and so steps the channel index once, with the channel's value in bits
        // 8 to 15.
        for (unsigned n = 0; n < 4; ++n) word = (word << 8) | RegisterByte(r + 4 * j + n);
        dst[j] = word;
      }
      break;
    }
    case Range::kMemory:
      // RAM words are little-endian, unlike register words. In the I/O RAM a word takes four
      // consecutive RAM bytes, although each has two addresses: 0x1C00210 gives bytes 8 to 11.
      for (unsigned j = 0; j < N; ++j) dst[j] = rex::LoadLeClamped(Memory(), offset + 4 * j, 4);
      break;
    default: break;
  }
}

template <unsigned N>
void WriteWords(uint32_t a, const uint32_t* src) {
  size_t offset = 0;
  switch (Decode(a, &offset)) {
    case Range::kRegisters: {
      const uint32_t r = a - kRegistersStart;
      // Mirrors ReadWords: the top byte goes to the lowest register. For a 64-bit write at
      // 0x1C00018, register 30 takes bits 8 to 15 of the second word.
      for (unsigned j = 0; j < N; ++j)
        for (unsigned n = 0; n < 4; ++n) WriteRegister(r + 4 * j + n, static_cast<uint8_t>(src[j] >> (24 - 8 * n)));
      break;
    }
    case Range::kMemory:
      for (unsigned j = 0; j < N; ++j) rex::StoreLeClamped(Memory(), offset + 4 * j, 4, src[j]);
      break;
    default: break;
  }
}

}  // namespace

// Hands out the live state, not a copy. No register write sets the output feeds, so this is how
// their values get in.
IoControllerState& BoardIoController() { return g_io; }

rex::MutableByteView GetBackupRamBase() { return Memory().Sub(kIoRamSize, kBackupRamSize); }
rex::MutableByteView GetIoRam() { return Memory().Sub(0, kIoRamSize); }

// Port bytes are active low, so 0xFF means nothing held. The memory fill wipes the backup RAM
// along with the I/O RAM, so contents meant to last have to be put in after this call.
void ResetIoPorts() {
  g_io.analogChannels.fill(0);
  g_io.inputBankSelect = 0;
  g_io.inputBank0 = 0xFF;
  g_io.inputBank1 = 0xFF;
  g_io.side0Port = 0xFF;
  g_io.side1Port = 0xFF;
  g_io.outputFeedA = 0xFF;
  g_io.outputFeedB = 0xFF;
  g_io.controlLatch = 0;
  g_io.channelIndex = 0;
  g_io.memory.fill(0);
}

// Returns the register's value, not an offset, and steps the channel index for register 30. The
// range is not checked; an address below the window wraps to a large offset and reads 0xFF.
uint8_t DecodeIoWindowAddress(uint32_t address) { return RegisterByte(address - kRegistersStart); }

void ReadIoWindow8(uint8_t* dst, uint32_t a) {
  size_t offset = 0;
  uint16_t status = 0;
  switch (Decode(a, &offset)) {
    case Range::kRegisters: *dst = RegisterByte(a - kRegistersStart); break;
    case Range::kStatus:
      if (StatusValue(a, &status)) *dst = static_cast<uint8_t>(status);
      break;
    case Range::kMemory: *dst = static_cast<uint8_t>(rex::LoadLeClamped(Memory(), offset, 1)); break;
    default: break;
  }
}

void ReadIoWindow16(uint16_t* dst, uint32_t a) {
  size_t offset = 0;
  uint16_t status = 0;
  switch (Decode(a, &offset)) {
    // Only the addressed register is read, with 0xFF above it; the next register is not touched. A
    // side 0 port of 0x5A reads 0xFF5A.
    case Range::kRegisters: *dst = static_cast<uint16_t>(0xFF00 | RegisterByte(a - kRegistersStart)); break;
    case Range::kStatus:
      if (StatusValue(a, &status)) *dst = status;
      break;
    case Range::kMemory: *dst = static_cast<uint16_t>(rex::LoadLeClamped(Memory(), offset, 2)); break;
    default: break;
  }
}

void ReadIoWindow32(uint32_t* dst, uint32_t a) { ReadWords<1>(dst, a); }
void ReadIoWindow64(uint32_t* dst, uint32_t a) { ReadWords<2>(dst, a); }
void ReadIoWindow96(uint32_t* dst, uint32_t a) { ReadWords<3>(dst, a); }
void ReadIoWindow128(uint32_t* dst, uint32_t a) { ReadWords<4>(dst, a); }

void WriteIoWindow8(uint32_t a, const uint8_t* src) {
  size_t offset = 0;
  switch (Decode(a, &offset)) {
    case Range::kRegisters: WriteRegister(a - kRegistersStart, *src); break;
    case Range::kMemory: rex::StoreLeClamped(Memory(), offset, 1, *src); break;
    default: break;
  }
}

// The halfword arrives in the low 16 bits of a 32-bit word.
void WriteIoWindow16(uint32_t a, const uint32_t* src) {
  size_t offset = 0;
  switch (Decode(a, &offset)) {
    // Only the register at the address; the upper byte is dropped.
    case Range::kRegisters: WriteRegister(a - kRegistersStart, static_cast<uint8_t>(*src)); break;
    case Range::kMemory: rex::StoreLeClamped(Memory(), offset, 2, *src & 0xFFFF); break;
    default: break;
  }
}

void WriteIoWindow32(uint32_t a, const uint32_t* src) { WriteWords<1>(a, src); }
void WriteIoWindow64(uint32_t a, const uint32_t* src) { WriteWords<2>(a, src); }
void WriteIoWindow96(uint32_t a, const uint32_t* src) { WriteWords<3>(a, src); }
void WriteIoWindow128(uint32_t a, const uint32_t* src) { WriteWords<4>(a, src); }

// --- the port update ---------------------------------------------------------------------------

void UpdateBoardInputPorts() {
  // Input and output meet here: held inputs become port bytes for the window to read, and the
  // output feeds become flag bits in the units. A change to a unit stays invisible to the window
  // until the next call.
  PlayerInputUnit* u0 = GetPlayerUnit(0);
  PlayerInputUnit* u1 = GetPlayerUnit(1);
  // Stands in for both sides when the inputs must read as idle; built on the first call.
  static PlayerInputUnit* blank = [] {
    static PlayerInputUnit unit;
    return ResetPlayerUnit(&unit);
  }();
  // The service is asked only in online play, and only the low byte of its answer counts, so 0x100
  // still means idle. When idle, the flag bits set at the end go to the blank unit and the
  // players' own units keep theirs.
  if (GetPlayMode() == kPlayModeOnline && (CallUpper(NetServices().portInputsLive) & 0xFF) == 0) {
    u0 = blank;
    u1 = blank;
  }

  // The channels come from side 0 alone. The words are signed: 0x1234 gives 0x12, 0x10000 gives
  // 256 and is capped at 255, and 0x80000000 is negative and gives 0.
  for (uint32_t c = 0; c < 8; ++c) {
    const int32_t w = static_cast<int32_t>(GetUnitWord(u0, c));
    const int32_t v = w / 256;  // toward zero
    g_io.analogChannels[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }

  // Starts with nothing held and clears a bit per held input. Inputs 18 and 19 count for side 0
  // only.
  uint8_t bank0 = 0xFF;
  if (TestUnitInputBit(u0, 2)) bank0 &= static_cast<uint8_t>(~0x10);
  if (TestUnitInputBit(u1, 2)) bank0 &= static_cast<uint8_t>(~0x20);
  if (TestUnitInputBit(u0, 18)) bank0 &= static_cast<uint8_t>(~0x40);
  if (TestUnitInputBit(u0, 19)) bank0 &= static_cast<uint8_t>(~0x80);
  g_io.inputBank0 = bank0;
  g_io.inputBank1 = 0xFF;

  // Port bits 0-7 carry inputs 7, 8, 9, 10, 4, 3, 6, 5.
  static constexpr uint32_t kPortInputs[8] = {7, 8, 9, 10, 4, 3, 6, 5};
  auto port = [](const PlayerInputUnit* u) {
    // Input 3 sits at bit 5, so holding it alone gives 0xDF.
    uint8_t p = 0xFF;
    for (uint32_t bit = 0; bit < 8; ++bit)
      if (TestUnitInputBit(u, kPortInputs[bit])) p &= static_cast<uint8_t>(~(1u << bit));
    return p;
  };
  g_io.side0Port = port(u0);
  g_io.side1Port = port(u1);

  // Latch bit 4 cuts feed A off: the feed is forced to 0xFF and flags 12 to 19 of side 1 keep
  // their last values. Feed B reaches flags 2 to 9 of side 0 regardless of the latch.
  if ((g_io.controlLatch & 0x10) == 0) {
    for (uint32_t k = 0; k < 8; ++k) SetUnitFlagBit(u1, 12 + k, static_cast<uint8_t>((g_io.outputFeedA >> k) & 1));
  } else {
    g_io.outputFeedA = 0xFF;
  }
  for (uint32_t k = 0; k < 8; ++k) SetUnitFlagBit(u0, 2 + k, static_cast<uint8_t>((g_io.outputFeedB >> k) & 1));
}

}  // namespace title::board
