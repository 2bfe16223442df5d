// Named sections of the program's own loaded image.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rex::platform {

// The base address of the program's own loaded image.
const void* GetOwnImageBase();

// The bytes of the named section of a loaded image. On ELF a section is found through the
// linker's __start_<name> and __stop_<name> symbols, which exist when the program defines
// such a section; only the program's own image and the "rexguest" section are known here.
// Empty when the section is absent.
std::span<const uint8_t> FindImageSection(const void* image_base, std::string_view name);

}  // namespace rex::platform
