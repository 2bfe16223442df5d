// MT19937 generators that regenerate one state word per draw, and the title's four random
// streams: the master seeded from the platform's random source, streams 1-3 from the master.
#include "rex/base/byte_order.h"
#include "rex/kernel/kernel.h"
#include "title/memory/memory.h"

namespace title::memory {
namespace {

constexpr uint32_t N = kRandomStateWords;
// Each new state word mixes in the word M places further on, counted cyclically through the N
// words.
constexpr uint32_t M = 397;

struct RandomStreamArray {
  uint32_t count = kRandomStreamCount;
  std::array<RandomStreamSlot, kRandomStreamCount> slots;
};

// Null until SeedRandomStreams allocates the array and again after ReleaseRandomStreams; the
// functions below read null as "no streams".
constinit RandomStreamArray* g_streams = nullptr;

}  // namespace

void SeedRandom(RandomGenerator& g, uint32_t seed) {
  g.state[0] = seed;
  for (uint32_t i = 1; i < N; ++i)
    g.state[i] = 0x6C078965u * (g.state[i - 1] ^ (g.state[i - 1] >> 30)) + i;
  // Index 0 makes the next draw regenerate word 0 first, so a reseeded generator keeps nothing of
  // its earlier position.
  g.index = 0;
}

void SeedRandomByArray(RandomGenerator& g, const uint32_t* key, int32_t length) {
  SeedRandom(g, 19650218u);
  auto& mt = g.state;
  // A null key or a length of zero or less counts as an empty key: each step then adds 0, and j is
  // reset to 0 every time.
  const uint32_t key_length = (key != nullptr && length > 0) ? static_cast<uint32_t>(length) : 0;
  uint32_t i = 1, j = 0;
  // Taking the larger of the two counts lets every key word and every state word take part. A key
  // of 3 words repeats over N steps; a key longer than N gets one step per word.
  for (uint32_t k = std::max(N, key_length); k > 0; --k) {
    const uint32_t word = key_length ? key[j] : 0;
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + word + j;
    ++i;
    ++j;
    if (i >= N) {
      // Word 1 is computed from word 0, so the last word is copied there to carry the chain across
      // the wrap.
      mt[0] = mt[N - 1];
      i = 1;
    }
    if (j >= key_length) j = 0;
  }
  for (uint32_t k = N - 1; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - i;
    ++i;
    if (i >= N) {
      mt[0] = mt[N - 1];
      i = 1;
    }
  }
  // Only the top bit of this word enters the first draw, which then overwrites it. Setting that
  // bit also rules out an all-zero state, from which the recurrence would yield nothing but zeros.
  mt[0] = 0x80000000u;
  g.index = 0;
}

uint32_t NextRandom(RandomGenerator& g) {
  auto& mt = g.state;
  const uint32_t i = g.index % N;
  const uint32_t next = i == N - 1 ? 0 : i + 1;
  const uint32_t y = (mt[i] & 0x80000000u) | (mt[next] & 0x7FFFFFFFu);
  // This is (i + M) mod N. With N = 624, i = 226 gives 623 and i = 227 gives 0.
  const uint32_t m = i < N - M ? i + M : i - (N - M);
  // Word i needs only itself, its successor and the word M ahead. Replacing one word per draw
  // therefore finds the same values as regenerating the whole array at once, and the output
  // sequence is identical.
  mt[i] = mt[m] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
  g.index = next;
  // The tempering works on a copy; the state must keep the raw word, because later draws feed on
  // it.
  uint32_t z = mt[i];
  z ^= z >> 11;
  z ^= (z << 7) & 0x9D2C5680u;
  z ^= (z << 15) & 0xEFC60000u;
  z ^= z >> 18;
  return z;
}

RandomStreamSlot::~RandomStreamSlot() {
  TitleDelete(generator);
  generator = nullptr;
  seed = 0;
  seeded_by_value = 0;
}

RandomStreamSlot* RandomStreams() { return g_streams ? g_streams->slots.data() : nullptr; }

void SeedRandomStreams() {
  // A repeated call leaves the running streams where they are.
  if (g_streams != nullptr) return;
  g_streams = TitleNew<RandomStreamArray>();
  // The master in slot 0 must exist before the loop, which takes one master draw per stream. A
  // later DrawRandomStream(0) continues after those draws.
  GatherRandomSeeds(0);
  for (uint32_t stream = 1; stream < kRandomStreamCount; ++stream)
    CreateRandomStream(NextRandom(*g_streams->slots[0].generator), stream);
}

void GatherRandomSeeds(uint32_t slot_index) {
  if (g_streams == nullptr || slot_index >= kRandomStreamCount) return;
  uint32_t key[3];
  for (uint32_t& word : key) {
    uint8_t bytes[4] = {};
    if (rex::kernel::NetDll_DAzaRandom(bytes, 4) == 0) {
      word = rex::LoadBe32(bytes);
    } else {
      // The fallback is chosen for each word separately. It ANDs the two halves of the counter:
      // 0x000000F000000FF0 gives 0xFF0 & 0xF0 = 0xF0.
      const uint64_t counter = rex::kernel::KeQueryPerformanceCounter();
      word = static_cast<uint32_t>(counter) & static_cast<uint32_t>(counter >> 32);
    }
  }
  SeedRandomStreamByArray(g_streams->slots[slot_index], key, 3);
}

void SeedRandomStreamByArray(RandomStreamSlot& slot, const uint32_t* key, int32_t length) {
  TitleDelete(slot.generator);
  // Cleared before the allocation, so the slot does not hold a freed pointer while the new
  // generator is built.
  slot.generator = nullptr;
  RandomGenerator* g = TitleNew<RandomGenerator>();
  SeedRandomByArray(*g, key, length);
  slot.generator = g;
  // A generator seeded from a key has no single seed value, so both fields read 0.
  slot.seed = 0;
  slot.seeded_by_value = 0;
}

void CreateRandomStream(uint32_t seed, uint32_t index) {
  if (g_streams == nullptr || index >= kRandomStreamCount) return;
  RandomStreamSlot& slot = g_streams->slots[index];
  // Reseeding an index replaces its generator and frees the old one, so the same seed starts the
  // same sequence again.
  ReleaseRandomStreamGenerator(slot);
  RandomGenerator* g = TitleNew<RandomGenerator>();
  SeedRandom(*g, seed);
  slot.generator = g;
  slot.seed = seed;
  slot.seeded_by_value = 1;
}

uint32_t DrawRandomStream(uint32_t index) {
  // The 0 returned for a missing stream is also a possible draw, so a caller cannot tell the two
  // apart.
  if (g_streams == nullptr || index >= kRandomStreamCount) return 0;
  RandomGenerator* g = g_streams->slots[index].generator;
  return g ? NextRandom(*g) : 0;
}

void ReleaseRandomStreamGenerator(RandomStreamSlot& slot) {
  if (slot.generator != nullptr) {
    TitleDelete(slot.generator);
    slot.generator = nullptr;
  }
  slot.seed = 0;
  slot.seeded_by_value = 0;
}

void ReleaseAllRandomStreamGenerators() {
  if (g_streams == nullptr) return;
  // The array stays allocated: RandomStreams() is still non-null, and a draw gives 0 until
  // CreateRandomStream fills the slot again.
  for (auto& slot : g_streams->slots) ReleaseRandomStreamGenerator(slot);
}

void ReleaseRandomStreams() {
  if (g_streams == nullptr) return;
  // The generators go first, so the slots' destructors find null pointers. Clearing g_streams
  // afterwards lets SeedRandomStreams start afresh.
  ReleaseAllRandomStreamGenerators();
  // The slots' destructors run last to first (std::array destroys in reverse order).
  TitleDelete(g_streams);
  g_streams = nullptr;
}

}  // namespace title::memory
