// Fuzzes the title's option parser: the input, split at NUL bytes, is the argument list
// (the usage option, which ends the process, is left out).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rex/memory/guest_arena.h"
#include "title/core/app/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rex::memory::GuestArena* arena = [] {
    auto* a = new rex::memory::GuestArena();
    rex::memory::SetCurrentArena(a);
    title::core::ConstructAppBlock();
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
  std::erase(args, std::string(title::core::kTitleOptionTexts[0]));
  constexpr uint32_t kAt = 0x30000000;
  uint64_t bytes = 4 * (args.size() + 1);
  for (auto& a : args) bytes += a.size() + 1;
  arena->Commit(kAt, static_cast<uint32_t>(bytes));
  uint32_t text = kAt + 4 * static_cast<uint32_t>(args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    arena->StoreBe32(kAt + 4 * static_cast<uint32_t>(i), text);
    std::memcpy(arena->ToHost(text), args[i].c_str(), args[i].size() + 1);
    text += static_cast<uint32_t>(args[i].size() + 1);
  }
  // A count that claims more entries than the vector holds must stay inside committed memory.
  const int32_t argc = size > 0 && data[0] == 'C' ? 0x7FFFFFFF : static_cast<int32_t>(args.size());
  title::core::ParseCommandLine(argc, kAt);
  arena->Decommit(kAt, static_cast<uint32_t>(bytes));
  return 0;
}
