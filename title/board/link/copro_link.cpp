// The port windows of pages 8 and 9 and the link record behind them.
#include "rex/base/clamped_bytes.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/copro/copro.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/board/link/link_log.h"

namespace title::board {
namespace {

constinit CoproLinkState g_link{};

// Window bounds (the last address that starts an access of the window, plus one).
constexpr uint32_t kListPortsEnd = 0x880000;
constexpr uint32_t kCommandPortStart = 0x880000;
constexpr uint32_t kDataPortStart = 0x884000;
constexpr uint32_t kDataPortEnd = 0x888000;
constexpr uint32_t kAuxStart = 0x8C0000;
constexpr uint32_t kAuxEnd16 = 0x8C010B;  // halfword reads and writes start up to 0x8C010A
constexpr uint32_t kAuxEnd32 = 0x8C0109;  // word reads and writes start up to 0x8C0108
constexpr uint32_t kViewStart = kGeometryRamViewAddress;
constexpr uint32_t kViewEnd = kGeometryRamViewAddress + kGeometryRamViewSize;
constexpr uint32_t kPortsStart = 0x980000;
constexpr uint32_t kPortsEnd = 0x980024;

constexpr uint32_t kListBaseAddress = 0x801008;
constexpr uint32_t kListAppendAddress = 0x802008;
constexpr uint32_t kListSizeAddress = 0x803008;
constexpr uint32_t kPackedAppendEnd = 0x804000;
constexpr uint32_t kSideWindowStart = 0x840000;
constexpr uint32_t kSideWindowEnd = 0x840109;  // word accesses start up to 0x840108
constexpr uint32_t kListOffsetMask = 0x7FFFC;

bool InRange(uint32_t a, uint32_t start, uint32_t end) { return a - start < end - start; }

rex::MutableByteView StatusWords() { return {g_link.statusWords.data(), g_link.statusWords.size()}; }
rex::MutableByteView SpareWords() { return {g_link.spareWords.data(), g_link.spareWords.size()}; }
rex::MutableByteView AuxAt(uint32_t a) { return StatusWords().Sub(kAuxWindowOffset + (a - kAuxStart)); }
// The geometry RAM from the view address on; the view's last bytes run on into the rest of the
// image, which ends the record.
rex::MutableByteView ViewAt(uint32_t a) { return g_link.listMemoryRef.Sub(a - kViewStart); }

void SetStatusWord(uint32_t offset, uint32_t value) { StatusWords().SetBe32(offset, value); }

// --- the list ports ------------------------------------------------------------------------------

void AppendListWord(uint32_t word) {
  const uint32_t offset = GeometryWord(kListAppendOffsetOffset);
  if (offset >= kListMemorySize) return;  // dropped until the program rewinds the offset
  // The offset is a multiple of 4 unless the program wrote the register through the view; the
  // list memory ends the store either way.
  rex::StoreBeClamped(GetListMemory(), offset, 4, word);
  SetGeometryWord(kListAppendOffsetOffset, offset + 4);
}

bool ListGateClosed() { return (GetListPorts().Be32(0) & 0x80000000u) != 0; }

// --- the FIFO and the results ---------------------------------------------------------------------

bool FifoClosed() { return (g_link.FifoControl() & 0x80000000u) != 0; }

// One word to the coprocessor, with the result bookkeeping; the caller has tested the gate.
void SendToFifo(uint32_t word) {
  const int32_t r = WriteCoproFifo(word);
  if (r > 0) {
    g_link.resultCount = static_cast<uint32_t>(r) >> 2;
    SetStatusWord(kResultsEmptyOffset, 0);
  }
}

void SendWords(const uint32_t* src, uint32_t n) {
  if (FifoClosed()) return;
  for (uint32_t k = 0; k < n; ++k) SendToFifo(src[k]);
}

void TakeResults(uint32_t* dst, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) dst[k] = g_link.Result(g_link.resultReadIndex + k);
  g_link.resultReadIndex += n;
  if (g_link.resultCount <= g_link.resultReadIndex) {
    SetStatusWord(kResultsEmptyOffset, 1);
    g_link.resultCount = 0;
    g_link.resultReadIndex = 0;
  }
}

// --- wide accesses --------------------------------------------------------------------------------

template <uint32_t N>
void ReadWide(uint32_t* dst, uint32_t a) {
  if (a < kListPortsEnd) {
    for (uint32_t k = 0; k < N; ++k) ReadPortWindowWord(a + 4 * k, dst + k);
  } else if (InRange(a, kDataPortStart, kDataPortEnd)) {
    TakeResults(dst, N);
  } else if (InRange(a, kViewStart, kViewEnd)) {
    const rex::MutableByteView v = ViewAt(a);
    for (uint32_t k = 0; k < N; ++k) dst[k] = rex::LoadBeClamped(v, 4 * k, 4);
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    const rex::MutableByteView v = GetCoproPortAddress(a);
    for (uint32_t k = 0; k < N; ++k) dst[k] = rex::LoadBeClamped(v, 4 * k, 4);
  }
}

template <uint32_t N>
void WriteWide(uint32_t a, const uint32_t* src) {
  if (a < kListPortsEnd) {
    for (uint32_t k = 0; k < N; ++k) WritePortWindowWord(a + 4 * k, src[k]);
  } else if (InRange(a, kDataPortStart, kDataPortEnd)) {
    SendWords(src, N);
  } else if (InRange(a, kViewStart, kViewEnd)) {
    const rex::MutableByteView v = ViewAt(a);
    for (uint32_t k = 0; k < N; ++k) rex::StoreBeClamped(v, 4 * k, 4, src[k]);
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    const rex::MutableByteView v = GetCoproPortAddress(a);
    for (uint32_t k = 0; k < N; ++k) rex::StoreBeClamped(v, 4 * k, 4, src[k]);
  }
}

}  // namespace

CoproLinkState& CoproLink() { return g_link; }

rex::MutableByteView GetCoproPortAddress(uint32_t address) {
  switch (address - kPortsStart) {
    case 0x00: return g_link.statusWordsRef;
    case 0x04: return g_link.statusWordsRef.Sub(kResultsEmptyOffset);
    case 0x08: return g_link.listPortsRef;
    case 0x0C: return g_link.listPortsRef.Sub(4);
    case 0x10: return g_link.listPortsRef.Sub(8);
    case 0x14: return g_link.listPortsRef.Sub(12);
    case 0x20: return StatusWords().Sub(kPort980020Offset);
    default: return SpareWords().Sub(kPortSpareWordOffset);
  }
}

void ResetCoproLink() {
  const rex::MutableByteView results{g_link.results.data(), g_link.results.size()};
  ResetCoprocessor(Coprocessor(), GetListMemory(), results);
  g_link.resultCount = 0;
  g_link.resultReadIndex = 0;
  SetStatusWord(kFifoControlOffset, 0);
  SetStatusWord(kResultsEmptyOffset, 1);
  g_link.listMemoryRef = GetGeometryRam();
  g_link.statusWordsRef = StatusWords();
  g_link.listPortsRef = GetGeometryRam().Sub(kListPortsOffset);
}

// --- the list ports ------------------------------------------------------------------------------

void ReadPortWindowWord(uint32_t a, uint32_t* dst) {
  switch (a) {
    case kListBaseAddress: *dst = GeometryWord(kListBaseOffset); return;
    case kListAppendAddress: *dst = GeometryWord(kListAppendOffsetOffset); return;
    case kListSizeAddress: *dst = GeometryWord(kListSizeOffset); return;
    default: break;
  }
  if (InRange(a, kSideWindowStart, kSideWindowEnd)) *dst = GetSideWindow().Be32(a - kSideWindowStart);
}

void WritePortWindowWord(uint32_t a, uint32_t value) {
  switch (a) {
    case kListBaseAddress:
      SetGeometryWord(kListBaseOffset, value & kListOffsetMask);
      SetGeometryWord(kListAppendOffsetOffset, value & kListOffsetMask);
      return;
    case kListAppendAddress: return;
    case kListSizeAddress: SetGeometryWord(kListSizeOffset, value & kListOffsetMask); return;
    default: break;
  }
  if (a < kPackedAppendEnd) {
    // The packed word: the address's bits 4-11 in bits 23-30, bits 12-14 in bits 20-22 and,
    // when the value's bit 31 is set, its bit 31 and low 20 bits.
    uint32_t w = (((a >> 4) & 0xFF) << 23) | (((a >> 12) & 7) << 20);
    if (value & 0x80000000u) w |= value & 0x800FFFFFu;
    AppendListWord(w);
  } else if (InRange(a, kSideWindowStart, kSideWindowEnd)) {
    GetSideWindow().SetBe32(a - kSideWindowStart, value);
  } else if (!ListGateClosed()) {
    AppendListWord(value);
  }
}

// --- the handlers ---------------------------------------------------------------------------------

void ReadCoproPort8(uint8_t* dst, uint32_t a) {
  if (InRange(a, kViewStart, kViewEnd)) {
    *dst = ViewAt(a).U8(0);
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    *dst = GetCoproPortAddress(a).U8(0);
  }
}

void ReadCoproPort16(uint16_t* dst, uint32_t a) {
  if (InRange(a, kDataPortStart, kDataPortEnd)) {
    uint32_t word = 0;
    TakeResults(&word, 1);
    SpareWords().SetBe32(kResultStagingOffset, word);
    *dst = static_cast<uint16_t>(word);
  } else if (InRange(a, kAuxStart, kAuxEnd16)) {
    *dst = static_cast<uint16_t>(rex::LoadBeClamped(AuxAt(a), 0, 2));
  } else if (InRange(a, kViewStart, kViewEnd)) {
    *dst = static_cast<uint16_t>(rex::LoadBeClamped(ViewAt(a), 0, 2));
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    *dst = static_cast<uint16_t>(rex::LoadBeClamped(GetCoproPortAddress(a), 0, 2));
  }
}

void ReadCoproPort32(uint32_t* dst, uint32_t a) {
  if (InRange(a, kAuxStart, kAuxEnd32)) {
    *dst = rex::LoadBeClamped(AuxAt(a), 0, 4);
  } else {
    ReadWide<1>(dst, a);
  }
}

void ReadCoproPort64(uint32_t* dst, uint32_t a) { ReadWide<2>(dst, a); }
void ReadCoproPort96(uint32_t* dst, uint32_t a) { ReadWide<3>(dst, a); }
void ReadCoproPort128(uint32_t* dst, uint32_t a) { ReadWide<4>(dst, a); }

void WriteCoproPort8(uint32_t a, const uint8_t* src) {
  if (InRange(a, kViewStart, kViewEnd)) {
    ViewAt(a).SetU8(0, *src);
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    GetCoproPortAddress(a).SetU8(0, *src);
  }
}

void WriteCoproPort16(uint32_t a, const uint32_t* src) {
  if (InRange(a, kDataPortStart, kDataPortEnd)) {
    SendWords(src, 1);  // the whole source register
  } else if (InRange(a, kAuxStart, kAuxEnd16)) {
    rex::StoreBeClamped(AuxAt(a), 0, 2, *src & 0xFFFF);
  } else if (InRange(a, kViewStart, kViewEnd)) {
    rex::StoreBeClamped(ViewAt(a), 0, 2, *src & 0xFFFF);
  } else if (InRange(a, kPortsStart, kPortsEnd)) {
    rex::StoreBeClamped(GetCoproPortAddress(a), 0, 2, *src & 0xFFFF);
  }
}

void WriteCoproPort32(uint32_t a, const uint32_t* src) {
  // The windows do not overlap, so the order of the tests is that of how often a program's
  // word stores go to them: the geometry RAM's view, the data port, the command port.
  if (InRange(a, kViewStart, kViewEnd)) {
    rex::StoreBeClamped(ViewAt(a), 0, 4, *src);
  } else if (InRange(a, kDataPortStart, kDataPortEnd)) {
    SendWords(src, 1);
  } else if (InRange(a, kCommandPortStart, kDataPortStart)) {
    if (!FifoClosed()) SendToFifo((a >> 4) & 0xFF);
  } else if (InRange(a, kAuxStart, kAuxEnd32)) {
    rex::StoreBeClamped(AuxAt(a), 0, 4, *src);
  } else {
    WriteWide<1>(a, src);
  }
}

void WriteCoproPort64(uint32_t a, const uint32_t* src) { WriteWide<2>(a, src); }
void WriteCoproPort96(uint32_t a, const uint32_t* src) { WriteWide<3>(a, src); }
void WriteCoproPort128(uint32_t a, const uint32_t* src) { WriteWide<4>(a, src); }

void InstallCoproLinkWindows() {
  const BusPage page{&ReadCoproPort8, &WriteCoproPort8, &ReadCoproPort16, &WriteCoproPort16,
                     &ReadCoproPort32, &WriteCoproPort32, &ReadCoproPort64, &WriteCoproPort64,
                     &ReadCoproPort96, &WriteCoproPort96, &ReadCoproPort128, &WriteCoproPort128,
                     // the link's words go to and come from the coprocessor only
                     /*read32LeavesCpu=*/true, /*write32LeavesCpu=*/true};
  SetBusPage(8, page);
  SetBusPage(9, page);
  rex::log::Debug(kBoardLinkLog, "coprocessor link windows installed on pages 8 and 9");
}

}  // namespace title::board
