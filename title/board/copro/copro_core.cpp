// Reception, the two rings, the flush, the resets, the memory accessors and the list walk.
#include <cstring>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_log.h"

namespace title::board {
namespace {

// Takes words one at a time from the host, gathers a command with its parameters, runs its handler
// and hands back the results. ReceiveCoproWord reads the first word as a command number and queues
// the rest in the parameter ring; the handler pops them and pushes into the result ring, which
// FlushCoproResults empties into the result area as big-endian words. RunCoproCommandList is
// itself such a handler: it walks operations in the list memory, and each of these must move the
// position word forward or stop the list. Accesses outside a memory read zero or are dropped, with
// one warning per memory.
CoproState g_coprocessor;

constexpr const char* AreaName(CoproArea area) {
  switch (area) {
    case CoproArea::kDataMemory: return "data memory";
    case CoproArea::kMatrixStore: return "matrix store";
    case CoproArea::kSharedRam: return "shared RAM";
  }
  return "?";
}

void ReportOutside(CoproState& copro, CoproArea area, uint32_t index, bool write) {
  // Reads and writes share the one bit of their area, so a dropped write also silences the report
  // of a later read outside the same memory.
  const uint8_t bit = static_cast<uint8_t>(1u << static_cast<unsigned>(area));
  if (copro.outsideAccessLogged & bit) return;
  copro.outsideAccessLogged |= bit;
  rex::log::Warning(kCoproLog,
                    "{} of {} word {:#x} (outside; reads give 0, writes are dropped; "
                    "reported once)",
                    write ? "write" : "read", AreaName(area), index);
}

// The default handler of an unassigned command number: takes no parameters, pushes nothing.
void UnassignedCommand(CoproState& copro) {
  const uint32_t number = static_cast<uint32_t>(copro.currentCommand) & 0xFF;
  if (FirstReport(copro.unassignedCommandLogged, number)) {
    rex::log::Warning(kCoproLog, "command {:#04x} is not assigned; it does nothing", number);
  }
}

// The parameter count of 0 makes an unassigned command complete on its own command word, so the
// next word is again taken as a command number.
constexpr CoproCommandDescriptor kUnassignedDescriptor{&UnassignedCommand, 0};

// The default list operation of an unassigned operation number: ends the list.
void UnassignedListOperation(CoproState& copro) {
  const uint32_t number = copro.currentListOperation;
  bool first;
  // Numbers below 64 have a bit each in the 64-bit mask. Higher ones share a single flag, because
  // shifting by 64 or more is undefined; after 0xFFFF has been reported, 0x100 is silent.
  if (number < 64) {
    first = !(copro.unassignedOperationLogged & (uint64_t{1} << number));
    copro.unassignedOperationLogged |= uint64_t{1} << number;
  } else {
    first = !copro.highOperationLogged;
    copro.highOperationLogged = 1;
  }
  if (first) {
    rex::log::Warning(kCoproLog, "list operation {:#x} is not assigned; the list ends", number);
  }
  // The walk cannot step over an unknown operation, since only an operation's own handler moves
  // the position past its parameters.
  copro.listRunning = 0;
}

}  // namespace

CoproState& Coprocessor() { return g_coprocessor; }

void SetUpCoprocessor() {
  BuildSineTable();
  InstallTitleCoproTables(g_coprocessor);
}

// --- accessors --------------------------------------------------------------------------------

uint32_t ReadCoproWord(CoproState& copro, CoproArea area, uint32_t index) {
  switch (area) {
    case CoproArea::kDataMemory:
      if (index < kCoproDataWords) return copro.dataMemory[index];
      break;
    case CoproArea::kMatrixStore:
      if (index < kCoproStoreWords) return copro.matrixStore[index];
      break;
    case CoproArea::kSharedRam: {
      // The offset is computed in 64 bits because index 0x40000000 times 4 would wrap to 0 in 32
      // bits and reach word 0 instead of being rejected.
      const uint64_t offset = uint64_t{index} * 4;
      if (copro.listMemory.Has(offset, 4)) return rex::LoadBe32(copro.listMemory.data() + offset);
      break;
    }
  }
  ReportOutside(copro, area, index, false);
  return 0;
}

void WriteCoproWord(CoproState& copro, CoproArea area, uint32_t index, uint32_t value) {
  switch (area) {
    case CoproArea::kDataMemory:
      if (index < kCoproDataWords) {
        copro.dataMemory[index] = value;
        return;
      }
      break;
    case CoproArea::kMatrixStore:
      if (index < kCoproStoreWords) {
        copro.matrixStore[index] = value;
        return;
      }
      break;
    case CoproArea::kSharedRam: {
      const uint64_t offset = uint64_t{index} * 4;
      if (copro.listMemory.Has(offset, 4)) {
        rex::StoreBe32(copro.listMemory.data() + offset, value);
        return;
      }
      break;
    }
  }
  ReportOutside(copro, area, index, true);
}


// --- rings --------------------------------------------------------------------------------------

namespace {
// Gives the next free slot of a ring: read 250 with 6 words queued gives 256 & 255 = 0. The mask
// needs a ring size that is a power of two.
inline uint32_t Slot(int32_t read, int32_t count) {
  // (read + count) modulo 256 for any values the counters can take.
  return (static_cast<uint32_t>(read) + static_cast<uint32_t>(count)) & (kCoproRingWords - 1);
}
}  // namespace

// Does not check that a word is queued. A pop too many returns whatever the slot still holds and
// takes the count below zero; ReceiveCoproWord zeroes both counters after the handler.
uint32_t PopCoproInt(CoproState& copro) {
  const uint32_t slot = static_cast<uint32_t>(copro.parameterRead) & (kCoproRingWords - 1);
  const uint32_t value = copro.parameterRing[slot];
  copro.parameterRead = static_cast<int32_t>((slot + 1) & (kCoproRingWords - 1));
  copro.parameterCount = static_cast<int32_t>(static_cast<uint32_t>(copro.parameterCount) - 1);
  return value;
}

float PopCoproFloat(CoproState& copro) { return BitsFloat(PopCoproInt(copro)); }

// Never refuses a word: past 256 results the oldest slots are overwritten while the count keeps
// growing, which is how the flush notices the excess.
void PushCoproInt(CoproState& copro, uint32_t value) {
  copro.resultRing[Slot(copro.resultRead, copro.resultCount)] = value;
  copro.resultCount = static_cast<int32_t>(static_cast<uint32_t>(copro.resultCount) + 1);
}

void PushCoproFloat(CoproState& copro, float value) { PushCoproInt(copro, FloatBits(value)); }

void PushCoproWord(CoproState& copro, uint32_t value) { PushCoproInt(copro, value & 0xFFFF); }

// Returns the number of bytes moved, or 0 when nothing is queued; that value becomes the reply to
// the word that completed the command.
int32_t FlushCoproResults(CoproState& copro) {
  const int32_t count = copro.resultCount;
  if (count <= 0) return 0;
  uint32_t moved = static_cast<uint32_t>(count);
  if (moved > kCoproResultAreaWords) {
    const uint32_t number = static_cast<uint32_t>(copro.currentCommand) & 0xFF;
    if (FirstReport(copro.overPushLogged, number)) {
      rex::log::Warning(kCoproLog,
                        "command {:#04x} pushed {} results; the first 256 words of the ring "
                        "are moved and the rest dropped",
                        number, moved);
    }
    moved = kCoproResultAreaWords;
  }
  const uint32_t read = static_cast<uint32_t>(copro.resultRead);
  for (uint32_t i = 0; i < moved; ++i) {
    copro.resultArea.SetBe32(size_t{i} * 4, copro.resultRing[(read + i) & (kCoproRingWords - 1)]);
  }
  // Advances by the full count, not by the words moved, so the read index lands where the next
  // push would have gone. 300 results from slot 0 leave it at 300 & 255 = 44.
  copro.resultRead = static_cast<int32_t>((read + static_cast<uint32_t>(count)) & (kCoproRingWords - 1));
  copro.resultCount = 0;
  return static_cast<int32_t>(moved * 4);
}

// --- reception ----------------------------------------------------------------------------------

int32_t ReceiveCoproWord(CoproState& copro, uint32_t word) {
  // A current command of -1 means idle, so this word is a command number, of which the low 8 bits
  // count. It is not queued as a parameter.
  if (copro.currentCommand == -1) {
    const uint32_t number = word & 0xFF;
    const CoproCommandDescriptor* descriptor = &kUnassignedDescriptor;
    if (copro.commandTable && (*copro.commandTable)[number].handler) {
      descriptor = &(*copro.commandTable)[number];
    }
    copro.currentDescriptor = descriptor;
    copro.currentCommand = static_cast<int32_t>(number);
    copro.remainingWords = descriptor->parameterCount;
    // Zero runs the handler at once. A negative count still waits for one word, after which it is
    // not above zero and the command completes.
    if (copro.remainingWords != 0) return -1;
  } else {
    copro.parameterRing[Slot(copro.parameterRead, copro.parameterCount)] = word;
    copro.parameterCount = static_cast<int32_t>(static_cast<uint32_t>(copro.parameterCount) + 1);
    copro.remainingWords = static_cast<int32_t>(static_cast<uint32_t>(copro.remainingWords) - 1);
    if (copro.remainingWords > 0) {
      // For this command the count cycles instead of running out: the fourth word of a group
      // leaves 1, which is set back to 5 and answered with 4. The handler runs only after a
      // terminator.
      if (copro.currentCommand == static_cast<int32_t>(kCoproGroupCommand)) {
        if (copro.remainingWords == 1) {
          copro.remainingWords = 5;
          return 4;
        }
        // A count of 4 here means the word opened a group, the one place where 0xFFFFFFFF
        // terminates. The count of 1 lets exactly one more word in. This test must follow the one
        // above, which would take that 1 for the end of a group.
        if (copro.remainingWords == 4 && word == 0xFFFFFFFFu) copro.remainingWords = 1;
      }
      return -1;
    }
  }
  const CoproCommandDescriptor* descriptor =
      copro.currentDescriptor ? copro.currentDescriptor : &kUnassignedDescriptor;
  descriptor->handler(copro);
  // Zeroed whatever the handler popped, so a handler that takes too few or too many words cannot
  // shift the parameters of the next command.
  copro.parameterRead = 0;
  copro.parameterCount = 0;
  const int32_t flushed = FlushCoproResults(copro);
  // Goes idle only after the flush, which names the current command in its warning.
  copro.currentCommand = -1;
  return flushed;
}

int32_t WriteCoproFifo(uint32_t word) { return ReceiveCoproWord(g_coprocessor, word); }

// --- resets -------------------------------------------------------------------------------------

void ResetCoproAccumulator(CoproState& copro) { copro.accumulatorIndex = kAccumulatorWord; }

// Leaves the ring contents, the tables, the two attached areas, the list-walk fields and the
// reported-once flags as they are.
void ClearCoproState(CoproState& copro) {
  copro.currentCommand = -1;
  copro.currentListOperation = 0;
  copro.currentDescriptor = nullptr;
  copro.dataMemory.fill(0);
  copro.matrixStore.fill(0);
  copro.parameterRead = 0;
  copro.resultCount = 0;
  copro.parameterCount = 0;
  copro.resultRead = 0;
  ResetCoproAccumulator(copro);
}

void ResetCoprocessor(CoproState& copro, rex::MutableByteView list_memory,
                      rex::MutableByteView result_destination) {
  ClearCoproState(copro);
  copro.listMemory = list_memory;
  copro.resultArea = result_destination;
}

// --- command lists ------------------------------------------------------------------------------

void RunCoproCommandList(CoproState& copro) {
  const uint32_t start = PopCoproInt(copro);
  copro.listRunning = 1;
  // The position lives in data memory so that operation handlers can read it and move it.
  SetDataWord(copro, kListPositionWord, start);
  const int64_t list_words = static_cast<int64_t>(copro.listMemory.size() / 4);
  while (copro.listRunning) {
    const int32_t position = static_cast<int32_t>(DataWord(copro, kListPositionWord));
    // The position is compared as a signed number, so a start of 0x80000000 is rejected here,
    // before anything is read or pushed.
    if (position < 0 || position >= list_words) {
      rex::log::Warning(kCoproLog, "command list left the list memory at word {:#x}; the list ends",
                        static_cast<uint32_t>(position));
      copro.listRunning = 0;
      break;
    }
    copro.nextParameterIndex = static_cast<int32_t>(static_cast<uint32_t>(position) + 1);
    const uint16_t operation = static_cast<uint16_t>(SharedWord(copro, static_cast<uint32_t>(position)));
    copro.currentListOperation = operation;
    // Pushed before the handler runs, so each operation's number precedes its own results; the
    // stop operation's number is pushed too.
    PushCoproWord(copro, operation);
    CoproHandler handler = &UnassignedListOperation;
    if (copro.listOperationTable && operation < kCoproListOperationCount &&
        (*copro.listOperationTable)[operation]) {
      handler = (*copro.listOperationTable)[operation];
    }
    handler(copro);
    // A stopped list keeps its position, so this must come before the check for progress, which
    // would otherwise warn about every normal end.
    if (!copro.listRunning) break;
    const int32_t next = static_cast<int32_t>(DataWord(copro, kListPositionWord));
    // Since the position must grow at each step and is bounded by the list length, the walk ends
    // whatever the list holds.
    if (next <= position) {
      rex::log::Warning(kCoproLog,
                        "list operation {:#x} at word {:#x} did not advance the list; the list ends",
                        operation, static_cast<uint32_t>(position));
      copro.listRunning = 0;
    }
  }
}

void StopCoproCommandList(CoproState& copro) { copro.listRunning = 0; }

}  // namespace title::board
