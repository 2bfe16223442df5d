// The pre-decoded run loop against the stepwise loop it replaces: seeded programs run block by
// block on both, from the same start, and after every block the registers, the processor's
// other state, the board's memory and the trace of hooks and log lines must be the same.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/i960/assembler.h"
#include "testing/i960/boot_image.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_core.h"
#include "testing/i960/cpu_log.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reg_format.h"
#include "title/board/cpu/reset.h"

namespace title::board {
namespace {

using Loop = CpuRunEnd (*)(MainCpuState&, uint64_t);

// Hooks by index: stop the processor, raise interrupt 0, re-run the instruction before the
// trap, skip the next word, or go on; each call goes into the trace.
struct Trace {
  std::vector<std::string> events;
};
Trace* g_trace = nullptr;

uint32_t TraceHook(MainCpuState& cpu, uint32_t index, void*) {
  g_trace->events.push_back("hook " + std::to_string(index) + " at " + std::to_string(cpu.IpPointer) + " rec " +
                            std::to_string(cpu.registers.IpRecord));
  switch (index % 6) {
    case 0: RequestCpuStop(cpu); return 4;
    case 1: RaiseInterruptZero(cpu); return 4;
    case 2: return 0u - 8u;
    case 3: return 8;
    default: return 4;
  }
}

void TraceLog(CpuLogLevel, std::string_view line) { g_trace->events.emplace_back(line); }

uint64_t Hash(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    h = (h ^ v) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

// What is compared after a block.
struct Snapshot {
  std::array<uint32_t, kOperandSlots> slots;
  std::array<uint64_t, 4> fp;
  uint32_t ac, pc, ip_record, ip, ipnd, imsk, call_depth, interrupt_depth;
  std::array<uint32_t, 8> timers;
  uint8_t stop, halted, vector, check;
  std::array<uint8_t, 4> inputs;
  uint64_t memory;
  std::vector<std::string> events;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const MainCpuState& cpu, Trace& trace) {
  Snapshot s{};
  s.slots = cpu.registers.slots;
  for (int i = 0; i < 4; ++i) s.fp[i] = std::bit_cast<uint64_t>(cpu.registers.fp[i]);
  s.ac = cpu.registers.AC;
  s.pc = cpu.registers.PC;
  s.ip_record = cpu.registers.IpRecord;
  s.ip = cpu.IpPointer;
  s.ipnd = cpu.IPND;
  s.imsk = cpu.IMSK;
  s.call_depth = cpu.CallDepth;
  s.interrupt_depth = cpu.InterruptCallDepth;
  for (int i = 0; i < 4; ++i) {
    s.timers[2 * i] = cpu.timers[i].TimerActive;
    s.timers[2 * i + 1] = static_cast<uint32_t>(cpu.timers[i].TimerCountdown);
  }
  s.stop = cpu.StopRequest;
  s.halted = cpu.Halted;
  s.vector = cpu.ActiveVector;
  s.check = cpu.InterruptCheckRequest;
  s.inputs = cpu.InterruptControlBytes;
  const auto image = GetProgramImageBase(), work = GetWorkRamBase();
  s.memory = Hash(work.data(), work.size(), Hash(image.data(), image.size())) ^ LatchWord();
  s.events = std::move(trace.events);
  trace.events.clear();
  return s;
}

std::string Describe(const Snapshot& a, const Snapshot& b) {
  std::string out;
  for (size_t i = 0; i < a.slots.size(); ++i)
    if (a.slots[i] != b.slots[i]) out += " slot" + std::to_string(i) + " " + std::to_string(a.slots[i]) + "/" + std::to_string(b.slots[i]);
  auto field = [&](const char* name, uint64_t x, uint64_t y) {
    if (x != y) out += std::string(" ") + name + " " + std::to_string(x) + "/" + std::to_string(y);
  };
  field("ac", a.ac, b.ac);
  field("pc", a.pc, b.pc);
  field("iprecord", a.ip_record, b.ip_record);
  field("ip", a.ip, b.ip);
  field("ipnd", a.ipnd, b.ipnd);
  field("memory", a.memory, b.memory);
  field("halted", a.halted, b.halted);
  field("stop", a.stop, b.stop);
  field("events", a.events.size(), b.events.size());
  for (size_t i = 0; i < std::min(a.events.size(), b.events.size()); ++i)
    if (a.events[i] != b.events[i]) {
      out += " event " + a.events[i] + " / " + b.events[i];
      break;
    }
  return out;
}

// A program of random instruction words: register-format words of every kind the table
// knows, memory-format words through registers that point at work RAM, at the program itself
// (stores that change code ahead, and displacement words) and at the timer and interrupt
// windows, relative branches and calls, hook traps, and a few raw words. With `few_registers`
// the operands and destinations are r4-r7, g0 and g1 (and half of the base registers too), so
// that most instructions read what the one before them wrote.
std::vector<uint32_t> RandomProgram(std::mt19937& rng, uint32_t words, bool few_registers = false) {
  static const std::vector<uint32_t> kRegOpcodes = [] {
    std::vector<uint32_t> v;
    for (uint32_t op12 = 0x400; op12 < 0x800; ++op12)
      if (CpuHandlerTable[op12] != &ExecuteUndefined) v.push_back(op12);
    return v;
  }();
  static const uint32_t kMemOpcodes[] = {0x80, 0x82, 0x88, 0x8A, 0x8C, 0x8C, 0x90, 0x90, 0x92, 0x92, 0x98, 0x9A, 0xC0, 0xC8};
  static const uint32_t kBranchOpcodes[] = {0x08, 0x09, 0x0A, 0x0B, 0x10, 0x12, 0x15, 0x20, 0x22, 0x30, 0x32, 0x35,
                                            0x37, 0x38, 0x3A, 0x3D};
  std::vector<uint32_t> p;
  static constexpr uint32_t kFew[] = {4, 5, 6, 7, 16, 17};
  auto reg = [&] { return few_registers ? kFew[rng() % std::size(kFew)] : rng() % 32; };
  while (p.size() < words) {
    const uint32_t kind = rng() % 100;
    if (kind < 55) {
      const uint32_t op12 = kRegOpcodes[rng() % kRegOpcodes.size()];
      p.push_back(test::i960::EncodeReg(op12, reg(), reg(), reg(), rng() % 4 == 0, rng() % 4 == 0, rng() % 16 == 0));
    } else if (kind < 80) {
      const uint32_t op = kMemOpcodes[rng() % std::size(kMemOpcodes)];
      const MemForm form = kAllMemForms[rng() % std::size(kAllMemForms)];
      // Base registers g0-g7 hold the interesting addresses (set up below).
      const uint32_t abase = few_registers && rng() % 2 ? reg() : 16 + rng() % 8;
      const uint32_t index = rng() % 8 == 0 ? 16 + rng() % 8 : rng() % 4;
      const uint32_t value = form == MemForm::kIpDisp ? (rng() % 256) * 4 : (rng() % 64) * 4;
      auto w = test::i960::EncodeMem(op, form, reg(), abase, index, rng() % 8, value);
      p.push_back(w[0]);
      if (MemFormLength(form) == 8) p.push_back(w[1]);
    } else if (kind < 92) {
      const uint32_t op = kBranchOpcodes[rng() % std::size(kBranchOpcodes)];
      const int32_t words_away = static_cast<int32_t>(rng() % 24) - 8;
      uint32_t w = op << 24;
      if (op < 0x20) {
        w |= static_cast<uint32_t>(words_away * 4) & 0x00FFFFFCu;
      } else {
        w |= (reg() << 19) | (reg() << 14) | ((rng() % 2) << 13) | (static_cast<uint32_t>(words_away * 4) & 0x1FFCu);
      }
      p.push_back(w);
    } else if (kind < 97) {
      p.push_back(test::i960::EncodeHook(rng() % 12));
    } else {
      p.push_back(rng());
    }
  }
  p.resize(words);
  return p;
}

constexpr uint32_t kOrigin = 0x1000;
// Code in the low RAM (fetched from the image's second half, written through the RAM's window at
// 0x200000), clear of the interrupt table at its start.
constexpr uint32_t kLowRamOrigin = 0x102000;
constexpr uint32_t kLowRamWindow = 0x200000 - 0x100000;  // write address minus fetch address

// Board, boot structures, program and registers for one seed; the same for both loops.
void SetUpProgram(MainCpuState& cpu, uint32_t seed, const std::vector<uint32_t>& program, uint32_t origin) {
  test::i960::BootImage boot;
  boot.first_instruction = origin;
  boot.supervisor_stack = 0x580000;
  boot.handlers = {{8, origin}, {10, origin + 64}, {0x20, origin + 128}};
  test::i960::Program none;
  none.origin = kOrigin;
  test::i960::BootBoard(cpu, boot, none);
  auto image = GetProgramImageBase();
  for (size_t i = 0; i < program.size(); ++i) image.SetLe32(origin + 4 * i, program[i]);
  std::mt19937 rng(seed * 7919u);
  for (uint32_t i = 0; i < 16; ++i) cpu.registers.slots[i + 3 < 16 ? i + 3 : 3] = rng();
  // Where stores reach the program's words: the program itself in the ROM (the bus drops
  // them), its window in the low RAM (they change the code).
  const bool low = origin >= kLowRamOffset;
  const uint32_t code = low ? origin + kLowRamWindow : origin;
  const uint32_t bases[8] = {0x500000u,
                             static_cast<uint32_t>(0x500400u + (rng() % 256) * 4),
                             code,
                             static_cast<uint32_t>(code + 4 * (rng() % 64)),
                             0xF00000u,
                             0xE00000u,
                             low ? static_cast<uint32_t>(code + 4 * (rng() % 64)) : 0x200000u + kOrigin,
                             static_cast<uint32_t>(rng())};
  for (uint32_t i = 0; i < 8; ++i) cpu.registers.slots[kSlotG0 + i] = bases[i];
  cpu.registers.PC = seed % 2 ? 0 : cpu.registers.PC;  // sometimes let interrupts in
  cpu.IMSK = rng();
  // Sometimes a timer already runs, so slices end inside blocks from the first one on; in the
  // low RAM the frame sometimes lies on the code, so a call saves its registers over it.
  if (seed % 3 == 0) cpu.timers[seed % 4] = {1, static_cast<int32_t>(1 + rng() % 200)};
  // In the low RAM the locals r4-r11 hold words of the program, so that a store into the code
  // leaves an instruction that runs on.
  if (low && !program.empty()) {
    for (uint32_t i = 4; i < 12; ++i) cpu.registers.slots[i] = program[rng() % program.size()];
  }
  if (low && seed % 4 == 0) {
    cpu.registers.slots[kSlotFp] = code & ~63u;
    cpu.registers.slots[kSlotSp] = (code & ~63u) + 64;
  }
  SetHookRunner(&TraceHook, nullptr);
}

// What a test adds to the board after SetUpProgram (a device of its own), or nothing.
void (*g_extra_setup)() = nullptr;

std::vector<Snapshot> RunBlocks(Loop loop, uint32_t seed, const std::vector<uint32_t>& program, int blocks,
                                uint64_t budget, uint32_t origin) {
  Trace trace;
  g_trace = &trace;
  test::i960::SetCpuLogSink(&TraceLog);
  MainCpuState& cpu = MainCpu();
  SetUpProgram(cpu, seed, program, origin);
  if (g_extra_setup != nullptr) g_extra_setup();
  std::vector<Snapshot> out;
  for (int b = 0; b < blocks; ++b) {
    loop(cpu, budget);
    out.push_back(Take(cpu, trace));
    // Between blocks the host patches the program, as hooks do: a word ahead of the IP.
    if (b % 3 == 1 && !program.empty()) {
      const uint32_t at = origin + 4 * ((seed + static_cast<uint32_t>(b)) % program.size());
      GetProgramImageBase().SetLe32(at, program[(at / 4 + 5) % program.size()]);
      ForgetDecodedInstructions(GetProgramImageBase().data() + at, 4);
    }
    if (cpu.Halted) break;
  }
  SetHookRunner(nullptr, nullptr);
  test::i960::SetCpuLogSink(nullptr);
  g_trace = nullptr;
  return out;
}

void ExpectSameRuns(uint32_t seed, const std::vector<uint32_t>& program, int blocks, uint64_t budget,
                    uint32_t origin = kOrigin) {
  const auto plain = RunBlocks(&RunMainCpuLoopStepwise, seed, program, blocks, budget, origin);
  const auto fast = RunBlocks(&RunMainCpuLoop, seed, program, blocks, budget, origin);
  ASSERT_EQ(plain.size(), fast.size()) << "seed " << seed;
  for (size_t b = 0; b < plain.size(); ++b) {
    ASSERT_TRUE(plain[b] == fast[b]) << "seed " << seed << ", block " << b << ":" << Describe(plain[b], fast[b]);
  }
}

TEST(PredecodedLoop, SeededRandomProgramsRunAsTheStepwiseLoopRunsThem) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const auto program = RandomProgram(rng, 64 + rng() % 192);
    ExpectSameRuns(seed, program, 12, 12 * (1 + rng() % 60));
    if (HasFatalFailure()) return;
  }
}

// The same where nearly every instruction reads the register the one before it wrote: the
// value the loop keeps of the last result, through blocks entered in their middle, slices and
// budgets that end inside them, loads and stores that leave work RAM for their handlers, and
// code that rewrites itself in the low RAM.
TEST(PredecodedLoop, ProgramsThatReadTheLastResultRunAsTheStepwiseLoopRunsThem) {
  for (uint32_t seed = 4001; seed <= 4300; ++seed) {
    std::mt19937 rng(seed);
    const auto program = RandomProgram(rng, 64 + rng() % 192, true);
    const bool low = seed % 2 == 0;
    ExpectSameRuns(seed, program, 12, low ? 1 + rng() % 720 : 12 * (1 + rng() % 60), low ? kLowRamOrigin : kOrigin);
    if (HasFatalFailure()) return;
  }
}

// The loop's own copies of addc and of the memory forms' address, by their values rather than
// by the stepwise loop's: addc with the carry in and src1 = 0xFFFFFFFF leaves result = src2 and
// both carry and overflow bits clear (the carry compares the 32-bit result with src2), and
// every index scale, 5-7 included, is a shift of the index, for lda, ld and st with and
// without a base register.
TEST(PredecodedLoop, TheLoopsOwnAddcAndIndexScalesGiveTheInstructionsValues) {
  MainCpuState& cpu = MainCpu();
  // The run's first instruction takes the plain step: a mov into r15 goes first, so that the
  // instructions under test run inside the loop's block.
  const auto run = [&](std::vector<uint32_t> words) {
    words.insert(words.begin(), test::i960::EncodeReg(0x5CC, 0, 0, 15, true));
    test::i960::Program program;
    program.origin = kOrigin;
    for (uint32_t w : words) {
      for (int b = 0; b < 4; ++b) program.bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    const uint32_t hook = test::i960::EncodeHook(0);
    for (int b = 0; b < 4; ++b) program.bytes.push_back(static_cast<uint8_t>(hook >> (8 * b)));
    return test::i960::RunUntilHookZero(cpu, program, 100);
  };
  struct AddcCase {
    const char* before;
    const char* after;
  };
  const AddcCase addc_cases[] = {
      {"r5=0xFFFFFFFF r6=5 ac=2", "r4=5 r7=5 ac=0"},
      {"r5=0xFFFFFFFF r6=5 ac=3", "r4=5 r7=5 ac=0"},
      {"r5=1 r6=0xFFFFFFFF ac=1", "r4=0 r7=0 ac=2"},
      {"r5=1 r6=2 ac=6", "r4=4 r7=4 ac=4"},
  };
  for (const AddcCase& c : addc_cases) {
    SCOPED_TRACE(c.before);
    test::i960::SetUpBareCpu(cpu);
    test::i960::ApplyRegisters(cpu, c.before);
    // addc r5, r6, r4, then mov r4, r7: the next instruction reads the result the loop keeps.
    ASSERT_EQ(run({test::i960::EncodeReg(0x5B0, 5, 6, 4), test::i960::EncodeReg(0x5CC, 4, 0, 7)}), CpuRunEnd::kStop);
    EXPECT_EQ(test::i960::MismatchedRegisters(cpu, c.after), "");
  }
  struct FormCase {
    MemForm form;
    bool base;
  };
  const FormCase forms[] = {{MemForm::kAbaseIndex, true}, {MemForm::kAbaseIndexDisp, true}, {MemForm::kIndexDisp, false}};
  for (const FormCase& f : forms) {
    const uint32_t disp = f.form == MemForm::kAbaseIndex ? 0 : (f.base ? 0x40u : 0x500040u);
    for (uint32_t scale = 0; scale < 8; ++scale) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(f.form) << " scale " << scale);
      test::i960::SetUpBareCpu(cpu);
      cpu.registers.slots[kSlotG0] = f.base ? 0x500000u : 0;
      cpu.registers.slots[kSlotG0 + 1] = 4;  // the index
      cpu.registers.slots[6] = 0xC0FFEE00u + scale;
      const uint32_t at = 0x500000u + (4u << scale) + (f.base ? disp : disp - 0x500000u);
      GetWorkRamBase().SetLe32(at - 0x500000u, 0x1000u + scale);
      std::vector<uint32_t> words;
      for (uint32_t op : {0x8Cu, 0x90u, 0x92u}) {  // lda into r4, ld into r5, st of r6
        const uint32_t reg = op == 0x8C ? 4 : op == 0x90 ? 5 : 6;
        const auto w = test::i960::EncodeMem(op, f.form, reg, f.base ? kSlotG0 : 0, kSlotG0 + 1, scale, disp);
        words.push_back(w[0]);
        if (MemFormLength(f.form) == 8) words.push_back(w[1]);
      }
      // ld again from where the st went, into r7.
      const auto w = test::i960::EncodeMem(0x90, f.form, 7, f.base ? kSlotG0 : 0, kSlotG0 + 1, scale, disp);
      words.push_back(w[0]);
      if (MemFormLength(f.form) == 8) words.push_back(w[1]);
      ASSERT_EQ(run(words), CpuRunEnd::kStop);
      EXPECT_EQ(cpu.registers.slots[4], at);
      EXPECT_EQ(cpu.registers.slots[5], 0x1000u + scale);
      EXPECT_EQ(GetWorkRamBase().Le32(at - 0x500000u), 0xC0FFEE00u + scale);
      EXPECT_EQ(cpu.registers.slots[7], 0xC0FFEE00u + scale);
    }
  }
}

// A two-word instruction whose displacement word is an instruction of its own, both followed by
// an instruction that reads what they wrote: the lda writes r6, the displacement word (run after
// a branch to it) writes r7, and the addo after them reads both. The program enters the pair at
// the lda first and at the displacement word first, for the same entries either way round.
TEST(PredecodedLoop, AnInstructionAfterADisplacementWordRunsAlikeFromBothPredecessors) {
  const auto lda = test::i960::EncodeMem(0x8C, MemForm::kDisp, 6, 0, 0, 0,
                                         test::i960::EncodeReg(0x590, 1, 9, 7, true));  // addo 1, r9, r7
  for (const char* first : {"wide", "wide+4"}) {
    const std::string text = std::string(R"(
              lda     100, r6
              lda     20, r7
              lda     3, r9
              lda     6, r11
              b       )") + first + R"(
      wide:   .word   )" + std::to_string(lda[0]) + ", " + std::to_string(lda[1]) + R"(
              addo    r6, r7, r8
              addo    r8, r10, r10
              addo    r7, r12, r12
              subo    1, r11, r11
              cmpobe  0, r11, done
              addo    1, r9, r9
              bbs     0, r11, wide
              b       wide+4
      done:   hook    0)";
    const auto program = test::i960::Assemble(text, kOrigin);
    std::vector<uint32_t> words(program.bytes.size() / 4);
    std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
    for (uint64_t budget : {12u, 600u}) ExpectSameRuns(5000, words, 4, budget);
    if (HasFatalFailure()) return;
  }
}

// A loop in the low RAM whose body rewrites its own words while it runs: register instructions
// into r12-r15, lda with a displacement word (some of them on a line's last word, their
// displacement in the next line), calls of a ret and stores of r4-r11 (words of the program, as SetUpProgram
// leaves them) over the body through the RAM's window in g2; then the count-down in g8 and the
// branch back. The budget ends the run.
constexpr uint32_t kCallToEnd = 0x09000000;  // before the body's length is known

std::vector<uint32_t> SelfRewritingLoop(std::mt19937& rng, uint32_t body_words, uint32_t origin, bool stores) {
  static const std::vector<uint32_t> kOps = [] {
    const CpuHandler wanted[] = {&ExecuteAddo, &ExecuteSubo, &ExecuteXor, &ExecuteOr, &ExecuteAnd, &ExecuteMulo,
                                 &ExecuteShlo, &ExecuteRotate, &ExecuteNotbit, &ExecuteCmpo, &ExecuteAddc};
    std::vector<uint32_t> v;
    for (uint32_t op12 = 0x400; op12 < 0x800; ++op12)
      for (CpuHandler h : wanted)
        if (CpuHandlerTable[op12] == h) v.push_back(op12);
    return v;
  }();
  std::vector<uint32_t> p;
  while (p.size() < body_words) {
    const uint32_t kind = rng() % 100;
    if (kind < 60) {
      p.push_back(test::i960::EncodeReg(kOps[rng() % kOps.size()], rng() % 16, rng() % 16, 12 + rng() % 4, rng() % 3 == 0,
                                        rng() % 5 == 0));
    } else if (kind < 72) {
      const auto w = test::i960::EncodeMem(0x8C, MemForm::kDisp, 12 + rng() % 4, 0, 0, 0, rng());
      p.insert(p.end(), w.begin(), w.end());
    } else if (kind < 75 || !stores) {
      p.push_back(kCallToEnd);  // made a call to the closing ret below
    } else {
      // Half of the stores aim at the first word of a line (where a displacement word of the
      // line before may lie), if the body reaches one.
      uint32_t at = 4 * (rng() % body_words);
      const uint32_t line_start = (256 - origin % 256) % 256 + 256 * (rng() % 2);
      if (rng() % 2 == 0 && line_start < 4 * body_words) at = line_start;
      p.push_back(test::i960::EncodeMem(0x92, MemForm::kAbaseOffset, 4 + rng() % 8, 18 /* g2 */, 0, 0, at)[0]);
    }
  }
  p.resize(body_words);
  // The calls go to the ret after the hook (where SetUpProgram puts the frame on the code, the
  // call saves the registers over it).
  for (uint32_t k = 0; k < body_words; ++k) {
    if (p[k] == kCallToEnd) p[k] = (0x09u << 24) | ((4 * (body_words + 3 - k)) & 0x00FFFFFCu);
  }
  const uint32_t back = static_cast<uint32_t>(-4 * static_cast<int32_t>(body_words + 1));
  p.push_back(test::i960::EncodeReg(0x592, 1, 24, 24, true));  // subo 1, g8, g8
  p.push_back((0x35u << 24) | (24u << 14) | (1u << 13) | (back & 0x1FFCu));  // cmpobne 0, g8, body
  p.push_back(test::i960::EncodeHook(0));
  p.push_back(0x0Au << 24);  // ret
  return p;
}

TEST(PredecodedLoop, SelfRewritingLoopsRunAsTheStepwiseLoopRunsThem) {
  for (uint32_t seed = 3001; seed <= 3200; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t origin = kLowRamOrigin + 4 * (rng() % 64);
    // Where the frame lies on the code (seeds divisible by 4, see SetUpProgram), only the calls
    // rewrite it.
    const auto program = SelfRewritingLoop(rng, 8 + rng() % 120, origin, seed % 4 != 0);
    ExpectSameRuns(seed, program, 6, 1 + rng() % 3000, origin);
    if (HasFatalFailure()) return;
  }
}

// The same in the low RAM, where the programs' stores and frames rewrite code that has run
// (and code ahead, in the block that runs), with budgets that end inside a slice.
TEST(PredecodedLoop, SelfModifyingProgramsInLowRamRunAsTheStepwiseLoopRunsThem) {
  for (uint32_t seed = 2001; seed <= 2300; ++seed) {
    std::mt19937 rng(seed);
    const auto program = RandomProgram(rng, 64 + rng() % 192);
    ExpectSameRuns(seed, program, 12, 1 + rng() % 720, kLowRamOrigin);
    if (HasFatalFailure()) return;
  }
}

// Assembled programs for what random words reach seldom. Code in low RAM (fetched from
// 0x100000 on, written through its window at 0x200000) rewrites itself while it runs: the next
// instruction, and the displacement word of an instruction it has run before, an lda on the
// last word of its line whose displacement word is the first word of the next line (the write
// lands in that line and must also forget the one before). Then a counted loop long enough for
// the timers to fire, calls and returns, and a branch into the program image's mirror.
TEST(PredecodedLoop, AssembledProgramsRunAsTheStepwiseLoopRunsThem) {
  constexpr uint32_t kLowRamCode = 0x110000;  // clear of the interrupt table at the start of low RAM
  constexpr uint32_t kLine = 256;             // the loop's entries are made and forgotten by lines
  auto with = [](std::string text, const std::string& name, uint32_t value) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(value));
    return text;
  };
  const std::string rewriting = R"(
              lda     DISP, g11          # the displacement word of `wide`, through the window
              lda     NEXT, g12          # the instruction after the store, through the window
              ld      REPL, g10          # its new word, read through the window
              lda     2, r7
              lda     0, r8
              lda     0, r9
      loop:
      wide:   lda     0x11111111, r6
              addo    r6, r8, r8
              lda     0x22222222, r5
              st      r5, (g11)
              st      g10, (g12)
      next:   addo    1, r9, r9
              subo    1, r7, r7
              cmpobne 0, r7, loop
              hook    0
      replacement:
              addo    5, r9, r9)";
  // Any window address needs the two-word form, so the labels of a layout assembled with one
  // are those of the program with the real addresses.
  const auto fill = [&](uint32_t disp, uint32_t next, uint32_t replacement) {
    return with(with(with(rewriting, "DISP", disp), "NEXT", next), "REPL", replacement);
  };
  const auto first_layout = test::i960::Assemble(fill(kLowRamWindow, kLowRamWindow, kLowRamWindow), kLowRamCode);
  // Moved so that `wide` is the last word of a line and its displacement word the next line's first.
  const uint32_t origin = kLowRamCode + (kLine - (first_layout.Label("wide") + 4) % kLine) % kLine;
  const auto layout = test::i960::Assemble(fill(kLowRamWindow, kLowRamWindow, kLowRamWindow), origin);
  const std::string rewritten = fill(layout.Label("wide") + 4 + kLowRamWindow, layout.Label("next") + kLowRamWindow,
                                     layout.Label("replacement") + kLowRamWindow);
  const auto program = test::i960::Assemble(rewritten, origin);
  ASSERT_EQ(program.labels, layout.labels);
  ASSERT_EQ((program.Label("wide") + 4) % kLine, 0u);
  const std::string programs[] = {
      R"(       lda     0x500000, g0
              lda     0xF00000, g1
              lda     40, r4
              st      r4, 4(g1)           # a timer
      loop:   addo    r4, r5, r5
              ld      (g0), r6
              addo    r6, r5, r6
              st      r6, (g0)
              subo    1, r4, r4
              cmpobne 0, r4, loop
              call    sub
              hook    0
      sub:    addo    2, r7, r7
              ret)",
      // Divisions by zero keep their destination, read by the next instruction; emul writes two.
      R"(       lda     0, r4
              lda     7, r6
              lda     30, r9
      loop:   addo    1, r5, r5
              divo    r4, r5, r6
              addo    r6, r7, r7
              remo    r4, r5, r8
              addo    r8, r7, r7
              emul    r7, r5, r10
              addo    r11, r10, r12
              subo    r10, r12, r12
              subo    1, r9, r9
              cmpobne 0, r9, loop
              hook    0)",
      R"(       lda     0x200000+there, g2
              bx      (g2)
              hook    5
      there:  addo    3, r8, r8
              b       0x201000 - 0x1000 + back
      back:   hook    0)",
  };
  auto words_of = [](const test::i960::Program& p) {
    std::vector<uint32_t> words(p.bytes.size() / 4);
    std::memcpy(words.data(), p.bytes.data(), words.size() * 4);
    return words;
  };
  uint32_t seed = 1000;
  for (uint64_t budget : {12u, 36u, 600u}) ExpectSameRuns(seed++, words_of(program), 8, budget, origin);
  if (HasFatalFailure()) return;
  // Both loops saw both rewrites: the second pass adds the new displacement, and each pass runs
  // the replaced instruction.
  for (Loop loop : {&RunMainCpuLoopStepwise, &RunMainCpuLoop}) {
    const auto blocks = RunBlocks(loop, seed, words_of(program), 1, 600, origin);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].slots[8], 0x33333333u);
    EXPECT_EQ(blocks[0].slots[9], 10u);
  }
  for (const std::string& text : programs) {
    for (uint64_t budget : {12u, 36u, 600u}) ExpectSameRuns(seed++, words_of(test::i960::Assemble(text, kOrigin)), 8, budget);
    if (HasFatalFailure()) return;
  }
  // The last words of the image: the fetch rule near its end.
  MainCpuState& cpu = MainCpu();
  for (Loop loop : {&RunMainCpuLoopStepwise, &RunMainCpuLoop}) {
    test::i960::SetUpBareCpu(cpu);
    auto image = GetProgramImageBase();
    const uint32_t end = static_cast<uint32_t>(image.size());
    for (uint32_t back : {12u, 8u, 4u}) image.SetLe32(end - back, test::i960::EncodeReg(0x590, 1, 4, 4, true));  // addo 1, r4, r4
    SetIp(cpu, end - 12);
    test::i960::CpuLogCapture log;
    loop(cpu, 120);
    EXPECT_TRUE(cpu.Halted);  // the IP left the image after the last word
    EXPECT_EQ(cpu.registers.slots[4], 3u);
  }
}

// Calls and returns in and out of interrupts, with a timer that expires inside the loop's
// blocks and is read while it runs. Timer 0 interrupts into the handler at the program's
// +128 (vector 0x20), which counts, calls a procedure (a call and a local return in the
// interrupted state), reads the timer's register, starts the timer again and returns from the
// interrupt; hook 1 raises source 0 into the handler at +64 (vector 10). The loop reads the
// running timer's register, calls a procedure that reaches a leaf by bal and returns from it
// by bx, and counts down. Run from the ROM (frames in work RAM, the one near its end too) and
// from the low RAM (where some seeds lay the frame over the code); odd seeds let the
// interrupts in.
TEST(PredecodedLoop, CallsReturnsAndTimerReadsInAndOutOfInterruptsRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              b       main
              .space  60
      vec10:  addo    1, g9, g9
              ret
              .space  56
      vec20:  addo    1, g10, g10
              call    isub
              ld      (g4), r5
              addo    r5, g10, g10
              lda     29, r6
              st      r6, (g4)           # timer 0 again
              ret
      isub:   addo    1, g11, g11
              bal     leaf
              ret
      leaf:   addo    1, g12, g12
              bx      (g14)
      main:   lda     0xF00000, g4
              lda     0xFF000004, r4
              lda     ctl, r5
              synmov  r4, r5             # source 0 -> vector 10, source 2 -> vector 0x20
              lda     0xE80004, r8
              lda     0xFF, r9
              st      r9, (r8)           # every source unmasked
              lda     FRAME, r10
              cmpobe  0, r10, keep
              mov     r10, fp
              lda     64(r10), sp
      keep:   lda     41, r6
              st      r6, (g4)           # timer 0: 41 instructions
              lda     60, g8
      loop:   addo    r4, r5, r6
              subo    3, r6, r7
              xor     r7, r4, r9
              and     r9, r7, r10
              or      r10, r6, r11
              shlo    3, r11, r12
              ld      (g4), r13          # the running timer's register
              addo    r13, g13, g13
              call    sub
              shro    5, r12, r13
              addo    r13, r12, r4
              notbit  7, r4, r5
              hook    1
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0
      sub:    ld      0(g4), r4
              addo    r4, g7, g7
              bal     leaf
              ret
      ctl:    .word   0x00200A0A)";
  auto with_frame = [&](uint32_t frame) {
    std::string t = text;
    t.replace(t.find("FRAME"), 5, std::to_string(frame));
    return t;
  };
  auto words_of = [](const test::i960::Program& p) {
    std::vector<uint32_t> words(p.bytes.size() / 4);
    std::memcpy(words.data(), p.bytes.data(), words.size() * 4);
    return words;
  };
  for (uint32_t origin : {kOrigin, kLowRamOrigin}) {
    // The boot's stack (0), a frame whose save area is the last 64 bytes of work RAM, and one
    // just past it (the call halts).
    for (uint32_t frame : {0u, 0x5FFFC0u, 0x600000u}) {
      const auto program = test::i960::Assemble(with_frame(frame), origin);
      ASSERT_EQ(program.Label("vec10"), origin + 64);
      ASSERT_EQ(program.Label("vec20"), origin + 128);
      for (uint32_t seed = 6001; seed <= 6008; ++seed) {
        for (uint64_t budget : {12u, 36u, 600u, 5000u}) ExpectSameRuns(seed, words_of(program), 8, budget, origin);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Returns whose previous frame pointer carries each of the return status values 0-7 (set in
// r0 before the ret, with the interrupted bit of the controls on or off): 0 is the local return
// the loop makes itself, every other one its handler's. Calls and bal from every word of a
// line, so the return addresses cross the line's end.
TEST(PredecodedLoop, ReturnsOfEveryStatusAndCallsAcrossLinesRunAsTheStepwiseLoopRunsThem) {
  for (uint32_t status = 0; status < 8; ++status) {
    std::string text = R"(
              lda     40, g8
      loop:   call    sub
              addo    g7, g6, g6
              bal     leaf
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0
      sub:    addo    1, g7, g7
              or      STATUS, r0, r0
              ret
      leaf:   addo    3, g6, g6
              bx      (g14))";
    text.replace(text.find("STATUS"), 6, std::to_string(status));
    // The loop starts at every word of a 256-byte line in turn.
    for (uint32_t shift = 0; shift < 64; shift += 9) {
      const uint32_t origin = kOrigin + 4 * shift;
      const auto program = test::i960::Assemble(text, origin);
      std::vector<uint32_t> words(program.bytes.size() / 4);
      std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
      for (uint32_t seed = 9001; seed <= 9002; ++seed) {
        for (uint64_t budget : {12u, 600u}) ExpectSameRuns(seed, words, 4, budget, origin);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// cvtir of values around the single's precision and range (and of literals) into registers,
// each read by the instruction after it, and into fp0 (its handler's).
TEST(PredecodedLoop, IntegerToRealConversionsRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     0x1000001, r4
              lda     0x7FFFFFC0, r5
              subo    1, 0, r6           # -1
              lda     0x80000000, r7
              lda     0x2345677, r8
              lda     20, g8
      loop:   cvtir   r4, r9
              addo    r9, g13, g13
              cvtir   r5, r10
              xor     r10, g13, g13
              cvtir   r6, g1
              addo    g1, g12, g12
              cvtir   r7, r11
              addo    r11, g12, g12
              cvtir   r8, r12
              cvtir   r12, r13
              addo    r13, g11, g11
              cvtir   7, r14
              addo    r14, g11, g11
              cvtir   r4, fp0
              addo    r4, r8, r8
              subo    r4, r5, r5
              shlo    1, r7, r7
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  for (uint32_t seed = 8201; seed <= 8203; ++seed) {
    for (uint64_t budget : {12u, 5000u}) ExpectSameRuns(seed, words, 4, budget);
    if (HasFatalFailure()) return;
  }
}

// bbs and bbc on bits that are set and clear, by register (bit numbers past 31 among them)
// and by literal, on the value the instruction before wrote, each followed by a branch on the
// condition code they leave, taken and not taken.
TEST(PredecodedLoop, BitTestBranchesRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     0x5A5A5A5A, r4
              lda     40, g8
      loop:   addo    r5, 3, r5          # the bit number, past 31 too
              rotate  1, r4, r4
              bbs     r5, r4, set1
              addo    1, g13, g13
      set1:   be      eq1
              addo    2, g13, g13
      eq1:    bbc     7, r4, clr1
              addo    4, g12, g12
      clr1:   bne     ne1
              addo    8, g12, g12
      ne1:    xor     r4, r5, r6
              bbs     0, r6, odd
              addo    16, g11, g11
      odd:    bbc     r5, r6, even
              addo    31, g11, g11
      even:   subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  for (uint32_t seed = 8301; seed <= 8303; ++seed) {
    for (uint64_t budget : {12u, 36u, 5000u}) ExpectSameRuns(seed, words, 4, budget);
    if (HasFatalFailure()) return;
  }
}

// Word reads of the program ROM inside blocks: of the program's own words (which the host
// patches between blocks), off the word grid, at the ROM page's last words (the last one
// reaching past the page), and with the ROM's page replaced by a device of its own.
bool g_rom_page_replaced = false;
void ReplacedRomRead(uint32_t* dst, uint32_t a) { *dst = ~a; }
void SetUpRomReads() {
  if (!g_rom_page_replaced) return;
  BusPage page = MemoryPageTable[0];
  page.read32 = &ReplacedRomRead;
  SetBusPage(0, page);
}

TEST(PredecodedLoop, ProgramRomReadsInsideBlocksRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     start, g2
              lda     0xFFFF8, g3
              lda     25, g8
      start:  ld      (g2), r4
              addo    r4, g13, g13
              ld      6(g2), r5
              xor     r5, g13, g13
              ld      (g3), r6
              addo    r6, g12, g12
              ld      4(g3), r6
              addo    r6, g12, g12
              ld      6(g3), r6
              addo    r6, g11, g11
              addo    4, g2, g2
              subo    1, g8, g8
              cmpobne 0, g8, start
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  const BusPage rom = MemoryPageTable[0];
  g_extra_setup = &SetUpRomReads;
  for (bool replaced : {false, true}) {
    g_rom_page_replaced = replaced;
    for (uint32_t seed = 8101; seed <= 8103; ++seed) {
      for (uint64_t budget : {12u, 100u, 5000u}) ExpectSameRuns(seed, words, 8, budget);
      if (HasFatalFailure()) break;
    }
  }
  g_extra_setup = nullptr;
  g_rom_page_replaced = false;
  SetBusPage(0, rom);
}

// Reads of every word of the timer window (timers 0-2 running from different counts, timer 3
// stopped, the two words past timer 3, an address off the word grid) at different places in
// the loop's blocks, so that each read falls at another point of its slice; with read scales
// that are not 1, and with the window's page replaced by a device of its own (whose reads the
// loop must make through the bus).
float g_read_scale_of_run = 1.0f;
bool g_timer_page_replaced = false;
void ReplacedTimerRead(uint32_t* dst, uint32_t a) { *dst = a ^ 0x13579BDFu; }
void SetUpTimerReads() {
  SetTimerScales(g_read_scale_of_run, 1.0f);
  if (g_timer_page_replaced) {
    BusPage page = MemoryPageTable[15];
    page.read32 = &ReplacedTimerRead;
    SetBusPage(15, page);
  }
}

TEST(PredecodedLoop, TimerRegisterReadsInsideBlocksRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     0xF00000, g4
              lda     1000, r6
              st      r6, (g4)           # timer 0
              lda     337, r6
              st      r6, 4(g4)          # timer 1
              lda     5000, r6
              st      r6, 8(g4)          # timer 2
              lda     90, g8
      loop:   ld      (g4), r13
              addo    r13, g13, g13
              addo    1, r4, r4
              ld      4(g4), r13
              addo    r13, g13, g13
              xor     r4, g13, g12
              addo    1, r4, r4
              ld      8(g4), r13
              xor     r13, g12, g12
              ld      12(g4), r13        # stopped: 0xFFFFF
              addo    r13, g11, g11
              addo    1, r4, r4
              addo    1, r4, r4
              ld      16(g4), r13        # past the timers
              addo    r13, g11, g11
              ld      20(g4), r13
              addo    r13, g11, g11
              ld      6(g4), r13         # off the word grid: timer 1
              addo    r13, g10, g10
              addo    r4, g10, g10
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  g_extra_setup = &SetUpTimerReads;
  for (bool replaced : {false, true}) {
    g_timer_page_replaced = replaced;
    for (float scale : {1.0f, 0.37f, 3.5f, 1e12f}) {
      g_read_scale_of_run = scale;
      for (uint32_t seed = 8001; seed <= 8003; ++seed) {
        for (uint64_t budget : {12u, 36u, 100u, 600u, 5000u}) ExpectSameRuns(seed, words, 8, budget);
        if (HasFatalFailure()) break;
      }
    }
  }
  g_extra_setup = nullptr;
  g_timer_page_replaced = false;
  SetTimerScales(kTimerReadScale, kTimerWriteScale);
  InstallCpuBusWindows();
}

// A device on page 7 whose word reads do what a device's read may do to the processor: the
// word at +0 counts its reads, +0x10 starts timer 3, +0x20 requests a stop, +0x30 moves the
// IP on by a word, +0x40 swaps the work RAM's page for handlers that read and write the same
// memory through the bus, the reads' bits flipped in a pattern (and back), +0x50 forgets every
// decoded instruction. The loop reads
// them inside its blocks, with timer 1 running (timer 3 expires inside the block that
// started it); both loops must see the same.
uint32_t g_device_reads = 0;
void WrappedWorkRamRead(uint32_t* dst, uint32_t a) {
  ReadEmulatedWordInto(dst, a);
  *dst ^= 0x5A5A5A5Au;
}
void WrappedWorkRamWrite(uint32_t a, const uint32_t* src) { WriteWorkRam32(a, src); }
void DeviceRead(uint32_t* dst, uint32_t a) {
  MainCpuState& cpu = MainCpu();
  switch (a & 0xF0) {
    case 0x00: *dst = ++g_device_reads; break;
    case 0x10: cpu.timers[3] = {1, 5}; break;
    case 0x20: RequestCpuStop(cpu); break;
    case 0x30: cpu.IpPointer += 4; break;
    case 0x40: {
      BusPage page = MemoryPageTable[5];
      const bool plain = page.read32 == &ReadEmulatedWordInto;
      page.read32 = plain ? &WrappedWorkRamRead : &ReadEmulatedWordInto;
      page.write32 = plain ? &WrappedWorkRamWrite : &WriteWorkRam32;
      SetBusPage(5, page);
      break;
    }
    case 0x50: ForgetAllDecodedInstructions(); break;
  }
}
void InstallDevice() {
  g_device_reads = 0;
  BusPage page = MemoryPageTable[7];
  page.read32 = &DeviceRead;
  SetBusPage(7, page);
  MainCpu().timers[1] = {1, 1000};
}

TEST(PredecodedLoop, DeviceReadsThatChangeTheProcessorRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     0x700000, g3
              lda     0x500000, g0
              lda     0xF00000, g4
              lda     30, g8
      loop:   ld      0x10(g3), r7
              addo    1, r4, r4
              addo    r4, r6, r6
              xor     r4, r6, r6
              addo    1, r4, r4
              addo    r4, r6, r6
              xor     r4, r6, r6
              addo    1, r4, r4
              addo    r4, r6, r6
              xor     r4, r6, r6
              addo    1, r4, r4
              addo    r4, r6, r6
              xor     r4, r6, r6
              ld      12(g4), r9         # timer 3's register: expired by now
              addo    r9, g11, g11
              ld      (g3), r5
              addo    r5, r4, r6
              ld      (g0), r8
              addo    r8, r6, r6
              st      r6, (g0)
              ld      0x40(g3), r7
              ld      (g0), r8
              addo    r8, r6, r6
              st      r6, 4(g0)
              ld      0x30(g3), r7
              addo    1, g9, g9          # skipped
              addo    1, g10, g10
              ld      0x50(g3), r7
              addo    r5, g10, g10
              subo    1, g8, g8
              cmpobne 0, g8, loop
              ld      0x20(g3), r7
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  g_extra_setup = &InstallDevice;
  for (uint32_t seed = 7001; seed <= 7004; ++seed) {
    for (uint64_t budget : {12u, 60u, 5000u}) ExpectSameRuns(seed, words, 6, budget);
    if (HasFatalFailure()) break;
  }
  g_extra_setup = nullptr;
  // Both loops ran the device's reads.
  for (Loop loop : {&RunMainCpuLoopStepwise, &RunMainCpuLoop}) {
    g_extra_setup = &InstallDevice;
    const auto blocks = RunBlocks(loop, 7001, words, 1, 100000, kOrigin);
    g_extra_setup = nullptr;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].slots[kSlotG0 + 9], 0u);
    EXPECT_EQ(g_device_reads, 30u);
  }
}

// Word stores and loads to a device page whose accesses leave the processor alone (the loop
// makes them from inside its blocks as they stand) and to the same device without the mark
// (the checked way): one-word and two-word stores, stores of the value just written, loads
// read by the next instruction, a timer running so that slices end around them. Every write
// goes into the trace, its address and value; a read returns the sum of what was written,
// its bits flipped by the address.
uint32_t g_device_sum = 0;
bool g_device_marked = false;
void MarkedDeviceWrite(uint32_t a, const uint32_t* src) {
  g_device_sum += *src;
  if (g_trace != nullptr) g_trace->events.push_back("write " + std::to_string(a) + " " + std::to_string(*src));
}
void MarkedDeviceRead(uint32_t* dst, uint32_t a) { *dst = g_device_sum ^ a; }
void InstallMarkedDevice() {
  g_device_sum = 0;
  BusPage page = MemoryPageTable[7];
  page.read32 = &MarkedDeviceRead;
  page.write32 = &MarkedDeviceWrite;
  page.read32LeavesCpu = g_device_marked;
  page.write32LeavesCpu = g_device_marked;
  SetBusPage(7, page);
  MainCpu().timers[1] = {1, 500};
}

TEST(PredecodedLoop, WordAccessesToADeviceThatLeavesTheProcessorAloneRunAsTheStepwiseLoopRunsThem) {
  const std::string text = R"(
              lda     0x700000, g3
              lda     40, g8
              lda     0, r4
      loop:   addo    1, r4, r4
              st      r4, (g3)
              addo    r4, r5, r5
              st      r5, 8(g3)
              addo    r5, r4, r6
              st      r6, 0x2000(g3)     # two words
              xor     r6, r4, r7
              st      r7, 0x2004(g3)[r4*4]
              ld      (g3), r8
              addo    r8, g9, g9
              st      g9, 12(g3)
              ld      0x3000(g3), r9     # two words
              xor     r9, g10, g10
              addo    1, g9, g9
              subo    1, g8, g8
              cmpobne 0, g8, loop
              hook    0)";
  const auto program = test::i960::Assemble(text, kOrigin);
  std::vector<uint32_t> words(program.bytes.size() / 4);
  std::memcpy(words.data(), program.bytes.data(), words.size() * 4);
  const BusPage original = MemoryPageTable[7];
  g_extra_setup = &InstallMarkedDevice;
  for (bool marked : {true, false}) {
    g_device_marked = marked;
    for (uint32_t seed = 7101; seed <= 7103; ++seed) {
      for (uint64_t budget : {12u, 36u, 100u, 5000u}) ExpectSameRuns(seed, words, 6, budget);
      if (HasFatalFailure()) break;
    }
  }
  // Both loops made every write: 40 rounds of five.
  for (Loop loop : {&RunMainCpuLoopStepwise, &RunMainCpuLoop}) {
    g_device_marked = true;
    const auto blocks = RunBlocks(loop, 7101, words, 1, 100000, kOrigin);
    ASSERT_EQ(blocks.size(), 1u);
    size_t writes = 0;
    for (const std::string& event : blocks[0].events) writes += event.rfind("write ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(writes, 200u);
  }
  g_extra_setup = nullptr;
  g_device_marked = false;
  SetBusPage(7, original);
}

}  // namespace
}  // namespace title::board
