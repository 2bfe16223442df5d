// The run loop over pre-decoded instructions. Every instruction word of the program image has
// an entry, made the first time the word runs: its handler, its operand slots and constants
// taken out of the word once, and the word (with its displacement word, where the form has
// one) it was made from. Each fetch compares the words in memory with the entry's, so a store
// into the program image, a host write and a write over the previous word's displacement all
// make the entry anew before it runs. The loop dispatches by threaded jumps: the common integer
// instructions, the loads and stores that hit plain work RAM, lda and the relative branches
// run inside the loop without a call and without touching the processor's IP fields; every
// other instruction runs its table handler with the IP written first, exactly as the plain
// step loop runs it. Stop, halt and interrupt can only come from those handlers and from the
// timer tick, so only there does the loop look for them.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/memory_format.h"
#include "title/board/cpu/reg_format.h"

namespace title::board {
namespace {

// What the loop does with an entry.
enum Op : uint8_t {
  kDecode = 0,  // an entry not made yet
  kGeneric,     // the table handler
  kAddo, kSubo, kMulo, kAnd, kAndnot, kNotand, kNand, kNor, kOr, kXor, kXnor, kNot, kNotor, kOrnot,
  kSetbit, kClrbit, kNotbit, kRotate, kShlo, kShro, kShri, kMov, kAddc,
  kCmpo, kCmpi, kCmpinco, kCmpdeco, kModify, kExtract, kScanbit, kDivo, kRemo, kEmul,
  kLda, kLd, kSt,
  kLdaBase, kLdBase, kStBase,  // the forms without an index register: r[a] + constant
  kB, kBranchIf, kCmpob, kCmpib,
  kOpCount
};

struct Entry {
  uint64_t words;      // the instruction word and the word after it, as in memory
  int32_t target;      // where the loop continues for it, from the decode step's label: 0 (the
                       // decode step) for an entry not made yet, as zero-filled memory gives
  uint32_t constant;   // address constant (lda, ld, st) or taken increment (branches)
  uint8_t op;
  uint8_t a, b, c;     // REG: src1, src2, dst; memory: abase (32: none), index (32: none), reg;
                       // COBR: src1, src2
  uint8_t shift;       // index scale
  uint8_t length;      // 4 or 8
  uint8_t mask;        // branch condition mask
  uint8_t unused[9];
};
static_assert(sizeof(Entry) == 32);  // an IP times 8 is its entry's offset

constexpr uint8_t kZeroSlot = kRegisterSlots;  // literal 0

// The entries of one program image, one per word; zero-filled memory is an empty table, so
// the table takes host memory only where the program runs.
struct Cache {
  const uint8_t* image = nullptr;
  size_t size = 0;
  Entry* entries = nullptr;
};

Cache& CacheFor(const MainCpuState& cpu) {
  static Cache cache;
  if (cache.image != cpu.FetchBase.data() || cache.size != cpu.FetchBase.size()) {
    std::free(cache.entries);
    cache.image = cpu.FetchBase.data();
    cache.size = cpu.FetchBase.size();
    cache.entries = cache.size >= 16 ? static_cast<Entry*>(std::calloc(cache.size / 4, sizeof(Entry))) : nullptr;
  }
  return cache;
}

struct RegOp {
  CpuHandler handler;
  Op op;
};
const RegOp kRegOps[] = {
    {&ExecuteAddo, kAddo},     {&ExecuteSubo, kSubo},       {&ExecuteMulo, kMulo},       {&ExecuteAnd, kAnd},
    {&ExecuteAndnot, kAndnot}, {&ExecuteNotand, kNotand},   {&ExecuteNand, kNand},       {&ExecuteNor, kNor},
    {&ExecuteOr, kOr},         {&ExecuteXor, kXor},         {&ExecuteXnor, kXnor},       {&ExecuteNot, kNot},
    {&ExecuteNotor, kNotor},   {&ExecuteOrnot, kOrnot},     {&ExecuteSetbit, kSetbit},   {&ExecuteClrbit, kClrbit},
    {&ExecuteNotbit, kNotbit}, {&ExecuteRotate, kRotate},   {&ExecuteShlo, kShlo},       {&ExecuteShro, kShro},
    {&ExecuteShri, kShri},     {&ExecuteMov, kMov},         {&ExecuteAddc, kAddc},       {&ExecuteCmpinco, kCmpinco},
    {&ExecuteCmpdeco, kCmpdeco}, {&ExecuteModify, kModify}, {&ExecuteExtract, kExtract}, {&ExecuteScanbit, kScanbit},
    {&ExecuteDivo, kDivo},     {&ExecuteRemo, kRemo},
};

struct BranchOp {
  CpuHandler handler;
  Op op;
  uint8_t mask;
};
const BranchOp kBranchOps[] = {
    {&ExecuteBno, kBranchIf, 0},    {&ExecuteBg, kBranchIf, 1},      {&ExecuteBe, kBranchIf, 2},
    {&ExecuteBge, kBranchIf, 3},    {&ExecuteBl, kBranchIf, 4},      {&ExecuteBne, kBranchIf, 5},
    {&ExecuteBle, kBranchIf, 6},    {&ExecuteBo, kBranchIf, 7},      {&ExecuteCmpobg, kCmpob, 1},
    {&ExecuteCmpobe, kCmpob, 2},    {&ExecuteCmpobge, kCmpob, 3},    {&ExecuteCmpobl, kCmpob, 4},
    {&ExecuteCmpobne, kCmpob, 5},   {&ExecuteCmpoble, kCmpob, 6},    {&ExecuteCmpibno, kCmpib, 0},
    {&ExecuteCmpibg, kCmpib, 1},    {&ExecuteCmpibe, kCmpib, 2},     {&ExecuteCmpibge, kCmpib, 3},
    {&ExecuteCmpibl, kCmpib, 4},    {&ExecuteCmpibne, kCmpib, 5},    {&ExecuteCmpible, kCmpib, 6},
    {&ExecuteCmpibo, kCmpib, 7},
};

// The memory-format handler of (op, form), or the form's index when `handler` is one.
template <LoadOp L>
int LoadFormOf(CpuHandler h) {
  int i = 0;
  for (MemForm f : kAllMemForms) {
    CpuHandler candidate = nullptr;
    switch (f) {
#define ZQR_FORM(F) \
  case MemForm::F: candidate = &ExecuteLoad<L, MemForm::F>; break;
      ZQR_FORM(kOffset) ZQR_FORM(kAbaseOffset) ZQR_FORM(kAbase) ZQR_FORM(kIpDisp) ZQR_FORM(kAbaseIndex)
      ZQR_FORM(kDisp) ZQR_FORM(kAbaseDisp) ZQR_FORM(kIndexDisp) ZQR_FORM(kAbaseIndexDisp)
#undef ZQR_FORM
    }
    if (candidate == h) return i;
    ++i;
  }
  return -1;
}

int StoreWordFormOf(CpuHandler h) {
  int i = 0;
  for (MemForm f : kAllMemForms) {
    CpuHandler candidate = nullptr;
    switch (f) {
#define ZQR_FORM(F) \
  case MemForm::F: candidate = &ExecuteStore<StoreOp::kSt, MemForm::F>; break;
      ZQR_FORM(kOffset) ZQR_FORM(kAbaseOffset) ZQR_FORM(kAbase) ZQR_FORM(kIpDisp) ZQR_FORM(kAbaseIndex)
      ZQR_FORM(kDisp) ZQR_FORM(kAbaseDisp) ZQR_FORM(kIndexDisp) ZQR_FORM(kAbaseIndexDisp)
#undef ZQR_FORM
    }
    if (candidate == h) return i;
    ++i;
  }
  return -1;
}

// The parts of a form's effective address: r[a] + (r[b] << shift) + constant.
void AddressParts(Entry& e, MemForm f, uint32_t w, uint32_t disp, uint32_t ip) {
  const uint8_t abase = static_cast<uint8_t>((w >> 14) & 31), index = static_cast<uint8_t>(w & 31);
  e.a = kZeroSlot;
  e.b = kZeroSlot;
  e.shift = static_cast<uint8_t>((w >> 7) & 7);
  e.constant = 0;
  switch (f) {
    case MemForm::kOffset: e.constant = w & 0xFFFu; break;
    case MemForm::kAbaseOffset: e.a = abase; e.constant = w & 0xFFFu; break;
    case MemForm::kAbase: e.a = abase; break;
    case MemForm::kIpDisp: e.constant = ip + 8u + disp; break;
    case MemForm::kAbaseIndex: e.a = abase; e.b = index; break;
    case MemForm::kDisp: e.constant = disp; break;
    case MemForm::kAbaseDisp: e.a = abase; e.constant = disp; break;
    case MemForm::kIndexDisp: e.b = index; e.constant = disp; break;
    case MemForm::kAbaseIndexDisp: e.a = abase; e.b = index; e.constant = disp; break;
  }
  if (e.b == kZeroSlot) e.shift = 0;
  e.length = static_cast<uint8_t>(MemFormLength(f));
}

// Whether the word's form carries a displacement word (the entry must compare it too).
bool HasDisplacement(uint32_t w) {
  if ((w >> 24) < 0x80 || (w & 0x1000) == 0) return false;
  const uint32_t mode = (w >> 10) & 15;
  return mode == 5 || mode >= 12;
}

// `sequential_end`: the first IP from which an instruction that goes on in sequence could
// reach the last word (those near the end of the image run their handler, so the loop never
// needs a bounds check after an instruction that continues in sequence).
void MakeEntry(Entry& e, uint32_t ip, uint32_t w, uint32_t next_word, uint32_t sequential_end) {
  e = Entry{};
  // Both words are kept and compared, also for a form without a displacement: a change of
  // the next word then makes this entry anew too, which costs a decode and nothing else.
  e.words = uint64_t{w} | (uint64_t{next_word} << 32);
  e.length = HasDisplacement(w) ? 8 : 4;
  e.op = kGeneric;
  if (ip >= sequential_end) return;
  const CpuHandler h = CpuHandlerTable[HandlerIndex(w)];
  const uint32_t op = w >> 24;
  if (op >= 0x40 && op < 0x80) {
    if (w & 0x2000) return;  // a literal destination: the handler drops the result
    e.a = static_cast<uint8_t>(Src1Slot(w));
    e.b = static_cast<uint8_t>(Src2Slot(w));
    e.c = static_cast<uint8_t>(DstSlot(w));
    for (const RegOp& r : kRegOps) {
      if (r.handler == h) {
        e.op = r.op;
        return;
      }
    }
    if (h == &ExecuteCmpo) e.op = kCmpo;
    if (h == &ExecuteCmpi) e.op = kCmpi;
    if (h == &ExecuteEmul && e.c < kRegisterSlots - 1) e.op = kEmul;  // both words land in registers
    return;
  }
  if (op < 0x40) {
    if (h == &ExecuteB) {
      e.op = kB;
      e.constant = CtrlDisplacement(w);
      return;
    }
    for (const BranchOp& b : kBranchOps) {
      if (b.handler != h) continue;
      e.op = b.op;
      e.mask = b.mask;
      if (b.op == kBranchIf) {
        e.constant = CtrlDisplacement(w);
      } else {
        e.constant = CobrDisplacement(w);
        e.a = static_cast<uint8_t>(((w >> 19) & 31) | ((w >> 8) & 32));
        e.b = static_cast<uint8_t>((w >> 14) & 31);
      }
      return;
    }
    return;
  }
  int form = LoadFormOf<LoadOp::kLda>(h);
  Op mem = kLda;
  if (form < 0) {
    form = LoadFormOf<LoadOp::kLd>(h);
    mem = kLd;
  }
  if (form < 0) {
    form = StoreWordFormOf(h);
    mem = kSt;
  }
  if (form < 0) return;
  AddressParts(e, kAllMemForms[form], w, next_word, ip);
  e.c = static_cast<uint8_t>((w >> 19) & 31);
  e.op = mem;
  if (e.b == kZeroSlot) e.op = mem == kLda ? kLdaBase : mem == kLd ? kLdBase : kStBase;
}

inline uint32_t FoldIp(uint32_t off) {
  if (off - 0x200000u < 0x40000u) return off - 0x200000u;
  if (off >= 0xF0000000u) return off & 0xFFFFFu;
  return off;
}

inline uint32_t CompareCode(bool less, bool equal) { return less ? 4u : equal ? 2u : 1u; }

inline bool WorkRamIsPlain() {
  const BusPage& p = MemoryPageTable[BusPageOf(kWorkRamStart)];
  return p.read32 == &ReadEmulatedWordInto && p.write32 == &WriteWorkRam32;
}

}  // namespace

CpuRunEnd RunMainCpuLoop(MainCpuState& cpu, uint64_t max_instructions) {
  if (cpu.Halted) return CpuRunEnd::kHalt;
  Cache& cache = CacheFor(cpu);
  if (cache.entries == nullptr) return RunMainCpuLoopStepwise(cpu, max_instructions);
  // Each op's label as its distance from the decode step's, so that the zero of a fresh entry
  // is the decode step.
#define LABEL(name) static_cast<int32_t>(static_cast<char*>(&&name) - static_cast<char*>(&&op_decode))
  static const int32_t kLabels[kOpCount] = {
      LABEL(op_decode), LABEL(op_generic), LABEL(op_addo), LABEL(op_subo), LABEL(op_mulo), LABEL(op_and),
      LABEL(op_andnot), LABEL(op_notand), LABEL(op_nand), LABEL(op_nor), LABEL(op_or), LABEL(op_xor),
      LABEL(op_xnor), LABEL(op_not), LABEL(op_notor), LABEL(op_ornot), LABEL(op_setbit), LABEL(op_clrbit),
      LABEL(op_notbit), LABEL(op_rotate), LABEL(op_shlo), LABEL(op_shro), LABEL(op_shri), LABEL(op_mov),
      LABEL(op_addc), LABEL(op_cmpo), LABEL(op_cmpi), LABEL(op_cmpinco), LABEL(op_cmpdeco), LABEL(op_modify),
      LABEL(op_extract), LABEL(op_scanbit), LABEL(op_divo), LABEL(op_remo), LABEL(op_emul), LABEL(op_lda),
      LABEL(op_ld), LABEL(op_st), LABEL(op_lda_base), LABEL(op_ld_base), LABEL(op_st_base), LABEL(op_b),
      LABEL(op_branch_if), LABEL(op_cmpob), LABEL(op_cmpib)};
#undef LABEL
  char* const decode_label = static_cast<char*>(&&op_decode);

  uint32_t* const r = cpu.registers.slots.data();
  const uint8_t* const image = cache.image;
  Entry* const entries = cache.entries;
  // The last word an entry can start at (8 bytes must follow), in words: an IP past it, or
  // one off the word grid (the rotation puts its low bits on top), takes the plain step.
  const uint32_t last_word = static_cast<uint32_t>((cache.size - 8) / 4);
  const uint32_t sequential_end = static_cast<uint32_t>(cache.size - 16);
  char* const entry_bytes = reinterpret_cast<char*>(entries);
  uint8_t* const work_ram = GetWorkRamBase().data();
  // Loads and stores take plain work RAM directly when its page holds the plain handlers:
  // an offset into the work RAM below this bound (0 when the page holds others).
  uint32_t work_ram_bound = WorkRamIsPlain() ? kWorkRamSize - 3 : 0;
  // Whether a timer runs: the tick has nothing to do while none does.
  auto any_timer = [&cpu] {
    return (cpu.timers[0].TimerActive | cpu.timers[1].TimerActive | cpu.timers[2].TimerActive |
            cpu.timers[3].TimerActive) != 0;
  };
  bool timers = any_timer();
  // The IP as a 64-bit number, so indexing needs no widening: it stays below 2^32 because an
  // increment that goes on in sequence never leaves the image and a branch wraps it.
  uint64_t ip = cpu.IpPointer;
  uint64_t executed = 0;
  uint32_t left = kInstructionsPerSlice;
  Entry* e = nullptr;
  uint32_t n = 0;

  // The processor's IP fields as the plain loop keeps them, for handlers and on the way out.
  // The folds of the program image's mirrors wait for the next fetch (which takes the plain
  // step for a mirrored IP) or for the moment the IP is written.
#define SYNC_IP()                                      \
  do {                                                 \
    ip = FoldIp(static_cast<uint32_t>(ip));            \
    cpu.IpPointer = static_cast<uint32_t>(ip);         \
    cpu.registers.IpRecord = static_cast<uint32_t>(ip); \
  } while (0)
// After an instruction that went on in sequence: its entry ensured that the IP is on the word
// grid and inside the image, so the IP times 8 is the next entry's offset.
#define DISPATCH_NEXT()                                                            \
  do {                                                                             \
    e = reinterpret_cast<Entry*>(entry_bytes + ip * 8);                            \
    if (rex::LoadLe64(image + ip) != e->words) [[unlikely]] goto op_decode;        \
    goto *static_cast<void*>(decode_label + e->target);                                               \
  } while (0)
// After a branch, a handler or the tick: any IP.
#define DISPATCH()                                                                 \
  do {                                                                             \
    if (std::rotr(static_cast<uint32_t>(ip), 2) > last_word) [[unlikely]] goto slow; \
    DISPATCH_NEXT();                                                               \
  } while (0)
#define ADVANCE(increment)                   \
  do {                                       \
    ip += (increment);                       \
    if (--left == 0) [[unlikely]] goto tick; \
    DISPATCH_NEXT();                         \
  } while (0)
#define BRANCH(increment)                    \
  do {                                       \
    ip = static_cast<uint32_t>(ip + (increment)); \
    if (--left == 0) [[unlikely]] goto tick; \
    DISPATCH();                              \
  } while (0)
#define S1 r[e->a]
#define S2 r[e->b]
#define OUT(value)     \
  do {                 \
    r[e->c] = (value); \
    ADVANCE(4);        \
  } while (0)
#define SET_CC(cc) cpu.registers.AC = (cpu.registers.AC & ~7u) | (cc)

  // The first instruction takes the plain step, which also gives IpRecord its first value.
  goto slow_step;

slow:
  ip = FoldIp(static_cast<uint32_t>(ip));
  if (std::rotr(static_cast<uint32_t>(ip), 2) <= last_word) DISPATCH_NEXT();
slow_step:
  // Near or past the end of the image, or an IP off the word grid: the plain step.
  cpu.IpPointer = static_cast<uint32_t>(ip);
  StepMainCpuUnchecked(cpu);
  ip = cpu.IpPointer;
  if (cpu.StopRequest | cpu.Halted) goto leave;
  work_ram_bound = WorkRamIsPlain() ? kWorkRamSize - 3 : 0;
  timers = any_timer();
  BRANCH(0);

op_decode: {
  const uint32_t w = rex::LoadLe32(image + ip);
  MakeEntry(*e, static_cast<uint32_t>(ip), w, rex::LoadLe32(image + ip + 4), sequential_end);
  e->target = kLabels[e->op];
  goto *static_cast<void*>(decode_label + e->target);
}

op_generic: {
  SYNC_IP();
  const uint32_t w = static_cast<uint32_t>(e->words);
  n = CpuHandlerTable[HandlerIndex(w)](cpu, w, static_cast<uint32_t>(e->words >> 32));
  ip = FoldIp(cpu.IpPointer + n);
  if (cpu.StopRequest | cpu.Halted) goto leave;
  work_ram_bound = WorkRamIsPlain() ? kWorkRamSize - 3 : 0;
  timers = any_timer();
  BRANCH(0);
}

tick:
  // The timers tick after every 12 instructions; a tick that has no running timer changes
  // nothing, so the IP fields wait.
  left = kInstructionsPerSlice;
  executed += kInstructionsPerSlice;
  if (timers) {
    SYNC_IP();
    TickTimers(cpu, kInstructionsPerSlice);
    ip = cpu.IpPointer;
    timers = any_timer();
  }
  if (executed >= max_instructions) [[unlikely]] {
    SYNC_IP();
    return CpuRunEnd::kBudget;
  }
  if (cpu.Halted) [[unlikely]] {
    SYNC_IP();
    return CpuRunEnd::kHalt;
  }
  DISPATCH();

leave:
  SYNC_IP();
  if (cpu.Halted) return CpuRunEnd::kHalt;
  cpu.StopRequest = 0;
  return CpuRunEnd::kStop;

op_addo: OUT(S2 + S1);
op_subo: OUT(S2 - S1);
op_mulo: OUT(S2 * S1);
op_and: OUT(S2 & S1);
op_andnot: OUT(S2 & ~S1);
op_notand: OUT(S1 & ~S2);
op_nand: OUT(~(S2 & S1));
op_nor: OUT(~(S2 | S1));
op_or: OUT(S2 | S1);
op_xor: OUT(S2 ^ S1);
op_xnor: OUT(~(S2 ^ S1));
op_not: OUT(~S1);
op_notor: OUT(~S2 | S1);
op_ornot: OUT(S2 | ~S1);
op_setbit: OUT(S2 | (1u << (S1 & 31)));
op_clrbit: OUT(S2 & ~(1u << (S1 & 31)));
op_notbit: OUT(S2 ^ (1u << (S1 & 31)));
op_rotate: {
  const uint32_t k = S1 & 31, s2 = S2;
  OUT(k == 0 ? s2 : (s2 << k) | (s2 >> (32 - k)));
}
op_shlo: {
  const uint32_t k = S1;
  OUT(k < 32 ? S2 << k : 0u);
}
op_shro: {
  const uint32_t k = S1;
  OUT(k < 32 ? S2 >> k : 0u);
}
op_shri: {
  const uint32_t k = S1, s2 = S2;
  OUT(k < 32 ? static_cast<uint32_t>(static_cast<int32_t>(s2) >> k) : ((s2 & 0x80000000u) ? 0xFFFFFFFFu : 0u));
}
op_mov: OUT(S1);
op_addc: {
  const uint32_t s2 = S2;
  const uint32_t result = s2 + S1 + ((cpu.registers.AC >> 1) & 1);
  r[e->c] = result;
  cpu.registers.AC = (cpu.registers.AC & ~3u) | (result < s2 ? 2u : 0u);
  ADVANCE(4);
}
op_cmpo: {
  const uint32_t s1 = S1, s2 = S2;
  SET_CC(CompareCode(s1 < s2, s1 == s2));
  ADVANCE(4);
}
op_cmpi: {
  const int32_t s1 = static_cast<int32_t>(S1), s2 = static_cast<int32_t>(S2);
  SET_CC(CompareCode(s1 < s2, s1 == s2));
  ADVANCE(4);
}
op_cmpinco: {
  const uint32_t s1 = S1, s2 = S2;
  SET_CC(CompareCode(s1 < s2, s1 == s2));
  OUT(s2 + 1u);
}
op_cmpdeco: {
  const uint32_t s1 = S1, s2 = S2;
  SET_CC(CompareCode(s1 < s2, s1 == s2));
  OUT(s2 - 1u);
}
op_modify: {
  const uint32_t mask = S1;
  OUT((S2 & mask) | (r[e->c] & ~mask));
}
op_extract: {
  const uint32_t length = S2;
  uint32_t value = r[e->c] >> (S1 & 31);
  if (length < 32) value &= (1u << length) - 1u;
  OUT(value);
}
op_scanbit: {
  const uint32_t s1 = S1;
  if (s1 == 0) {
    SET_CC(0);
    OUT(0xFFFFFFFFu);
  }
  SET_CC(2);
  OUT(31u - static_cast<uint32_t>(std::countl_zero(s1)));
}
op_divo: {
  const uint32_t s1 = S1;
  if (s1 != 0) r[e->c] = S2 / s1;
  ADVANCE(4);
}
op_remo: {
  const uint32_t s1 = S1;
  if (s1 != 0) r[e->c] = S2 % s1;
  ADVANCE(4);
}
op_emul: {
  const uint64_t product = uint64_t{S1} * uint64_t{S2};
  r[e->c] = static_cast<uint32_t>(product);
  r[e->c + 1] = static_cast<uint32_t>(product >> 32);
  ADVANCE(4);
}
op_lda:
  r[e->c] = r[e->a] + (r[e->b] << e->shift) + e->constant;
  ADVANCE(e->length);
op_lda_base:
  r[e->c] = r[e->a] + e->constant;
  ADVANCE(e->length);
op_ld: {
  const uint32_t offset = r[e->a] + (r[e->b] << e->shift) + e->constant - kWorkRamStart;
  if (offset >= work_ram_bound) goto op_generic;
  r[e->c] = rex::LoadLe32(work_ram + offset);
  ADVANCE(e->length);
}
op_st: {
  const uint32_t offset = r[e->a] + (r[e->b] << e->shift) + e->constant - kWorkRamStart;
  if (offset >= work_ram_bound) goto op_generic;
  rex::StoreLe32(work_ram + offset, r[e->c]);
  ADVANCE(e->length);
}
op_ld_base: {
  const uint32_t offset = r[e->a] + e->constant - kWorkRamStart;
  if (offset >= work_ram_bound) goto op_generic;
  r[e->c] = rex::LoadLe32(work_ram + offset);
  ADVANCE(e->length);
}
op_st_base: {
  const uint32_t offset = r[e->a] + e->constant - kWorkRamStart;
  if (offset >= work_ram_bound) goto op_generic;
  rex::StoreLe32(work_ram + offset, r[e->c]);
  ADVANCE(e->length);
}
op_b: BRANCH(e->constant);
op_branch_if: {
  const uint32_t cc = cpu.registers.AC & 7;
  if (e->mask == 0 ? cc == 0 : (cc & e->mask) != 0) BRANCH(e->constant);
  ADVANCE(4);
}
op_cmpob: {
  const uint32_t a = S1, b = S2;
  SET_CC(CompareCode(a < b, a == b));
  if (cpu.registers.AC & e->mask & 7u) BRANCH(e->constant);
  ADVANCE(4);
}
op_cmpib: {
  const int32_t a = static_cast<int32_t>(S1), b = static_cast<int32_t>(S2);
  SET_CC(CompareCode(a < b, a == b));
  if (cpu.registers.AC & e->mask & 7u) BRANCH(e->constant);
  ADVANCE(4);
}

#undef SYNC_IP
#undef DISPATCH_NEXT
#undef DISPATCH
#undef ADVANCE
#undef BRANCH
#undef S1
#undef S2
#undef OUT
#undef SET_CC
}

}  // namespace title::board
