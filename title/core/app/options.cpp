// The title's own command-line options, read from the guest argument vector into the
// application block.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rex/app/app.h"
#include "rex/memory/guest_arena.h"
#include "title/core/app/app.h"
#include "title/base/base.h"

namespace title::core {
namespace {

// A zero-terminated guest string, read within committed memory (at most 64 KB).
TitleString GuestString(uint32_t address) {
  TitleString out;
  auto* arena = rex::memory::CurrentArena();
  if (arena == nullptr || address == 0) return out;
  // Each chunk ends at a page boundary, so a string that ends just before unreadable memory is
  // still read whole. Where a page can't be viewed, the text gathered so far is the result.
  while (out.size() < 0x10000) {
    const uint32_t at = address + static_cast<uint32_t>(out.size());
    const uint32_t chunk = rex::memory::kPageSize - at % rex::memory::kPageSize;
    auto view = arena->View(at, chunk);
    if (view.size() != chunk) break;
    const auto* text = reinterpret_cast<const char*>(view.data());
    if (const void* nul = std::memchr(text, 0, chunk)) {
      out.append(text, static_cast<const char*>(nul) - text);
      break;
    }
    out.append(text, chunk);
  }
  // The loop checks the size only before a chunk. A text that starts 16 bytes before a page
  // boundary can reach 65,552 bytes and is cut back to 65,536 here.
  if (out.size() > 0x10000) out.resize(0x10000);
  return out;
}

// CollectArguments: copies of the strings that the vector entries [first, last) point to.
void CollectArguments(uint32_t first, uint32_t last, std::vector<TitleString, TitleAllocator<TitleString>>& list) {
  auto* arena = rex::memory::CurrentArena();
  // Null or unreadable entries become empty strings and keep their place, so an option's value is
  // still the entry right after it.
  for (uint32_t p = first; p < last; p += 4) list.push_back(GuestString(arena->LoadBe32(p)));
}

// A negative second leaves second_video_mode as it was. Option 11 followed by option 8 therefore
// ends with modes 1 and 3.
void ApplyVideoModes(AppBlock& b, int32_t first, int32_t second) {
  b.first_video_mode = first;
  if (second >= 0) b.second_video_mode = second;
}

}  // namespace

void ParseCommandLine(int32_t argc, uint32_t argv) {
  if (argv == 0) return;
  AppBlock* block = GlobalAppBlock();
  if (block == nullptr) return;
  AppBlock& b = *block;
  std::vector<TitleString, TitleAllocator<TitleString>> list;
  if (argc >= 2) {
    // The vector must lie in committed memory; a count beyond it is cut to what is there.
    uint32_t count = static_cast<uint32_t>(std::min<int32_t>(argc, 0x10000));
    auto* arena = rex::memory::CurrentArena();
    if (!arena->IsCommitted(argv, count * 4)) {
      // Halves the gap until lo is the last readable count. With 8 claimed and 5 readable, mid
      // goes 4, 6, 5 and count becomes 5. This relies on the readable entries being one unbroken
      // run from the start.
      uint32_t lo = 1, hi = count;  // lo entries readable, hi not
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (arena->IsCommitted(argv, mid * 4) ? lo : hi) = mid;
      }
      count = lo;
    }
    // Entry 0, the program name, is left out; a count of 1 gives an empty range.
    CollectArguments(argv + 4, argv + 4 * count, list);
  }
  const memory::CoreTitleValues& values = memory::CurrentCoreTitleValues();
  bool usage = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view arg(list[i].data(), list[i].size());
    if (arg.empty() || arg[0] != values.optionPrefix) continue;
    int option = 0;
    // The option number is the index in optionTexts plus one, so the order of that table must
    // match the cases below. Unknown options stay 0 and are ignored.
    for (size_t k = 0; k < memory::kTitleOptionCount && option == 0; ++k)
      if (arg == values.optionTexts[k]) option = static_cast<int>(k) + 1;
    if (option == 0) continue;
    const bool takes_value = option == 3 || option == 4 || option == 20 || option == 21;
    // A value option in last place has nothing to take, so it changes nothing and ends the scan.
    if (takes_value && i + 1 >= list.size()) break;
    const std::string_view value = takes_value ? std::string_view(list[i + 1].data(), list[i + 1].size()) : "";
    switch (option) {
      case 1: usage = true; break;
      case 2: b.flag_a = 1; break;
      case 3: b.first_integer = title::base::ParseIntegerString(value, 10); break;
      case 4: b.second_integer = title::base::ParseIntegerString(value, 10); break;
      case 5: b.flag_b = 1; break;
      case 6: b.flag_c = 1; break;
      case 7: b.option_word = 1; break;
      case 8: ApplyVideoModes(b, 1, -1); break;
      case 9: ApplyVideoModes(b, 2, -1); break;
      case 10: ApplyVideoModes(b, 3, -1); break;
      case 11: ApplyVideoModes(b, 4, 3); break;
      case 12: ApplyVideoModes(b, 6, -1); break;
      case 13: ApplyVideoModes(b, 7, -1); break;
      case 14: ApplyVideoModes(b, 8, -1); break;
      case 15: ApplyVideoModes(b, 9, -1); break;
      case 16: ApplyVideoModes(b, 9, 9); break;
      case 17: ApplyVideoModes(b, 10, -1); break;
      case 18: ApplyVideoModes(b, 14, -1); break;
      case 19: ApplyVideoModes(b, 15, -1); break;
      case 20:
      case 21:
        b.text_option.assign(value.data(), value.size());
        b.text_given = 1;
        b.text_word = 0;
        if (option == 21) {
          b.flag_d = 1;
          b.option_word = 1;
        }
        break;
    }
    // Steps over the value so that it is not read as an option itself, even when it begins with
    // the prefix.
    if (takes_value) ++i;
  }
  // Acted on after the scan, so the usage option works from any place in the list that the scan
  // reaches.
  if (usage) {
    const TitleString program = GuestString(rex::memory::CurrentArena()->LoadBe32(argv));
    // The first line receives the program name at its one argument place.
    std::string first = values.usageLines[0];
    if (const size_t at = first.find(memory::kTitleTextArgument); at != std::string::npos) {
      first.replace(at, memory::kTitleTextArgument.size(), program.data(), program.size());
    }
    // The text goes in as an argument, not as the format, so braces in a program name are printed
    // as they are.
    fmt::print(stderr, "{}", first);
    for (size_t line = 1; line < memory::kTitleUsageLineCount; ++line) fmt::print(stderr, "{}", values.usageLines[line]);
    std::fflush(stderr);
    // std::exit does not destroy locals, so the collected strings are released here, before the
    // exit functions take down the global objects.
    list.clear();
    rex::app::RunExitFunctions();
    std::exit(0);
  }
}

}  // namespace title::core
