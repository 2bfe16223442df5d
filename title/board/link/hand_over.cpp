// The frame's hand-over of the geometry RAM to the display-list processing, and the board
// operations of the title's operation table.
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/regions.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/board/link/link_log.h"
#include "title/board/upper/upper_services.h"

namespace title::board {

// Descriptor words (big-endian, byte offsets in the descriptor).
namespace {
// The first three words are filled before the processing runs; the fourth and fifth are read back
// after it.
constexpr uint32_t kDescriptorSizeWord = 0;
constexpr uint32_t kDescriptorListWord = 4;
constexpr uint32_t kDescriptorExtraWord = 8;
constexpr uint32_t kDescriptorFourthWord = 12;
constexpr uint32_t kDescriptorFifthWord = 16;
// listGate, listExtra, listResult0, listResult1 in the list ports.
constexpr uint32_t kListExtraPort = 4;
constexpr uint32_t kListResult0Port = 8;
constexpr uint32_t kListResult1Port = 12;
}  // namespace

// Gives the bytes from the address to the end of the list memory, or an empty view outside it.
// With 0x20000 bytes of list memory, 0x91FFFC leaves 4 bytes and 0x920000 none.
rex::ByteView ResolveDisplayListAddress(uint32_t address) {
  // The subtraction is unsigned, so an address below the view wraps to a huge value and this one
  // comparison checks both ends: 0x8FFFFC becomes 0xFFFFFFFC.
  if (address - kGeometryRamViewAddress >= kListMemorySize) return {};
  return GetListMemory().Sub(address - kGeometryRamViewAddress);
}

void HandDisplayListToWorker() {
  if (GeometryByte(kTextureChangedOffset) != 0) {
    // Offered only after a texel change; in other frames the processing keeps the texture view it
    // already has.
    CallUpper(DisplayServices().setListTextureRam, GetTextureRam());
    SetGeometryByte(kTextureChangedOffset, 0);
  }
  // Both flags are read before the call and cleared after it, whether or not the processing acted
  // on them.
  const uint8_t colours_changed = GeometryByte(kColoursChangedOffset);
  const uint8_t parameters_changed = GeometryByte(kParametersChangedOffset);
  const rex::MutableByteView descriptor = GetDisplayListDescriptor();
  const rex::MutableByteView ports = GetListPorts();
  descriptor.SetBe32(kDescriptorSizeWord, GeometryWord(kListSizeOffset));
  // An emulated address, not a host pointer; ResolveDisplayListAddress turns it back into bytes.
  // It stays the same wherever the append offset stands.
  descriptor.SetBe32(kDescriptorListWord, kGeometryRamViewAddress);  // the list memory's first word
  descriptor.SetBe32(kDescriptorExtraWord, ports.Be32(kListExtraPort));
  CallUpper(DisplayServices().processDisplayList, descriptor, GetColourBlock(), GetParameterBlock(), colours_changed,
            parameters_changed);
  SetGeometryByte(kColoursChangedOffset, 0);
  SetGeometryByte(kParametersChangedOffset, 0);
  // The descriptor keeps its words between frames, so if the processing leaves these two alone the
  // ports receive the previous values again.
  ports.SetBe32(kListResult0Port, descriptor.Be32(kDescriptorFourthWord));
  ports.SetBe32(kListResult1Port, descriptor.Be32(kDescriptorFifthWord));
}

// --- board operations -------------------------------------------------------------------------------

uint32_t BoardOpNone() { return 0; }

uint32_t BoardOpToggleFlag() {
  BoardStatus().statusToggle ^= 1;
  return 0;
}

uint32_t BoardOpPokeA1() {
  WriteEmulatedHalf(0x510DAC, 1);
  return 0;
}

// The halfword lands in work RAM low byte first: 150 is stored as 0x96, 0x00.
uint32_t BoardOpPokeA150() {
  WriteEmulatedHalf(0x510DAC, 150);
  return 0;
}

uint32_t BoardOpPokeB1() {
  WriteEmulatedHalf(0x512DAC, 1);
  return 0;
}

uint32_t BoardOpPokeB150() {
  WriteEmulatedHalf(0x512DAC, 150);
  return 0;
}

// The result is not the stored mode: this stores 0 and returns 1. The saved return address stays
// as it was.
uint32_t BoardOpClearMode() {
  BoardStatus().statusMode = 0;
  return 1;
}

uint32_t BoardOpSetMode2() {
  BoardStatus().statusMode = 2;
  return 2;
}

uint32_t BoardOpSaveReturnIp() {
  BoardStatus().statusReturnIp = GetCpuRegisterBlock(MainCpu()).slots[kSlotRip];
  BoardStatus().statusMode = 2;
  return 2;
}

uint32_t BoardOpRestart() {
  BoardStatus().statusMode = 0;
  RestartMachine();
  return 0;
}

uint32_t BoardOpLookUpIp() { return 0; }
uint32_t BoardOpTestInput() { return 0; }

// The result is always 0; what the walk finds goes only to the trace log.
uint32_t BoardOpWalkFrames() {
  // The saved frames are read most significant byte first, each address translated before it
  // is read; the walk stops at the first frame outside the memory windows.
  const std::vector<uint32_t> chain = CollectCallChain(MainCpu(), kMaxCallChainFrames);
  // Frame 0 is the innermost call.
  for (size_t k = 0; k < chain.size(); ++k) {
    uint32_t offset = 0;
    // The entry is the value listed for the range holding the address, and offset is the distance
    // from that range's start.
    const uint32_t entry = FindCodeRangeEntry(chain[k], &offset);
    rex::log::Trace(kBoardLinkLog, "frame {}: return 0x{:06X}, code range 0x{:X} + 0x{:X}", k, chain[k], entry, offset);
  }
  return 0;
}

namespace {

// A view, not a copy: the array given to SetBoardOperationTable must outlive its use here. While
// it is empty, every index runs nothing.
std::span<const BoardOperation> g_operation_table;

struct NamedOperation {
  std::string_view name;
  BoardOperation operation;
};
constexpr NamedOperation kOperationsByName[] = {
    {"BoardOpNone", &BoardOpNone},         {"BoardOpToggleFlag", &BoardOpToggleFlag},
    {"BoardOpPokeA1", &BoardOpPokeA1},     {"BoardOpPokeA150", &BoardOpPokeA150},
    {"BoardOpPokeB1", &BoardOpPokeB1},     {"BoardOpPokeB150", &BoardOpPokeB150},
    {"BoardOpClearMode", &BoardOpClearMode}, {"BoardOpSetMode2", &BoardOpSetMode2},
    {"BoardOpSaveReturnIp", &BoardOpSaveReturnIp}, {"BoardOpRestart", &BoardOpRestart},
    {"BoardOpLookUpIp", &BoardOpLookUpIp}, {"BoardOpTestInput", &BoardOpTestInput},
    {"BoardOpWalkFrames", &BoardOpWalkFrames},
};

}  // namespace

void SetBoardOperationTable(std::span<const BoardOperation> table) { g_operation_table = table; }

// The match is exact. SetWord512DacToOne has no entry of its own, so that name gives null.
BoardOperation FindBoardOperation(std::string_view name) {
  for (const NamedOperation& n : kOperationsByName) {
    if (n.name == name) return n.operation;
  }
  return nullptr;
}

uint32_t RunBoardOperation(uint32_t index) {
  // The bounds test must come first, since it guards the read of the entry. A null entry also
  // gives 0, which a caller cannot tell from an operation that returned 0.
  return index < g_operation_table.size() && g_operation_table[index] ? g_operation_table[index]() : 0;
}

}  // namespace title::board
