// Runs arbitrary bytes as an i960 program: every instruction word, addressing form, frame,
// interrupt and bus access must stay defined and inside the board's memory, and the run loop
// over pre-decoded instructions must end exactly as the stepwise loop does. The first byte
// chooses between a bare processor and one reset from the bytes' own boot record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reset.h"

namespace {

// Zeroes a block of board memory at the cost of the pages the last run touched rather than of
// the whole 3 MiB: the blocks are static, zero-initialised memory, so whole pages can go back
// to the kernel (they read as zero again); the ragged ends are cleared by hand. Where that
// does not give zeros (checked once), every byte is cleared.
bool g_pages_return_zero = false;

void ZeroBlock(rex::MutableByteView block) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block.data());
  const uintptr_t end = begin + block.size();
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
  const uintptr_t last = end & ~(page - 1);
  if (!g_pages_return_zero || first >= last ||
      madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    std::memset(block.data(), 0, block.size());
    return;
  }
  std::memset(block.data(), 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

bool PagesReturnZero(rex::MutableByteView block) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block.data()) + page - 1) & ~(page - 1);
  auto* probe = reinterpret_cast<uint8_t*>(first + page);
  if (first + 2 * page > reinterpret_cast<uintptr_t>(block.data()) + block.size()) return false;
  std::memset(probe, 0xA5, page);
  if (madvise(probe, page, MADV_DONTNEED) != 0) return false;
  for (uintptr_t i = 0; i < page; ++i) {
    if (probe[i] != 0) {
      std::memset(probe, 0, page);
      return false;
    }
  }
  return true;
}

// As the bare processor of the CPU harness, with the memory cleared by ZeroBlock.
void SetUpBareCpuQuickly(title::board::MainCpuState& cpu) {
  using namespace title::board;
  ZeroBlock(GetProgramImageBase());
  ZeroBlock(GetWorkRamBase());
  LatchWord() = 0;
  ResetMemoryPageTable();
  ClearMainCpuState(cpu);
  cpu.FetchBase = GetProgramImageBase();
  cpu.LowRamBase = GetLowRamBase();
  cpu.WorkRamBase = GetWorkRamBase();
  SetHookRunner(nullptr, nullptr);
}

uint32_t FuzzHook(title::board::MainCpuState& cpu, uint32_t index, void*) {
  if (index & 1) title::board::RequestCpuStop(cpu);
  if (index & 4) title::board::RaiseInterruptZero(cpu);
  return index & 2 ? 0u - 8u : 4u;
}

using RunLoop = title::board::CpuRunEnd (*)(title::board::MainCpuState&, uint64_t);

// The bytes of a block of board memory that are not zero after a run: each page the kernel holds
// for it (mincore) whose bytes are not all zero, and the ragged ends beside the whole pages.
// A page the run never touched reads as zero (ZeroBlock gave it back), so two runs left the
// same memory exactly when they keep the same pages. Reading whole pages of untouched memory
// byte by byte, and comparing 3 MiB with an intercepted memcmp, cost more than the runs.
struct Page {
  uint32_t offset;
  std::vector<uint8_t> bytes;
  bool operator==(const Page&) const = default;
};
using Pages = std::vector<Page>;

// Outside coverage: these loops are the harness's, not the code under test, and their
// comparisons would otherwise be traced word by word.
__attribute__((no_sanitize("coverage"))) bool AllZero(const uint8_t* bytes, size_t size) {
  uint64_t any = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    any |= word;
  }
  for (size_t i = size & ~size_t{7}; i < size; ++i) any |= bytes[i];
  return any == 0;
}

__attribute__((no_sanitize("coverage"))) void KeepIfNotZero(const uint8_t* base, uint32_t offset, size_t size, Pages& out) {
  if (size == 0 || AllZero(base + offset, size)) return;
  out.push_back({offset, std::vector<uint8_t>(base + offset, base + offset + size)});
}

__attribute__((no_sanitize("coverage"))) void KeepNonZero(rex::MutableByteView block, Pages& out) {
  out.clear();
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block.data());
  const uintptr_t end = begin + block.size();
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
  const uintptr_t last = end & ~(page - 1);
  if (first >= last) {
    KeepIfNotZero(block.data(), 0, block.size(), out);
    return;
  }
  static std::vector<unsigned char> resident;
  resident.assign((last - first) / page, 1);
  if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0) resident.assign(resident.size(), 1);
  KeepIfNotZero(block.data(), 0, first - begin, out);
  for (size_t p = 0; p < resident.size(); ++p) {
    if (resident[p] & 1) KeepIfNotZero(block.data(), static_cast<uint32_t>(first - begin + p * page), page, out);
  }
  KeepIfNotZero(block.data(), static_cast<uint32_t>(last - begin), end - last, out);
}

// The processor's state and the board's memory after a run, for the comparison of the loops.
struct Outcome {
  title::board::CpuRunEnd end;
  title::board::MainCpuState cpu;
  Pages image, work_ram;
};

// The run of the bytes on one loop (see LLVMFuzzerTestOneInput).
void RunInput(const uint8_t* data, size_t size, RunLoop loop, Outcome& out) {
  using namespace title::board;
  const uint8_t mode = data[0];
  ++data;
  --size;
  MainCpuState& cpu = MainCpu();
  SetUpBareCpuQuickly(cpu);
  InstallCpuBusWindows();
  // 32 bytes seed g0-g7 (or, booted, the work RAM); the rest is the program image from 0 and
  // again at the top of the image, so that mirrors and the image's end are reached too.
  const size_t seed = size < 32 ? size : 32;
  auto image = GetProgramImageBase();
  image.Write(0, data + seed, size - seed);
  if (size - seed <= kProgramImageSize) image.Write(kProgramImageSize - (size - seed), data + seed, size - seed);
  if (mode & 1) {
    GetWorkRamBase().Write(0, data, seed);
    ResetMainCpu(cpu);
    cpu.registers.PC = (mode & 2) ? 0 : cpu.registers.PC;  // sometimes let interrupts in
    cpu.IMSK = mode;
  } else {
    for (size_t k = 0; k + 4 <= seed; k += 4) cpu.registers.slots[16 + k / 4] = rex::LoadLe32(data + k);
  }
  SetHookRunner(&FuzzHook, nullptr);
  out.end = loop(cpu, 20000);
  SetHookRunner(nullptr, nullptr);
  for (uint32_t n = 0; n < 32; ++n) {
    if (cpu.registers.slots[32 + n] != n) __builtin_trap();
  }
  out.cpu = cpu;
  KeepNonZero(image, out.image);
  KeepNonZero(GetWorkRamBase(), out.work_ram);
}

bool SameState(const title::board::MainCpuState& a, const title::board::MainCpuState& b) {
  bool same = a.registers.slots == b.registers.slots && std::memcmp(&a.registers.fp, &b.registers.fp, sizeof a.registers.fp) == 0 &&
              a.registers.AC == b.registers.AC && a.registers.PC == b.registers.PC &&
              a.registers.IpRecord == b.registers.IpRecord && a.IpPointer == b.IpPointer && a.IPND == b.IPND &&
              a.IMSK == b.IMSK && a.StopRequest == b.StopRequest && a.Halted == b.Halted &&
              a.InterruptCheckRequest == b.InterruptCheckRequest && a.CallDepth == b.CallDepth &&
              a.InterruptCallDepth == b.InterruptCallDepth && a.ActiveVector == b.ActiveVector;
  for (size_t i = 0; i < a.timers.size(); ++i) {
    same = same && a.timers[i].TimerActive == b.timers[i].TimerActive && a.timers[i].TimerCountdown == b.timers[i].TimerCountdown;
  }
  return same;
}

}  // namespace

// The bytes run on the pre-decoded loop and on the stepwise loop it stands for: both must end
// the same way, with the same processor state and the same memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::board;
  static bool initialised = false;
  if (!initialised) {
    g_pages_return_zero = PagesReturnZero(GetProgramImageBase()) && PagesReturnZero(GetWorkRamBase());
    initialised = true;
  }
  if (size < 1) return 0;
  static Outcome stepwise, predecoded;
  RunInput(data, size, &RunMainCpuLoopStepwise, stepwise);
  RunInput(data, size, &RunMainCpuLoop, predecoded);
  if (stepwise.end != predecoded.end || !SameState(stepwise.cpu, predecoded.cpu) || stepwise.image != predecoded.image ||
      stepwise.work_ram != predecoded.work_ram) {
    __builtin_trap();
  }
  return 0;
}
