/*
 * Locates a named section in the running program's own image: dladdr gives the image's load
 * address, and weak linker symbols mark where the section begins and ends. Any other base gets an
 * empty span.
 */
#include "rex/platform/image_section.h"

#include <dlfcn.h>
#include <link.h>

extern "C" {
// Defined by the linker when some object puts data into the "rexguest" section.
extern const uint8_t __start_rexguest[] __attribute__((weak, visibility("hidden")));
extern const uint8_t __stop_rexguest[] __attribute__((weak, visibility("hidden")));
}

namespace rex::platform {

const void* GetOwnImageBase() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&GetOwnImageBase), &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::span<const uint8_t> FindImageSection(const void* image_base, std::string_view name) {
  if (image_base == nullptr || image_base != GetOwnImageBase()) return {};
  // A weak symbol that nothing defines has a null address, so these tests come before the bounds
  // are subtracted.
  if (name == "rexguest" && __start_rexguest != nullptr && __stop_rexguest != nullptr &&
      reinterpret_cast<uintptr_t>(&__stop_rexguest[0]) >= reinterpret_cast<uintptr_t>(&__start_rexguest[0])) {
    return {&__start_rexguest[0], static_cast<size_t>(&__stop_rexguest[0] - &__start_rexguest[0])};
  }
  return {};
}

}  // namespace rex::platform
