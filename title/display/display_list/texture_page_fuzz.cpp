// Random attributes, palette records and texture memory of random size through the texture
// page decoder and the cache: every read stays inside the copy, every write inside the
// decoded-texel buffer. Input: the attribute's eight bytes, two bytes of memory size, then the
// memory and the parameter block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::display;
  static std::vector<uint8_t>* memory = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    InitDisplayListSystem();  // no texture manager: decodes run whole, creations are refused
    return new std::vector<uint8_t>();
  }();
  if (size < 10) return 0;
  PolygonAttribute attribute;
  for (int i = 0; i < 4; ++i) attribute.halfwords[i] = rex::LoadBe16(data + 2 * i);
  // Up to the whole 2 MB copy, often less, so reads run past its end.
  const size_t bytes = std::min<size_t>(0x200000, (static_cast<size_t>(rex::LoadLe16(data + 8)) << 5) + 16);
  data += 10;
  size -= 10;
  memory->assign(bytes, 0);
  std::memcpy(memory->data(), data, std::min(size, bytes));
  DisplayListWorkBuffer& work = *DisplayListWork();
  std::fill(work.parameterBlock.begin(), work.parameterBlock.end(), uint8_t{0});
  if (size > bytes) {
    std::memcpy(work.parameterBlock.data(), data + bytes, std::min(size - bytes, work.parameterBlock.size()));
  }
  SetDisplayListAuxPointer(rex::ByteView(memory->data(), memory->size()));
  TexturePageEntry entry;
  DecodeTexturePage(work, entry, attribute, 0x27000010, nullptr);
  LookupPageTexture(work, attribute);
  return 0;
}
