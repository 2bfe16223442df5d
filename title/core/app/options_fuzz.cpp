// Fuzzes the title's option parser: the input, split at NUL bytes, is the argument list
// (the usage option, which ends the process, is left out).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/memory/guest_arena.h"
#include "testing/memory/fuzz_heaps.h"
#include "testing/title_values/core_values.h"
#include "title/core/app/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rex::memory::GuestArena* arena = [] {
    auto* a = new rex::memory::GuestArena();
    rex::memory::SetCurrentArena(a);
    title::memory::SetHeapDescriptors(test::memory::kFuzzHeaps);
    title::core::ConstructAppBlock();
    title::memory::SetCoreTitleValues(&test::title_values::StandardCoreTitleValues());
    return a;
  }();
  std::vector<std::string> args{"fuzz"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 4096; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  std::erase(args, test::title_values::StandardCoreTitleValues().optionTexts[0]);
  // The texts first, then the vector, placed so that committed memory ends a few zero words
  // after it (the second byte chooses how many): a count that claims more entries than the
  // vector holds reads those empty ones and stops where committed memory ends.
  // With 'P' first, up to four words of the input follow the vector as entries of their own:
  // pointers anywhere from 32 KB below the texts to 32 KB above them, into memory that is not
  // there, into the middle of a text or the vector, each read with the parser's own bounds.
  // (Pointers into the whole space would mostly land in the title's heaps, whose fill bytes
  // make every text 64 KB long: the cap is tested by the unit tests, not worth a run here.)
  constexpr uint32_t kAt = 0x30000000;
  constexpr uint32_t kPage = rex::memory::kPageSize;
  const bool claims_more = size > 0 && data[0] == 'C';
  const bool raw_pointers = size > 0 && data[0] == 'P';
  const size_t raw = raw_pointers ? std::min<size_t>(4, (size - 1) / 4) : 0;
  const size_t zero_words = claims_more && size > 1 ? data[1] % 64 : 0;
  uint64_t text_bytes = 0;
  for (auto& a : args) text_bytes += a.size() + 1;
  const uint64_t vector_bytes = 4 * (args.size() + raw + zero_words);
  const uint64_t end = (kAt + text_bytes + vector_bytes + kPage - 1) / kPage * kPage;
  const uint32_t vector = static_cast<uint32_t>(end - vector_bytes);
  const uint32_t bytes = static_cast<uint32_t>(end - kAt);
  arena->Commit(kAt, bytes);
  uint32_t text = kAt;
  for (size_t i = 0; i < args.size(); ++i) {
    arena->StoreBe32(vector + 4 * static_cast<uint32_t>(i), text);
    std::memcpy(arena->ToHost(text), args[i].c_str(), args[i].size() + 1);
    text += static_cast<uint32_t>(args[i].size() + 1);
  }
  for (size_t k = 0; k < raw; ++k) {
    const uint32_t pointer = kAt - 0x8000u + (rex::LoadBe32(data + 1 + 4 * k) & 0xFFFFu);
    arena->StoreBe32(vector + 4 * static_cast<uint32_t>(args.size() + k), pointer);
  }
  const int32_t argc = claims_more ? 0x7FFFFFFF : static_cast<int32_t>(args.size() + raw);
  title::core::ParseCommandLine(argc, vector);
  arena->Decommit(kAt, bytes);
  return 0;
}
