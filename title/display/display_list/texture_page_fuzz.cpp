// Random attributes, palette records and texture memory of random size through the texture
// page decoder and the cache: every read stays inside the copy, every write inside the
// decoded-texel buffer. Input: the attribute's eight bytes, two bytes of memory size, then the
// memory and the parameter block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::display;
  constexpr size_t kCopyBytes = 0x200000;
  // One 2 MB copy for the process; each input uses a prefix of it.
  static uint8_t* memory = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    InitDisplayListSystem();  // no texture manager: decodes run whole, creations are refused
    return new uint8_t[kCopyBytes];
  }();
  if (size < 10) return 0;
  PolygonAttribute attribute;
  for (int i = 0; i < 4; ++i) attribute.halfwords[i] = rex::LoadBe16(data + 2 * i);
  // Most inputs keep both sides at 64 texels or less (size codes 0-3); inputs whose length is
  // 127 modulo 128 may take any size up to 1024. A large page costs a thousand times as much to
  // decode, and the rare ones should not hold every other input back.
  if (size % 128 != 127) attribute.halfwords[0] &= static_cast<uint16_t>(~0x24u);
  // Up to the whole 2 MB copy, often less, so reads run past its end.
  const size_t bytes = std::min<size_t>(kCopyBytes, (static_cast<size_t>(rex::LoadLe16(data + 8)) << 5) + 16);
  data += 10;
  size -= 10;
  const size_t given = std::min(size, bytes);
  std::memcpy(memory, data, given);
  std::memset(memory + given, 0, bytes - given);
  DisplayListWorkBuffer& work = *DisplayListWork();
  std::memset(work.parameterBlock.data(), 0, work.parameterBlock.size());
  if (size > bytes) {
    std::memcpy(work.parameterBlock.data(), data + bytes, std::min(size - bytes, work.parameterBlock.size()));
  }
  SetDisplayListAuxPointer(rex::ByteView(memory, bytes));
  TexturePageEntry entry;
  DecodeTexturePage(work, entry, attribute, 0x27000010, nullptr);
  LookupPageTexture(work, attribute);
  return 0;
}
