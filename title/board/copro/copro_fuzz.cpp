// Feeds arbitrary word streams to the coprocessor over our full command table, with shared
// RAM and data memory filled from one of a few shaped templates changed by the input's seed: every command, list and index must stay
// inside the three memories and the result area, and every input must finish.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <array>
#include <memory>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace {

using namespace title::board;

struct Memories {
  std::unique_ptr<uint8_t[]> shared{new uint8_t[kCoproSharedRamBytes]};
  std::unique_ptr<uint8_t[]> results{new uint8_t[kCoproResultAreaBytes]};
};

// Memory contents shaped once per process from fixed seeds; each input starts from one of
// them and changes a few hundred words of its own, so that an input costs a copy instead of
// shaping 49,000 words.
constexpr uint32_t kTemplates = 8;
constexpr uint32_t kChangedWords = 512;
struct Template {
  std::unique_ptr<uint8_t[]> shared{new uint8_t[kCoproSharedRamBytes]};
  std::array<uint32_t, kCoproDataWords> data{};
  std::array<uint32_t, kCoproStoreWords> store{};
};

uint64_t Next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Words that are list operation numbers, small indexes, plain floats or raw bits, so that
// lists (the boundary-block and chase operations among them) and matrices land both inside
// and outside the memories.
uint32_t Shaped(uint64_t& rng) {
  const uint64_t r = Next(rng);
  switch (r & 7) {
    case 0: return static_cast<uint32_t>(r >> 8) & 0x7FFF;
    case 1:
    case 2: return FloatBits(static_cast<float>(static_cast<int32_t>(r >> 40) % 64) * 0.25f);
    case 3: return static_cast<uint32_t>(r >> 16) & 0xFF;
    case 4:
    case 5: return static_cast<uint32_t>(r >> 16) & 7;
    default: return static_cast<uint32_t>(r >> 32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Memories* memories = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    SetUpCoprocessor();
    SetTitleCoproTables(&test::copro::StandardCoproCommandTable(), &test::copro::StandardCoproListOperationTable());
    SetTitleCoproConstants(&test::copro::StandardCoproConstants());
    return new Memories;
  }();
  static Template* templates = [] {
    auto* t = new Template[kTemplates];
    for (uint32_t k = 0; k < kTemplates; ++k) {
      uint64_t rng = 0x9E3779B97F4A7C15ull * (k + 1) | 1;
      for (uint32_t i = 0; i < kCoproSharedRamWords; ++i) rex::StoreBe32(t[k].shared.get() + i * 4, Shaped(rng));
      for (uint32_t& w : t[k].data) w = Shaped(rng);
      for (uint32_t& w : t[k].store) w = Shaped(rng);
    }
    return t;
  }();
  if (size < 8) return 0;
  uint64_t rng = rex::LoadLe64(data) | 1;
  data += 8;
  size -= 8;
  CoproState& copro = Coprocessor();
  ResetCoprocessor(copro, rex::MutableByteView(memories->shared.get(), kCoproSharedRamBytes),
                   rex::MutableByteView(memories->results.get(), kCoproResultAreaBytes));
  const Template& from = templates[Next(rng) % kTemplates];
  std::memcpy(memories->shared.get(), from.shared.get(), kCoproSharedRamBytes);
  copro.dataMemory = from.data;
  copro.matrixStore = from.store;
  for (uint32_t n = 0; n < kChangedWords; ++n) {
    const uint64_t at = Next(rng);
    switch (at & 3) {
      case 0: rex::StoreBe32(memories->shared.get() + (at >> 8) % kCoproSharedRamWords * 4, Shaped(rng)); break;
      case 1: copro.matrixStore[(at >> 8) % kCoproStoreWords] = Shaped(rng); break;
      default: copro.dataMemory[(at >> 8) % kCoproDataWords] = Shaped(rng); break;
    }
  }
  // Small matrix indexes now and then, so that the matrix commands work inside the memory.
  if (rng & 0x100) copro.dataMemory[kCurrentMatrixIndexWord] = static_cast<uint32_t>(rng >> 20) & 0x3FFF;
  // Raw words, or (the seed's bit 9) commands chosen from our table, each followed by its
  // parameters from the input, so that every command runs with hostile parameters.
  const bool structured = rng & 0x200;
  constexpr size_t kRows = sizeof(test::copro::kCoproCommandRows) / sizeof(test::copro::kCoproCommandRows[0]);
  size_t k = 0;
  while (k + 4 <= size) {
    uint32_t word = rex::LoadLe32(data + k);
    k += 4;
    if (structured && Coprocessor().currentCommand == -1) word = test::copro::kCoproCommandRows[word % kRows].number;
    const int32_t value = WriteCoproFifo(word);
    if (value > static_cast<int32_t>(kCoproResultAreaBytes)) __builtin_trap();
  }
  return 0;
}
