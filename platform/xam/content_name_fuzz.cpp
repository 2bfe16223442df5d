// Arbitrary bytes as the 42-byte file-name field of a content-data record and as a root or
// package path name: a name that is taken holds no separator, colon or control byte, is not
// "." or "..", and stays within its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/xam/content_store.h"

namespace {

void CheckPlain(const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit || name == "." || name == "..") __builtin_trap();
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::xam;
  char field[kContentFileNameSize] = {};
  std::memcpy(field, data, size < sizeof field ? size : sizeof field);
  if (auto name = ContentFileName(field)) CheckPlain(*name, kContentFileNameSize);
  // The root is read only within its bound, terminated or not.
  if (auto root = BoundedRootName(reinterpret_cast<const char*>(data), size)) CheckPlain(*root, size);
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  if (IsValidContentName(whole)) CheckPlain(std::string(whole), size);
  return 0;
}
