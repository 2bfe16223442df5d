// The run loop over pre-decoded instructions. Every instruction word of the program image has
// an entry, made the first time the word runs: the address of the code that runs it, its
// operand slots and constants taken out of the word once, and, for a relative branch, the entry
// it goes to. Entries are made a block at a time: from the word on, in sequence, up to the first
// instruction that leaves the sequence (a branch or one that runs its table handler) or the last
// one that starts inside the word's 256-byte line. Each entry knows how many instructions its
// block runs from it, so the instruction count is counted once per block: a block runs without
// counting when the next point at which the count matters (the end of the slice in which the
// first running timer expires, the end of the budget) lies beyond it, and instruction by
// instruction otherwise. The timers' ticks of the slices in between are held back and made
// before anything that could see the timers runs (see tick_up_to in RunMainCpuLoop).
//
// The program ROM is read only on the bus, so the entries stay valid until something writes
// the bytes they were made from: a bus write into the low RAM, a frame, a record or the
// interrupt table that the processor keeps there, or a host write, which names its bytes
// (ForgetDecodedInstructions). Such a write returns the lines it touches (and the line before,
// whose last instruction may reach into it) to "not decoded". A reset forgets every entry.
//
// The loop dispatches by threaded jumps: the common integer instructions (and cvtir into a
// register), the loads and stores that hit plain work RAM, lda, the relative branches (bbs and
// bbc too), calls and local returns whose frame lies in work RAM, bal and bx run inside the
// loop without a call and without touching the processor's IP fields, with the arithmetic
// controls in a host register; a word load or store outside plain work RAM makes its bus
// access from inside the block; every other instruction runs its table handler with the IP
// and the controls written first, exactly as the plain step loop runs it. Stop, halt and
// interrupt can only come from those handlers, the bus accesses and the timer tick, so only
// there does the loop look for them.
//
// The registers live in the processor's register block, so an instruction that reads what the
// one before it wrote would wait for the value to come back from memory. The loop keeps the
// last result in a host register as well (`acc`), and an entry made after one that wrote the
// slot it reads (src1, src2 or a store's data) runs code that takes the value from there. Which
// slot `acc` holds at an entry is worked out when the block is made and is reloaded whenever a
// block is entered from anywhere but the entry before.
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rex/base/clamped_bytes.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/float_ops.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/memory_format.h"
#include "title/board/cpu/reg_format.h"

namespace title::board {
namespace {

// The instructions the loop runs itself, with their bodies. S1 and S2 read the entry's source
// slots, OUT and SET write its destination; NEXT goes on in sequence, TAKE goes to an entry
// (branches), JUMP to an IP (returns, bx); FALLBACK runs the instruction's table handler
// instead (a frame outside work RAM), DEVICE_LOAD and DEVICE_STORE make a load's or a store's
// bus access from inside the block (an address outside plain work RAM).
//
// The ops of the first list write their destination slot, and each of them leaves the value
// the slot then holds in `acc` as well (OUT and SET do both). The loop keeps `acc` in a host
// register, so an entry whose source is the slot its predecessor in the block wrote takes the
// value from there (S1 or S2 read `acc` in the entry's forwarded code) instead of loading it
// back from the register block it was just stored to. The ops of the lists after it (compares,
// stores, branches) write no register and leave `acc` as it is.
#define ZQR_RESULT_OPS(X)                                                                          \
  X(addo, OUT(S2 + S1))                                                                            \
  X(subo, OUT(S2 - S1))                                                                            \
  X(mulo, OUT(S2 * S1))                                                                            \
  X(and_, OUT(S2 & S1))                                                                            \
  X(andnot, OUT(S2 & ~S1))                                                                         \
  X(notand, OUT(S1 & ~S2))                                                                         \
  X(nand, OUT(~(S2 & S1)))                                                                         \
  X(nor, OUT(~(S2 | S1)))                                                                          \
  X(or_, OUT(S2 | S1))                                                                             \
  X(xor_, OUT(S2 ^ S1))                                                                            \
  X(xnor, OUT(~(S2 ^ S1)))                                                                         \
  X(not_, OUT(~S1))                                                                                \
  X(notor, OUT(~S2 | S1))                                                                          \
  X(ornot, OUT(S2 | ~S1))                                                                          \
  X(setbit, OUT(S2 | (1u << (S1 & 31))))                                                           \
  X(clrbit, OUT(S2 & ~(1u << (S1 & 31))))                                                          \
  X(notbit, OUT(S2 ^ (1u << (S1 & 31))))                                                           \
  X(rotate, OUT(std::rotl(S2, static_cast<int>(S1 & 31))))                                         \
  X(shlo, {                                                                                        \
    const uint32_t k = S1;                                                                         \
    OUT(k < 32 ? S2 << k : 0u);                                                                    \
  })                                                                                               \
  X(shro, {                                                                                        \
    const uint32_t k = S1;                                                                         \
    OUT(k < 32 ? S2 >> k : 0u);                                                                    \
  })                                                                                               \
  X(shri, {                                                                                        \
    const uint32_t k = S1 < 31 ? S1 : 31;                                                          \
    OUT(static_cast<uint32_t>(static_cast<int32_t>(S2) >> k));                                     \
  })                                                                                               \
  X(mov, OUT(S1))                                                                                  \
  X(addc, {                                                                                        \
    const uint32_t s2 = S2, ac = AC;                                                               \
    const uint32_t result = s2 + S1 + ((ac >> 1) & 1);                                             \
    SET(result);                                                                                   \
    AC = (ac & ~3u) | (result < s2 ? 2u : 0u);                                                     \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(cmpinco, {                                                                                     \
    const uint32_t s1 = S1, s2 = S2;                                                               \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    OUT(s2 + 1u);                                                                                  \
  })                                                                                               \
  X(cmpdeco, {                                                                                     \
    const uint32_t s1 = S1, s2 = S2;                                                               \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    OUT(s2 - 1u);                                                                                  \
  })                                                                                               \
  X(modify, {                                                                                      \
    const uint32_t mask = S1;                                                                      \
    OUT((S2 & mask) | (r[e->c] & ~mask));                                                          \
  })                                                                                               \
  X(extract, {                                                                                     \
    const uint32_t length = S2;                                                                    \
    uint32_t value = r[e->c] >> (S1 & 31);                                                         \
    if (length < 32) value &= (1u << length) - 1u;                                                 \
    OUT(value);                                                                                    \
  })                                                                                               \
  X(scanbit, {                                                                                     \
    const uint32_t s1 = S1;                                                                        \
    SET_CC(s1 == 0 ? 0u : 2u);                                                                     \
    OUT(31u - static_cast<uint32_t>(std::countl_zero(s1)));                                        \
  })                                                                                               \
  X(divo, {                                                                                        \
    const uint32_t s1 = S1;                                                                        \
    if (s1 != 0) SET(S2 / s1);                                                                     \
    else acc = r[e->c];                                                                            \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(remo, {                                                                                        \
    const uint32_t s1 = S1;                                                                        \
    if (s1 != 0) SET(S2 % s1);                                                                     \
    else acc = r[e->c];                                                                            \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(emul, {                                                                                        \
    const uint64_t product = uint64_t{S1} * uint64_t{S2};                                          \
    SET(static_cast<uint32_t>(product));                                                           \
    r[e->c + 1] = static_cast<uint32_t>(product >> 32);                                            \
    NEXT(32);                                                                                      \
  })                                                                                               \
  /* cvtir into a register: the integer's nearest single, its bits */                             \
  X(cvtir, OUT(std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(S1)))))             \
  X(addo_l, OUT(S2 + e->constant))                                                                 \
  X(subo_l, OUT(S2 - e->constant))                                                                 \
  X(and_l, OUT(S2 & e->constant))                                                                  \
  X(or_l, OUT(S2 | e->constant))                                                                   \
  X(mov_l, OUT(e->constant))                                                                       \
  X(setbit_l, OUT(S2 | e->constant))                                                               \
  X(clrbit_l, OUT(S2 & e->constant))                                                               \
  X(notbit_l, OUT(S2 ^ e->constant))                                                               \
  X(rotate_l, OUT(std::rotl(S2, static_cast<int>(e->constant))))                                   \
  X(shlo_l, OUT(S2 << e->constant))                                                                \
  X(shro_l, OUT(S2 >> e->constant))                                                                \
  X(shri_l, OUT(static_cast<uint32_t>(static_cast<int32_t>(S2) >> e->constant)))                   \
  X(divo_l, OUT(S2 / e->constant))                                                                 \
  X(remo_l, OUT(S2 % e->constant))                                                                 \
  X(extract_l, OUT((r[e->c] >> e->shift) & e->constant))                                           \
  X(lda, {                                                                                         \
    SET(S1 + (S2 << e->shift) + e->constant);                                                      \
    NEXT(e->stride);                                                                               \
  })                                                                                               \
  X(ld, {                                                                                          \
    const uint32_t offset = S1 + (S2 << e->shift) + e->constant;                                   \
    if (offset >= work_ram_bound) DEVICE_LOAD(offset);                                                   \
    SET(rex::LoadLe32(work_ram + offset));                                                         \
    NEXT(e->stride);                                                                               \
  })                                                                                               \
  X(lda_base, {                                                                                    \
    SET(S1 + e->constant);                                                                         \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(ld_base, {                                                                                     \
    const uint32_t offset = S1 + e->constant;                                                      \
    if (offset >= work_ram_bound) DEVICE_LOAD(offset);                                                   \
    SET(rex::LoadLe32(work_ram + offset));                                                         \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(lda_base_w, {                                                                                  \
    SET(S1 + e->constant);                                                                         \
    NEXT(64);                                                                                      \
  })                                                                                               \
  X(ld_base_w, {                                                                                   \
    const uint32_t offset = S1 + e->constant;                                                      \
    if (offset >= work_ram_bound) DEVICE_LOAD(offset);                                                   \
    SET(rex::LoadLe32(work_ram + offset));                                                         \
    NEXT(64);                                                                                      \
  })

#define ZQR_COMPARE_OPS(X)                                                                         \
  X(cmpo, {                                                                                        \
    const uint32_t s1 = S1, s2 = S2;                                                               \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(cmpi, {                                                                                        \
    const int32_t s1 = static_cast<int32_t>(S1), s2 = static_cast<int32_t>(S2);                    \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(cmpo_l, {                                                                                      \
    const uint32_t s1 = e->constant, s2 = S2;                                                      \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(cmpi_l, {                                                                                      \
    const int32_t s1 = static_cast<int32_t>(e->constant), s2 = static_cast<int32_t>(S2);           \
    SET_CC(CompareCode(s1 < s2, s1 <= s2));                                                        \
    NEXT(32);                                                                                      \
  })

// The stores write the value SD, which is their data slot or, in their forwarded code, `acc`.
#define ZQR_STORE_OPS(X)                                                                           \
  X(st, {                                                                                          \
    const uint32_t offset = S1 + (S2 << e->shift) + e->constant;                                   \
    if (offset >= work_ram_bound) DEVICE_STORE(offset, SD);                                        \
    rex::StoreLe32(work_ram + offset, SD);                                                         \
    NEXT(e->stride);                                                                               \
  })                                                                                               \
  X(st_base, {                                                                                     \
    const uint32_t offset = S1 + e->constant;                                                      \
    if (offset >= work_ram_bound) DEVICE_STORE(offset, SD);                                        \
    rex::StoreLe32(work_ram + offset, SD);                                                         \
    NEXT(32);                                                                                      \
  })                                                                                               \
  X(st_base_w, {                                                                                   \
    const uint32_t offset = S1 + e->constant;                                                      \
    if (offset >= work_ram_bound) DEVICE_STORE(offset, SD);                                        \
    rex::StoreLe32(work_ram + offset, SD);                                                         \
    NEXT(64);                                                                                      \
  })

#define ZQR_BRANCH_OPS(X)                                                                          \
  X(b, TAKE(e->branch))                                                                            \
  X(branch_if, TAKE(((e->mask >> (AC & 7)) & 1) ? e->branch : e + 1))                              \
  X(cmpob, {                                                                                       \
    const uint32_t s1 = S1, s2 = S2;                                                               \
    const uint32_t shift = (s1 <= s2 ? 1u : 0u) + (s1 < s2 ? 1u : 0u);                             \
    SET_CC(1u << shift);                                                                           \
    TAKE(((e->mask >> shift) & 1) ? e->branch : e + 1);                                            \
  })                                                                                               \
  X(cmpob_l, {                                                                                     \
    const uint32_t s1 = e->constant, s2 = S2;                                                      \
    const uint32_t shift = (s1 <= s2 ? 1u : 0u) + (s1 < s2 ? 1u : 0u);                             \
    SET_CC(1u << shift);                                                                           \
    TAKE(((e->mask >> shift) & 1) ? e->branch : e + 1);                                            \
  })                                                                                               \
  X(cmpib_l, {                                                                                     \
    const int32_t s1 = static_cast<int32_t>(e->constant), s2 = static_cast<int32_t>(S2);           \
    const uint32_t shift = (s1 <= s2 ? 1u : 0u) + (s1 < s2 ? 1u : 0u);                             \
    SET_CC(1u << shift);                                                                           \
    TAKE(((e->mask >> shift) & 1) ? e->branch : e + 1);                                            \
  })                                                                                               \
  X(cmpib, {                                                                                       \
    const int32_t s1 = static_cast<int32_t>(S1), s2 = static_cast<int32_t>(S2);                    \
    const uint32_t shift = (s1 <= s2 ? 1u : 0u) + (s1 < s2 ? 1u : 0u);                             \
    SET_CC(1u << shift);                                                                           \
    TAKE(((e->mask >> shift) & 1) ? e->branch : e + 1);                                            \
  })                                                                                               \
  /* bbs (mask 1) and bbc (mask 0): taken, with condition code 2, when bit S1 of S2 is the mask */ \
  X(bitb, {                                                                                        \
    const bool taken = ((S2 >> (S1 & 31)) & 1u) == e->mask;                                        \
    SET_CC(taken ? 2u : 0u);                                                                       \
    TAKE(taken ? e->branch : e + 1);                                                               \
  })

// Calls, returns and the branches that leave a return address or take their target from
// registers, as their handlers run them: call and ret with the frame's save area in work RAM
// (any other frame, and an interrupt return, is the handler's), bal, and bx in every form.
// A call saves r0-r15 most significant byte first, with r2 already the return address; a
// frame in work RAM holds no code, so no decoded instruction is forgotten.
#define ZQR_CALL_OPS(X)                                                                            \
  X(call, {                                                                                        \
    const uint32_t fp = r[kSlotFp];                                                                \
    const uint32_t save_at = (fp & ~63u) - kWorkRamStart;                                          \
    if (save_at >= frame_ram_end) FALLBACK;                                                        \
    r[kSlotRip] = e->constant;                                                                     \
    StoreLocals(frame_ram + save_at, r.data());                                                    \
    AddToCallDepth(cpu, 1u);                                                                       \
    const uint32_t frame = (r[kSlotSp] + 63u) & ~63u;                                              \
    r[kSlotPfp] = ((fp & ~63u) | (r[kSlotPfp] & 63u)) & ~7u;                                       \
    r[kSlotFp] = frame | (fp & 63u);                                                               \
    r[kSlotSp] = frame + 64u;                                                                      \
    TAKE(e->branch);                                                                               \
  })                                                                                               \
  X(ret, {                                                                                         \
    const uint32_t pfp = r[kSlotPfp];                                                              \
    const uint32_t restore_at = (pfp & ~63u) - kWorkRamStart;                                      \
    /* Return status bits (a return other than the local one) put it past every frame. */         \
    if ((restore_at | (pfp & 7u) << 29) >= frame_ram_end) FALLBACK;                                \
    r[kSlotFp] = (pfp & ~63u) | (r[kSlotFp] & 63u);                                                \
    LoadLocals(r.data(), frame_ram + restore_at);                                                  \
    AddToCallDepth(cpu, ~0u);                                                                      \
    JUMP(r[kSlotRip]);                                                                             \
  })                                                                                               \
  X(bal, {                                                                                         \
    r[kSlotG14] = e->constant;                                                                     \
    TAKE(e->branch);                                                                               \
  })                                                                                               \
  X(bx, JUMP(S1 + (S2 << e->shift) + e->constant))

#define ZQR_PLAIN_OPS(X) ZQR_COMPARE_OPS(X) ZQR_STORE_OPS(X) ZQR_BRANCH_OPS(X) ZQR_CALL_OPS(X)
#define ZQR_LOOP_OPS(X) ZQR_RESULT_OPS(X) ZQR_PLAIN_OPS(X)

// What the loop does with an entry.
#define ZQR_OP_ENUM(name, ...) k_##name,
enum Op : uint8_t {
  kDecode = 0,  // an entry not made yet
  kGeneric,     // the table handler
  kHook,        // the hook trap (its word in the constant)
  ZQR_LOOP_OPS(ZQR_OP_ENUM) kOpCount
};
#undef ZQR_OP_ENUM
#define ZQR_OP_COUNT(name, ...) +1
constexpr uint32_t kResultOpCount = 0 ZQR_RESULT_OPS(ZQR_OP_COUNT);
#undef ZQR_OP_COUNT

// Whether the op writes its destination slot and leaves its value in `acc`.
constexpr bool WritesResult(uint8_t op) { return op > kHook && op <= kHook + kResultOpCount; }

struct Entry {
  void* target;       // the code that runs the entry
  Entry* branch;      // a relative branch's entry when taken
  uint32_t constant;  // address constant (lda; minus the work RAM's start for ld and st); the
                      // return address (call, bal)
  uint8_t op;
  uint8_t a, b, c;    // REG: src1, src2, dst; memory: abase (32: none), index (32: none), reg;
                      // COBR: src1, src2
  uint8_t shift;      // index scale
  uint8_t stride;     // bytes to the next entry: 32 for a one-word instruction, 64 for two
  uint8_t mask;       // branches: bit n set when the branch is taken with condition code n
                      // (branch_if) or with condition code 1 << n (cmpob, cmpib); the bit's
                      // value that takes the branch (bitb)
  uint8_t run;        // instructions of the block from this entry on (0 for an entry not made)
  uint8_t acc_in;     // the slot whose value `acc` holds when the entry is reached from the
                      // entry before it in its block (kNoAcc: none)
  uint8_t unused[3];
};
static_assert(sizeof(Entry) == 32);  // an IP times 8 is its entry's offset

constexpr uint8_t kZeroSlot = kRegisterSlots;  // literal 0
// No slot: equal to no operand. A block's first entry reads slot kNoAcc & 63 into `acc`,
// a value it never uses.
constexpr uint8_t kNoAcc = kOperandSlots;
constexpr uint32_t kLineBytes = 256;           // a block never leaves its line
constexpr uint32_t kLineWords = kLineBytes / 4;

bool IsBlockEnd(uint8_t op) {
  return op == kGeneric || op == kHook || op == k_b || op == k_branch_if || op == k_cmpob || op == k_cmpib || op == k_cmpob_l ||
         op == k_cmpib_l || op == k_bitb || op == k_call || op == k_ret || op == k_bal || op == k_bx;
}

// r0-r15 into a frame's save area, most significant byte first, and back: four 16-byte moves
// with the bytes of each word reversed, by one byte shuffle where the CPU has SSSE3 (looked
// up once) and by shifts and word shuffles on any x86-64 CPU otherwise.
#if defined(__SSE2__)
inline __m128i SwapWordBytes(__m128i v) {
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}
[[gnu::target("ssse3"), gnu::noinline]] void MoveSwappedSsse3(uint8_t* to, const uint8_t* from) {
  const __m128i order = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), _mm_shuffle_epi8(v, order));
  }
}
[[gnu::noinline]] void MoveSwappedSse2(uint8_t* to, const uint8_t* from) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), SwapWordBytes(v));
  }
}
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
// Both moves are direct calls of functions in this file, so the loop keeps its registers
// across them (they clobber only two vector registers).
inline void MoveLocals(uint8_t* to, const uint8_t* from) {
  if (kHasSsse3) [[likely]] {
    MoveSwappedSsse3(to, from);
  } else {
    MoveSwappedSse2(to, from);
  }
}
inline void StoreLocals(uint8_t* area, const uint32_t* r) { MoveLocals(area, reinterpret_cast<const uint8_t*>(r)); }
inline void LoadLocals(uint32_t* r, const uint8_t* area) { MoveLocals(reinterpret_cast<uint8_t*>(r), area); }
#else
inline void StoreLocals(uint8_t* area, const uint32_t* r) {
  for (int k = 0; k < 16; ++k) rex::StoreBe32(area + 4 * k, r[k]);
}
inline void LoadLocals(uint32_t* r, const uint8_t* area) {
  for (int k = 0; k < 16; ++k) r[k] = rex::LoadBe32(area + 4 * k);
}
#endif

// The op that runs a REG instruction whose src1 is the literal n (n in the entry's constant,
// or what it gives), or kDecode where there is none.
Op LiteralForm(Op op, uint32_t n, Entry& e) {
  switch (op) {
    case k_addo: e.constant = n; return k_addo_l;
    case k_subo: e.constant = n; return k_subo_l;
    case k_and_: e.constant = n; return k_and_l;
    case k_or_: e.constant = n; return k_or_l;
    case k_mov: e.constant = n; return k_mov_l;
    case k_setbit: e.constant = 1u << n; return k_setbit_l;
    case k_clrbit: e.constant = ~(1u << n); return k_clrbit_l;
    case k_notbit: e.constant = 1u << n; return k_notbit_l;
    case k_rotate: e.constant = n; return k_rotate_l;
    case k_shlo: e.constant = n; return k_shlo_l;
    case k_shro: e.constant = n; return k_shro_l;
    case k_shri: e.constant = n; return k_shri_l;
    case k_divo: e.constant = n; return n != 0 ? k_divo_l : kDecode;
    case k_remo: e.constant = n; return n != 0 ? k_remo_l : kDecode;
    case k_cmpo: e.constant = n; return k_cmpo_l;
    case k_cmpi: e.constant = n; return k_cmpi_l;
    case k_extract:
      // Both the bit position and the length literal: a shift and a mask.
      if (e.b < kRegisterSlots) return kDecode;
      e.shift = static_cast<uint8_t>(n);
      e.constant = (1u << (e.b - kRegisterSlots)) - 1u;
      return k_extract_l;
    default: return kDecode;
  }
}

// The entries of one program image, one per word. The table is mapped over copies of one page
// of "not decoded" entries, so it takes host memory only where the program runs (and it is
// filled once where that mapping is not to be had).
struct Cache {
  const uint8_t* image = nullptr;
  size_t size = 0;
  Entry* entries = nullptr;
  size_t table_bytes = 0;
  uint32_t last_word = 0;       // the last word an entry can start at (8 bytes must follow)
  uint32_t sequential_end = 0;  // from here on entries run their handler (see MakeEntry)
  std::vector<uint8_t> lines;   // per line: whether any of its entries is made
  Entry blank{};
};
Cache g_cache;

constexpr size_t kTemplateBytes = 64 * 1024;

Entry* MapBlankTable(size_t bytes, const Entry& blank) {
  void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  bool mapped = false;
  const int fd = memfd_create("i960_entries", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, kTemplateBytes) == 0) {
    void* page = mmap(nullptr, kTemplateBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page != MAP_FAILED) {
      auto* entries = static_cast<Entry*>(page);
      std::fill(entries, entries + kTemplateBytes / sizeof(Entry), blank);
      munmap(page, kTemplateBytes);
      mapped = true;
      for (size_t at = 0; mapped && at < bytes; at += kTemplateBytes) {
        mapped = mmap(static_cast<char*>(base) + at, kTemplateBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED;
      }
    }
  }
  if (fd >= 0) close(fd);
  if (!mapped) {
    if (mmap(base, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      munmap(base, bytes);
      return nullptr;
    }
    auto* entries = static_cast<Entry*>(base);
    std::fill(entries, entries + bytes / sizeof(Entry), blank);
  }
  return static_cast<Entry*>(base);
}

void ForgetLine(Cache& c, size_t line) {
  c.lines[line] = 0;
  const size_t first = line * kLineWords, end = std::min(first + kLineWords, c.size / 4);
  for (size_t i = first; i < end; ++i) {
    if (c.entries[i].op != kDecode) c.entries[i] = c.blank;
  }
}

void ForgetBytes(Cache& c, size_t offset, size_t size) {
  if (c.entries == nullptr || size == 0 || offset >= c.size) return;
  const size_t first = offset >= 4 ? offset - 4 : 0;
  const size_t last = std::min(offset + size, c.size) - 1;
  for (size_t line = first / kLineBytes; line <= last / kLineBytes; ++line) {
    if (c.lines[line]) ForgetLine(c, line);
  }
}

void ForgetWrittenImage(const uint8_t* host, size_t size) { ForgetDecodedInstructions(host, size); }

Cache& CacheFor(const MainCpuState& cpu, void* decode_label) {
  Cache& cache = g_cache;
  if (cache.image != cpu.FetchBase.data() || cache.size != cpu.FetchBase.size()) {
    if (cache.entries != nullptr) munmap(cache.entries, cache.table_bytes);
    cache.entries = nullptr;
    cache.image = cpu.FetchBase.data();
    cache.size = cpu.FetchBase.size();
    cache.blank = Entry{};
    cache.blank.target = decode_label;
    if (cache.size >= 16) {
      cache.table_bytes = (cache.size / 4 * sizeof(Entry) + kTemplateBytes - 1) / kTemplateBytes * kTemplateBytes;
      cache.entries = MapBlankTable(cache.table_bytes, cache.blank);
      cache.last_word = static_cast<uint32_t>((cache.size - 8) / 4);
      cache.sequential_end = static_cast<uint32_t>(cache.size - 16);
      cache.lines.assign((cache.size + kLineBytes - 1) / kLineBytes, 0);
    }
    SetImageWriteObserver(&ForgetWrittenImage);
  }
  return cache;
}

struct RegOp {
  CpuHandler handler;
  Op op;
};
const RegOp kRegOps[] = {
    {&ExecuteAddo, k_addo},     {&ExecuteSubo, k_subo},       {&ExecuteMulo, k_mulo},       {&ExecuteAnd, k_and_},
    {&ExecuteAndnot, k_andnot}, {&ExecuteNotand, k_notand},   {&ExecuteNand, k_nand},       {&ExecuteNor, k_nor},
    {&ExecuteOr, k_or_},         {&ExecuteXor, k_xor_},         {&ExecuteXnor, k_xnor},       {&ExecuteNot, k_not_},
    {&ExecuteNotor, k_notor},   {&ExecuteOrnot, k_ornot},     {&ExecuteSetbit, k_setbit},   {&ExecuteClrbit, k_clrbit},
    {&ExecuteNotbit, k_notbit}, {&ExecuteRotate, k_rotate},   {&ExecuteShlo, k_shlo},       {&ExecuteShro, k_shro},
    {&ExecuteShri, k_shri},     {&ExecuteMov, k_mov},         {&ExecuteAddc, k_addc},       {&ExecuteCmpinco, k_cmpinco},
    {&ExecuteCmpdeco, k_cmpdeco}, {&ExecuteModify, k_modify}, {&ExecuteExtract, k_extract}, {&ExecuteScanbit, k_scanbit},
    {&ExecuteDivo, k_divo},     {&ExecuteRemo, k_remo},       {&ExecuteCmpo, k_cmpo},       {&ExecuteCmpi, k_cmpi},       {&ExecuteCvtir, k_cvtir},
};

struct BranchOp {
  CpuHandler handler;
  Op op;
  uint8_t mask;
};
const BranchOp kBranchOps[] = {
    {&ExecuteBno, k_branch_if, 0},  {&ExecuteBg, k_branch_if, 1},    {&ExecuteBe, k_branch_if, 2},
    {&ExecuteBge, k_branch_if, 3},  {&ExecuteBl, k_branch_if, 4},    {&ExecuteBne, k_branch_if, 5},
    {&ExecuteBle, k_branch_if, 6},  {&ExecuteBo, k_branch_if, 7},    {&ExecuteCmpobg, k_cmpob, 1},
    {&ExecuteCmpobe, k_cmpob, 2},   {&ExecuteCmpobge, k_cmpob, 3},   {&ExecuteCmpobl, k_cmpob, 4},
    {&ExecuteCmpobne, k_cmpob, 5},  {&ExecuteCmpoble, k_cmpob, 6},   {&ExecuteCmpibno, k_cmpib, 0},
    {&ExecuteCmpibg, k_cmpib, 1},   {&ExecuteCmpibe, k_cmpib, 2},    {&ExecuteCmpibge, k_cmpib, 3},
    {&ExecuteCmpibl, k_cmpib, 4},   {&ExecuteCmpibne, k_cmpib, 5},   {&ExecuteCmpible, k_cmpib, 6},
    {&ExecuteCmpibo, k_cmpib, 7},   {&ExecuteBbc, k_bitb, 0},        {&ExecuteBbs, k_bitb, 1},
};

// The index in kAllMemForms of the form whose handler `handler_of` gives is `h`, or -1 when
// no form's is. `handler_of` is a lambda templated on the form.
template <typename HandlerOf>
int FormIndexOf(CpuHandler h, HandlerOf handler_of) {
  int i = 0;
  for (MemForm f : kAllMemForms) {
    CpuHandler candidate = nullptr;
    switch (f) {
#define ZQR_FORM(F) \
  case MemForm::F: candidate = handler_of.template operator()<MemForm::F>(); break;
      ZQR_FORM(kOffset) ZQR_FORM(kAbaseOffset) ZQR_FORM(kAbase) ZQR_FORM(kIpDisp) ZQR_FORM(kAbaseIndex)
      ZQR_FORM(kDisp) ZQR_FORM(kAbaseDisp) ZQR_FORM(kIndexDisp) ZQR_FORM(kAbaseIndexDisp)
#undef ZQR_FORM
    }
    if (candidate == h) return i;
    ++i;
  }
  return -1;
}

template <LoadOp L>
int LoadFormOf(CpuHandler h) {
  return FormIndexOf(h, []<MemForm F>() -> CpuHandler { return &ExecuteLoad<L, F>; });
}

int StoreWordFormOf(CpuHandler h) {
  return FormIndexOf(h, []<MemForm F>() -> CpuHandler { return &ExecuteStore<StoreOp::kSt, F>; });
}

int BranchIndirectFormOf(CpuHandler h) {
  return FormIndexOf(h, []<MemForm F>() -> CpuHandler { return &ExecuteIndirect<IndirectOp::kBx, F>; });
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
}

// Whether the word's form carries a displacement word.
bool HasDisplacement(uint32_t w) {
  if ((w >> 24) < 0x80 || (w & 0x1000) == 0) return false;
  const uint32_t mode = (w >> 10) & 15;
  return mode == 5 || mode >= 12;
}

// Everything of an entry but its code address and its run. Instructions from
// `sequential_end` on (near the end of the image) run their handler, so an instruction that
// goes on in sequence always reaches another entry.
void MakeEntry(Cache& c, Entry& e, uint32_t ip, uint32_t w, uint32_t next_word) {
  e = c.blank;
  e.stride = HasDisplacement(w) ? 64 : 32;
  e.op = kGeneric;
  if (ip >= c.sequential_end) return;
  const CpuHandler h = CpuHandlerTable[HandlerIndex(w)];
  const uint32_t op = w >> 24;
  if (h == &ExecuteHookTrap) {
    e.op = kHook;
    e.constant = w;
    return;
  }
  if (op >= 0x40 && op < 0x80) {
    if (w & 0x2000) return;  // a literal destination (a floating-point register for cvtir): the handler's
    e.a = static_cast<uint8_t>(Src1Slot(w));
    e.b = static_cast<uint8_t>(Src2Slot(w));
    e.c = static_cast<uint8_t>(DstSlot(w));
    for (const RegOp& r : kRegOps) {
      if (r.handler == h) {
        e.op = r.op;
        if (e.a >= kRegisterSlots) {
          const Op literal = LiteralForm(r.op, e.a - kRegisterSlots, e);
          if (literal != kDecode) e.op = literal;
          else e.constant = 0;
        }
        return;
      }
    }
    if (h == &ExecuteEmul && e.c < kRegisterSlots - 1) e.op = k_emul;  // both words land in registers
    return;
  }
  if (op < 0x40) {
    Op branch = kGeneric;
    uint32_t displacement = 0;
    if (h == &ExecuteB || h == &ExecuteCall || h == &ExecuteBal) {
      branch = h == &ExecuteB ? k_b : h == &ExecuteCall ? k_call : k_bal;
      displacement = CtrlDisplacement(w);
      e.constant = ip + 4u;  // the return address of call and bal
    }
    if (h == &ExecuteRet) {
      e.op = k_ret;
      return;
    }
    for (const BranchOp& b : kBranchOps) {
      if (b.handler != h) continue;
      branch = b.op;
      if (b.op == k_branch_if) {
        displacement = CtrlDisplacement(w);
        for (uint32_t cc = 0; cc < 8; ++cc) {
          if (b.mask == 0 ? cc == 0 : (cc & b.mask) != 0) e.mask = static_cast<uint8_t>(e.mask | (1u << cc));
        }
      } else {
        displacement = CobrDisplacement(w);
        e.mask = b.mask;
        e.a = static_cast<uint8_t>(((w >> 19) & 31) | ((w >> 8) & 32));
        e.b = static_cast<uint8_t>((w >> 14) & 31);
      }
    }
    // A target off the word grid or outside the entries (a mirror, the image's end) is the
    // handler's.
    const uint32_t target = ip + displacement;
    if (branch == kGeneric || (target & 3) != 0 || target / 4 > c.last_word) return;
    if ((branch == k_cmpob || branch == k_cmpib) && e.a >= kRegisterSlots) {
      e.constant = e.a - kRegisterSlots;
      branch = branch == k_cmpob ? k_cmpob_l : k_cmpib_l;
    }
    e.op = branch;
    e.branch = &c.entries[target / 4];
    return;
  }
  int form = LoadFormOf<LoadOp::kLda>(h);
  Op mem = k_lda;
  if (form < 0) {
    form = LoadFormOf<LoadOp::kLd>(h);
    mem = k_ld;
  }
  if (form < 0) {
    form = StoreWordFormOf(h);
    mem = k_st;
  }
  if (form < 0) {
    form = BranchIndirectFormOf(h);
    if (form < 0) return;
    AddressParts(e, kAllMemForms[form], w, next_word, ip);
    e.op = k_bx;
    return;
  }
  AddressParts(e, kAllMemForms[form], w, next_word, ip);
  e.c = static_cast<uint8_t>((w >> 19) & 31);
  if (mem != k_lda) e.constant -= kWorkRamStart;
  e.op = mem;
  if (e.b == kZeroSlot) {
    const bool wide = e.stride == 64;
    e.op = mem == k_lda ? (wide ? k_lda_base_w : k_lda_base)
           : mem == k_ld ? (wide ? k_ld_base_w : k_ld_base)
                         : (wide ? k_st_base_w : k_st_base);
  }
}

// The code addresses of the ops: inside a block, inside a block with src1 or src2 taken from
// `acc` (or a store's data), and as the last instruction of a line (the next one starts a
// block).
struct Targets {
  void* const* in_block;
  void* const* forward_s1;
  void* const* forward_s2;
  void* const* forward_data;  // a store's data (the in-block code for the other ops)
  void* const* line_end;
};

// Makes the block from word `index` on: entries up to the block's end, or up to an entry
// already made (whose run the new ones continue). Along the block it follows which slot `acc`
// holds, so that an entry reading the slot runs its forwarded code. An entry already made for
// another slot in `acc` (the word after a two-word instruction, made after the displacement
// word that ran as an instruction of its own) is not joined: the new block ends before it, as
// at a line's end, and the entry starts a block of its own.
[[gnu::noinline]] void MakeBlock(Cache& c, uint32_t index, const Targets& t) {
  uint32_t made[kLineWords];
  uint32_t count = 0, tail = 0;
  uint8_t acc = kNoAcc;
  for (uint32_t j = index;;) {
    Entry& d = c.entries[j];
    if (d.op != kDecode) {
      if (d.acc_in == kNoAcc || d.acc_in == acc) {
        tail = d.run;
      } else {
        Entry& last = c.entries[made[count - 1]];
        last.target = t.line_end[last.op];
      }
      break;
    }
    const uint32_t ip = j * 4;
    MakeEntry(c, d, ip, rex::LoadLe32(c.image + ip), rex::LoadLe32(c.image + ip + 4));
    d.acc_in = acc;
    made[count++] = j;
    const uint32_t next = ip + d.stride / 8u;
    if (next / kLineBytes != ip / kLineBytes && !IsBlockEnd(d.op)) {
      d.target = t.line_end[d.op];
      break;
    }
    d.target = d.acc_in == kNoAcc ? t.in_block[d.op]
               : d.a == d.acc_in  ? t.forward_s1[d.op]
               : d.b == d.acc_in  ? t.forward_s2[d.op]
               : d.c == d.acc_in  ? t.forward_data[d.op]
                                  : t.in_block[d.op];
    if (IsBlockEnd(d.op)) break;
    if (WritesResult(d.op)) acc = d.c;
    j = next / 4;
  }
  for (uint32_t k = count; k-- > 0;) c.entries[made[k]].run = static_cast<uint8_t>(tail + (count - k));
  c.lines[index / kLineWords] = 1;
}

inline uint32_t FoldIp(uint32_t off) {
  if (off - 0x200000u < 0x40000u) return off - 0x200000u;
  if (off >= 0xF0000000u) return off & 0xFFFFFu;
  return off;
}

// The condition code of a compare, from (s1 < s2, s1 <= s2): 4 less, 2 equal, 1 greater.
inline uint32_t CompareCode(bool less, bool less_or_equal) {
  return 1u << ((less ? 1u : 0u) + (less_or_equal ? 1u : 0u));
}

// The count of outstanding calls that a call or a return changes: the interrupted state's
// while the processor is in it, the other's otherwise.
inline void AddToCallDepth(MainCpuState& cpu, uint32_t n) {
  if ((cpu.registers.PC & 0x2000u) != 0) [[unlikely]] {
    cpu.InterruptCallDepth += n;
  } else {
    cpu.CallDepth += n;
  }
}

// The timers' bytes, to see whether a bus access changed them (a change of their padding alone
// counts as one too, which only costs the slower way on).
#if defined(__SSE2__)
struct TimerBytes {
  __m128i low, high;
};
static_assert(sizeof(MainCpuState::timers) == 32);
inline TimerBytes TimerKeys(const MainCpuState& cpu) {
  const auto* bytes = reinterpret_cast<const __m128i*>(cpu.timers.data());
  return {_mm_loadu_si128(bytes), _mm_loadu_si128(bytes + 1)};
}
// Whether the timers' bytes are still `before`, in two vector compares.
inline bool TimersAre(const MainCpuState& cpu, const TimerBytes& before) {
  const TimerBytes now = TimerKeys(cpu);
  const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(now.low, before.low), _mm_cmpeq_epi8(now.high, before.high));
  return _mm_movemask_epi8(same) == 0xFFFF;
}
#else
struct TimerBytes {
  uint64_t words[sizeof(MainCpuState::timers) / 8];
};
static_assert(sizeof(MainCpuState::timers) % 8 == 0);
inline TimerBytes TimerKeys(const MainCpuState& cpu) {
  TimerBytes b;
  std::memcpy(b.words, cpu.timers.data(), sizeof b.words);
  return b;
}
inline bool TimersAre(const MainCpuState& cpu, const TimerBytes& before) {
  const TimerBytes now = TimerKeys(cpu);
  uint64_t differ = 0;
  for (size_t i = 0; i < std::size(now.words); ++i) differ |= now.words[i] ^ before.words[i];
  return differ == 0;
}
#endif

inline uint32_t FrameRamEnd(const MainCpuState& cpu) {
  const size_t size = cpu.WorkRamBase.size();
  return size >= 64 && size <= 0x100000u ? static_cast<uint32_t>(size - 63) : 0u;
}

inline bool WorkRamIsPlain() {
  const BusPage& p = MemoryPageTable[BusPageOf(kWorkRamStart)];
  return p.read32 == &ReadEmulatedWordInto && p.write32 == &WriteWorkRam32;
}


}  // namespace

void ForgetDecodedInstructions(const void* host_address, size_t size) {
  Cache& c = g_cache;
  if (c.entries == nullptr) return;
  const auto a = reinterpret_cast<uintptr_t>(host_address), base = reinterpret_cast<uintptr_t>(c.image);
  if (a + size <= base || a >= base + c.size) return;
  const size_t offset = a >= base ? a - base : 0;
  ForgetBytes(c, offset, a + size - base - offset);
}

void ForgetAllDecodedInstructions() {
  Cache& c = g_cache;
  if (c.entries == nullptr) return;
  for (size_t line = 0; line < c.lines.size(); ++line) {
    if (c.lines[line]) ForgetLine(c, line);
  }
}

CpuRunEnd RunMainCpuLoop(MainCpuState& cpu, uint64_t max_instructions) {
  if (cpu.Halted) return CpuRunEnd::kHalt;
  // The code of each op five times: inside a block (F_), the same with src1 (A_) or src2 (B_)
  // taken from `acc`, as the last instruction of its line (E_: the next one starts a block)
  // and counted one by one (C_); a store's also with its data taken from `acc` (D_).
#define ZQR_LABEL_F(name, ...) &&F_##name,
#define ZQR_LABEL_A(name, ...) &&A_##name,
#define ZQR_LABEL_B(name, ...) &&B_##name,
#define ZQR_LABEL_E(name, ...) &&E_##name,
#define ZQR_LABEL_C(name, ...) &&C_##name,
#define ZQR_LABEL_D(name, ...) &&D_##name,
  static void* const kInBlock[kOpCount] = {&&F_decode, &&F_generic, &&F_hook, ZQR_LOOP_OPS(ZQR_LABEL_F)};
  static void* const kForwardS1[kOpCount] = {&&F_decode, &&F_generic, &&F_hook, ZQR_LOOP_OPS(ZQR_LABEL_A)};
  static void* const kForwardS2[kOpCount] = {&&F_decode, &&F_generic, &&F_hook, ZQR_LOOP_OPS(ZQR_LABEL_B)};
  static void* const kForwardData[kOpCount] = {&&F_decode,
                                               &&F_generic,
                                               &&F_hook,
                                               ZQR_RESULT_OPS(ZQR_LABEL_F) ZQR_COMPARE_OPS(ZQR_LABEL_F)
                                                   ZQR_STORE_OPS(ZQR_LABEL_D) ZQR_BRANCH_OPS(ZQR_LABEL_F)
                                                       ZQR_CALL_OPS(ZQR_LABEL_F)};
  static void* const kLineEnd[kOpCount] = {&&F_decode, &&F_generic, &&F_hook, ZQR_LOOP_OPS(ZQR_LABEL_E)};
  static void* const kCounted[kOpCount] = {&&F_decode, &&C_generic, &&C_hook, ZQR_LOOP_OPS(ZQR_LABEL_C)};
#undef ZQR_LABEL_F
#undef ZQR_LABEL_A
#undef ZQR_LABEL_B
#undef ZQR_LABEL_E
#undef ZQR_LABEL_C
#undef ZQR_LABEL_D
  static const Targets kTargets{kInBlock, kForwardS1, kForwardS2, kForwardData, kLineEnd};
  Cache& cache = CacheFor(cpu, kInBlock[kDecode]);
  if (cache.entries == nullptr) return RunMainCpuLoopStepwise(cpu, max_instructions);

  // The registers through the processor's own address, which keeps a host register free.
  std::array<uint32_t, kOperandSlots>& r = cpu.registers.slots;
  // The arithmetic controls stay in a host register: written back before anything else runs
  // (a handler, the plain step, the timers' tick) and when the loop returns, read again after.
  uint32_t AC = cpu.registers.AC;
  const uint8_t* const image = cache.image;
  Entry* const entries = cache.entries;
  const uint32_t last_word = cache.last_word;
  uint8_t* const work_ram = GetWorkRamBase().data();
  // Loads and stores take plain work RAM directly when its page holds the plain handlers:
  // an offset into the work RAM below this bound (0 when the page holds others).
  uint32_t work_ram_bound = WorkRamIsPlain() ? kWorkRamSize - 3 : 0;
  // Calls and returns save and restore frames in work RAM directly, as their handlers do:
  // the work RAM the processor knows, and the offset into it below which a frame's 64 bytes
  // fit in it (0: none does).
  uint8_t* frame_ram = cpu.WorkRamBase.data();
  size_t frame_ram_size = cpu.WorkRamBase.size();
  uint32_t frame_ram_end = FrameRamEnd(cpu);
  // Whether a timer runs: the slice's end has nothing to do while none does.
  auto any_timer = [&cpu] {
    return (cpu.timers[0].TimerActive | cpu.timers[1].TimerActive | cpu.timers[2].TimerActive |
            cpu.timers[3].TimerActive) != 0;
  };
  bool timers = any_timer();
  // The plain loop returns at the end of the first slice that reaches the budget.
  const uint64_t slices = max_instructions / kInstructionsPerSlice + (max_instructions % kInstructionsPerSlice != 0 ? 1 : 0);
  const uint64_t budget_at = slices > ~uint64_t{0} / kInstructionsPerSlice - 1 ? ~uint64_t{0}
                             : std::max<uint64_t>(slices, 1) * kInstructionsPerSlice;
  // The timers tick late: the slices' ticks are held back and made at once (one tick of many
  // slices leaves a timer that does not expire in them as many ticks of one do) before
  // anything that could see the timers runs (a handler, the plain step) and at the end of the
  // slice in which the first running timer expires. `ticked_at` is the instruction count up to
  // which they have ticked, always a slice's end.
  uint64_t ticked_at = 0;
  // The next instruction count at which something happens (the end of the slice in which a
  // running timer expires, or the budget's end), from the timers as they stand at `ticked_at`.
  auto next_event = [&cpu, &timers, &ticked_at, budget_at]() -> uint64_t {
    if (!timers) return budget_at;
    int64_t soonest = INT64_MAX;
    for (const CpuTimer& t : cpu.timers) {
      if (!t.TimerActive) continue;
      // A countdown of c expires in the tick of slice max(1, ceil(c / 12)).
      const int64_t c = t.TimerCountdown;
      soonest = std::min<int64_t>(soonest, c <= int64_t{kInstructionsPerSlice} ? 1 : (c + kInstructionsPerSlice - 1) / kInstructionsPerSlice);
    }
    const uint64_t at = ticked_at + static_cast<uint64_t>(soonest) * kInstructionsPerSlice;
    return std::min(at, budget_at);
  };
  // The ticks of the slices that ended before `done` instructions had run, made now. No
  // timer expires in them (the slice in which the first one does ends in an event), so each
  // tick only counts a running timer down, as TickTimers does.
  auto tick_up_to = [&cpu, &timers, &ticked_at](uint64_t done) {
    const uint64_t at = done / kInstructionsPerSlice * kInstructionsPerSlice;
    if (at == ticked_at) return;
    if (timers) {
      const auto n = static_cast<int32_t>(at - ticked_at);
#pragma GCC unroll 4
      for (CpuTimer& t : cpu.timers) {
        if (t.TimerActive) t.TimerCountdown -= n;
      }
    }
    ticked_at = at;
  };
  // The instruction count at which something happens next, and the instructions left until
  // it: a block counts its instructions off `left` as it starts, so `event_at - left` is the
  // count when the block ends.
  uint64_t event_at = next_event();
  uint64_t left = event_at;
  uint32_t ip = cpu.IpPointer;
  Entry* e = nullptr;
  // The value of the slot the entry's acc_in names (see ZQR_RESULT_OPS): set at every block's
  // start, kept by the entries of the block.
  uint32_t acc = 0;
  // A load or store that goes to the bus (device_load, device_store): its work RAM offset, and
  // the word a store stores.
  uint32_t bus_offset = 0, store_value = 0;
  const BusReadWordsFn interrupt_window_read = InterruptWindowRead32();
  const float& timer_read_scale = TimerReadScale();
  const rex::ByteView program_image = GetProgramImageBase();

// The entry of an IP on the word grid (a multiple of 4): at 8 times the IP.
#define ENTRY_AT(ip) reinterpret_cast<Entry*>(reinterpret_cast<char*>(entries) + size_t{ip} * 8u)
#define IP_OF(entry) static_cast<uint32_t>((reinterpret_cast<char*>(entry) - reinterpret_cast<char*>(entries)) >> 3)
#define SYNC_OUT()                   \
  do {                               \
    ip = FoldIp(ip);                 \
    cpu.IpPointer = ip;              \
    cpu.registers.IpRecord = ip;     \
    cpu.registers.AC = AC;           \
  } while (0)
#define S1 r[e->a]
#define S2 r[e->b]
#define SD r[e->c]
#define SET(value)     \
  do {                 \
    acc = (value);     \
    r[e->c] = acc;     \
  } while (0)
#define OUT(value)     \
  do {                 \
    SET(value);        \
    NEXT(32);          \
  } while (0)
#define SET_CC(cc) AC = (AC & ~7u) | (cc)
#define STEP_ENTRY(bytes) e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(e) + (bytes))

  // The first instruction takes the plain step, which also gives IpRecord its first value.
  goto slow_step;

dispatch_ip:
  // After a handler or the tick: any IP. Near or past the end of the image, or off the word
  // grid (the rotation puts its low bits on top), it takes the plain step.
  ip = FoldIp(ip);
dispatch_folded:
  if (std::rotr(ip, 2) > last_word) [[unlikely]] goto slow_step;
  e = ENTRY_AT(ip);
block_start:
  // The whole block runs uncounted when the next event lies beyond it.
  if (left <= e->run) [[unlikely]] goto *kCounted[e->op];
  left -= e->run;
  acc = r[e->acc_in & (kOperandSlots - 1)];
  goto *e->target;

slow_step:
  cpu.IpPointer = ip;
  cpu.registers.AC = AC;
  tick_up_to(event_at - left);
  StepMainCpuUnchecked(cpu);
  ip = cpu.IpPointer;
  AC = cpu.registers.AC;
  if (cpu.StopRequest | cpu.Halted) goto leave;
  --left;
  goto after_handler;

F_decode:
  MakeBlock(cache, static_cast<uint32_t>(e - entries), kTargets);
  goto block_start;

// A load or store outside plain work RAM (`bus_offset`, its work RAM offset) inside a block:
// the bus access its handler makes, with the IP fields, the controls and the timers brought up
// to date first. When the access left everything the block relies on as it was (no stop, halt
// or IP change, the same timers, pages and work RAM, the next entry still made) the block goes
// on; otherwise the rest of the block is given back and the loop goes on as after a handler.
// A store leaves `acc` as it was, so the entries after it still find there what they expect.
// The two share everything but the access itself.
#define BUS_ACCESS(access)                                                                         \
  {                                                                                                \
    /* The entry's fields are taken first: the access may forget the entry. */                     \
    const uint32_t here = IP_OF(e);                                                                \
    const uint32_t run = e->run, stride = e->stride, destination = e->c;                           \
    (void)destination;                                                                             \
    cpu.IpPointer = here;                                                                          \
    cpu.registers.IpRecord = here;                                                                 \
    cpu.registers.AC = AC;                                                                         \
    tick_up_to(event_at - left - run);                                                             \
    const TimerBytes timers_before = TimerKeys(cpu);                                               \
    access;                                                                                        \
    AC = cpu.registers.AC;                                                                         \
    Entry* const next = reinterpret_cast<Entry*>(reinterpret_cast<char*>(e) + stride);             \
    if (((cpu.StopRequest | cpu.Halted) == 0 && cpu.IpPointer == here && next->op != kDecode &&    \
         TimersAre(cpu, timers_before) && WorkRamIsPlain() == (work_ram_bound != 0) &&             \
         cpu.WorkRamBase.data() == frame_ram && cpu.WorkRamBase.size() == frame_ram_size))          \
        [[likely]] {                                                                               \
      e = next;                                                                                    \
      goto *e->target;                                                                             \
    }                                                                                              \
    ip = FoldIp(cpu.IpPointer + stride / 8u);                                                      \
    left += run - 1u;                                                                              \
    if (cpu.StopRequest | cpu.Halted) goto leave;                                                  \
    goto after_handler;                                                                            \
  }
device_load:
  // Reads that change nothing run inside the block, and the block goes on: of the processor's
  // own interrupt and timer window, and of the program image through the ROM page's handler.
  // A timer's register reads its countdown less the ticks held back until this instruction
  // (none of them expires it), without making them; any other word of the window is read
  // after the held-back ticks. The timers' registers are looked for first, on their page.
  {
    const uint32_t address = bus_offset + kWorkRamStart;
    if (address - kTimerRegistersAddress < 16u &&
        MemoryPageTable[BusPageOf(kTimerRegistersAddress)].read32 == interrupt_window_read) {
      const CpuTimer& timer = cpu.timers[(address - kTimerRegistersAddress) >> 2];
      acc = 0xFFFFFu;
      if (timer.TimerActive) {
        const uint64_t done = event_at - left - e->run;
        const auto held_back = static_cast<int32_t>(done / kInstructionsPerSlice * kInstructionsPerSlice - ticked_at);
        acc = RunningTimerWord(timer.TimerCountdown - held_back, timer_read_scale);
      }
      goto read_done;
    }
    const BusReadWordsFn read = MemoryPageTable[BusPageOf(address)].read32;
    if (read == &ReadImage32) {
      acc = rex::LoadLeClamped(program_image, address, 4);
    } else if (read == interrupt_window_read) {
      tick_up_to(event_at - left - e->run);
      acc = ReadInterruptWindowWord(address);
    } else {
      goto device_read;
    }
  }
read_done:
  r[e->c] = acc;
  e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(e) + e->stride);
  goto *e->target;
device_read:
  // A page whose word reads leave the processor alone is read as it stands, and the block
  // goes on.
  {
    const uint32_t address = bus_offset + kWorkRamStart;
    const BusPage& page = MemoryPageTable[BusPageOf(address)];
    if (page.read32LeavesCpu) {
      uint32_t loaded = 0;
      page.read32(&loaded, address);
      acc = loaded;
      goto read_done;
    }
  }
  BUS_ACCESS({
    uint32_t loaded = 0;
    BusRead32(&loaded, bus_offset + kWorkRamStart);
    acc = loaded;
    r[destination] = loaded;
  })
device_store:
  // A page whose word writes leave the processor alone takes the store as it stands, and the
  // block goes on.
  {
    const uint32_t address = bus_offset + kWorkRamStart;
    const BusPage& page = MemoryPageTable[BusPageOf(address)];
    if (page.write32LeavesCpu) {
      page.write32(address, &store_value);
      e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(e) + e->stride);
      goto *e->target;
    }
  }
  BUS_ACCESS(BusWrite32(bus_offset + kWorkRamStart, &store_value))
#undef BUS_ACCESS

// The handler of the entry's instruction, with the IP fields, the controls and the timers
// brought up to date first (`done` instructions ran before it); `ip` is then the folded IP it
// continues at.
#define RUN_HANDLER(call, done)                    \
  do {                                             \
    ip = IP_OF(e);                                 \
    cpu.IpPointer = ip;                            \
    cpu.registers.IpRecord = ip;                   \
    cpu.registers.AC = AC;                         \
    tick_up_to(done);                              \
    const uint32_t n = (call);                     \
    AC = cpu.registers.AC;                         \
    ip = FoldIp(cpu.IpPointer + n);                \
    if (cpu.StopRequest | cpu.Halted) goto leave;  \
  } while (0)
#define TABLE_HANDLER() \
  CpuHandlerTable[HandlerIndex(rex::LoadLe32(image + ip))](cpu, rex::LoadLe32(image + ip), rex::LoadLe32(image + ip + 4))

F_generic:
  // Counted with its block.
  RUN_HANDLER(TABLE_HANDLER(), event_at - left - 1);
  goto after_handler;

F_hook:
  RUN_HANDLER(ExecuteHookTrap(cpu, e->constant, 0), event_at - left - 1);
  goto after_handler;

C_hook:
  RUN_HANDLER(ExecuteHookTrap(cpu, e->constant, 0), event_at - left);
  --left;
  goto after_handler;

C_generic:
  RUN_HANDLER(TABLE_HANDLER(), event_at - left);
  --left;
after_handler:
  // A handler may have changed the work RAM's page or started, stopped or set a timer.
  work_ram_bound = WorkRamIsPlain() ? kWorkRamSize - 3 : 0;
  frame_ram = cpu.WorkRamBase.data();
  frame_ram_size = cpu.WorkRamBase.size();
  frame_ram_end = FrameRamEnd(cpu);
  timers = any_timer();
  {
    const uint64_t done = event_at - left;
    event_at = next_event();
    left = event_at - done;
  }
  if (left == 0) goto event_ip;
  goto dispatch_folded;

event:
  ip = IP_OF(e);
event_ip:
  // The end of the slice in which a timer expires, or of the budget: the processor's fields as
  // the slice's last step leaves them, then the timers make their held-back ticks, and the run
  // ends when the budget is used up. A tick that enters an interrupt handler leaves the IP at
  // the handler (not folded yet) and IpRecord where the interrupted code was, as the plain loop
  // returns them.
  SYNC_OUT();
  if (timers) {
    TickTimers(cpu, static_cast<uint32_t>(event_at - ticked_at));
    ip = cpu.IpPointer;
    AC = cpu.registers.AC;
    timers = any_timer();
  }
  ticked_at = event_at;
  if (event_at >= budget_at) [[unlikely]] return CpuRunEnd::kBudget;
  if (cpu.Halted) [[unlikely]] return CpuRunEnd::kHalt;
  {
    const uint64_t done = event_at;
    event_at = next_event();
    left = event_at - done;
  }
  goto dispatch_ip;

leave:
  SYNC_OUT();
  if (cpu.Halted) return CpuRunEnd::kHalt;
  cpu.StopRequest = 0;
  return CpuRunEnd::kStop;

  // Inside a block: the next entry belongs to it. JUMP goes to an IP (a block end).
#define JUMP(to)                                \
  do {                                          \
    ip = (to);                                  \
    if (std::rotr(ip, 2) <= last_word) {        \
      e = ENTRY_AT(ip);                         \
      goto block_start;                         \
    }                                           \
    goto dispatch_ip;                           \
  } while (0)
#define NEXT(bytes)       \
  do {                    \
    STEP_ENTRY(bytes);    \
    goto *e->target;      \
  } while (0)
#define TAKE(to)          \
  do {                    \
    e = (to);             \
    goto block_start;     \
  } while (0)
// The rest of the block was counted with it: it is given back, as the handler's path counts
// from the next instruction on.
#define FALLBACK                      \
  do {                                \
    left += e->run - 1u;              \
    goto F_generic;                   \
  } while (0)
#define DEVICE_LOAD(offset)           \
  do {                                \
    bus_offset = (offset);            \
    goto device_load;                 \
  } while (0)
#define DEVICE_STORE(offset, value)   \
  do {                                \
    bus_offset = (offset);            \
    store_value = (value);            \
    goto device_store;                \
  } while (0)
#define ZQR_EMIT(name, ...) \
  F_##name : __VA_ARGS__;
  ZQR_LOOP_OPS(ZQR_EMIT)
#undef ZQR_EMIT
  // The same with src1, then src2, taken from `acc`.
#undef S1
#define S1 acc
#define ZQR_EMIT(name, ...) \
  A_##name : __VA_ARGS__;
  ZQR_LOOP_OPS(ZQR_EMIT)
#undef ZQR_EMIT
#undef S1
#define S1 r[e->a]
#undef S2
#define S2 acc
#define ZQR_EMIT(name, ...) \
  B_##name : __VA_ARGS__;
  ZQR_LOOP_OPS(ZQR_EMIT)
#undef ZQR_EMIT
#undef S2
#define S2 r[e->b]
#undef SD
#define SD acc
#define ZQR_EMIT(name, ...) \
  D_##name : __VA_ARGS__;
  ZQR_STORE_OPS(ZQR_EMIT)
#undef ZQR_EMIT
#undef SD
#define SD r[e->c]
#undef NEXT

  // The last instruction of its line: the next one starts a block (and a load that goes to
  // the bus is its handler's).
#undef DEVICE_LOAD
#undef DEVICE_STORE
#define DEVICE_LOAD(offset) FALLBACK
#define DEVICE_STORE(offset, value) FALLBACK
#define NEXT(bytes)       \
  do {                    \
    STEP_ENTRY(bytes);    \
    goto block_start;     \
  } while (0)
#define ZQR_EMIT(name, ...) \
  E_##name : __VA_ARGS__;
  ZQR_LOOP_OPS(ZQR_EMIT)
#undef ZQR_EMIT
#undef NEXT
#undef TAKE
#undef FALLBACK

  // Counted one by one up to the event.
#define NEXT(bytes)                    \
  do {                                 \
    STEP_ENTRY(bytes);                 \
    if (--left == 0) goto event;       \
    goto *kCounted[e->op];             \
  } while (0)
#define TAKE(to)                       \
  do {                                 \
    e = (to);                          \
    if (--left == 0) goto event;       \
    goto block_start;                  \
  } while (0)
#undef JUMP
#define JUMP(to)                       \
  do {                                 \
    ip = (to);                         \
    if (--left == 0) goto event_ip;    \
    goto dispatch_ip;                  \
  } while (0)
#define FALLBACK goto C_generic
#define ZQR_EMIT(name, ...) \
  C_##name : __VA_ARGS__;
  ZQR_LOOP_OPS(ZQR_EMIT)
#undef ZQR_EMIT
#undef NEXT
#undef TAKE
#undef JUMP
#undef FALLBACK
#undef DEVICE_LOAD
#undef DEVICE_STORE

#undef IP_OF
#undef ENTRY_AT
#undef RUN_HANDLER
#undef TABLE_HANDLER
#undef SYNC_OUT
#undef S1
#undef S2
#undef SD
#undef OUT
#undef SET
#undef SET_CC
#undef STEP_ENTRY
}

}  // namespace title::board
