// The guest image descriptor: where the translated title code lies and which host function
// stands for which title address.
#pragma once

#include <cstdint>
#include <span>

#include "rex/ppc/context.h"

namespace rex::ppc {

// One entry of the function table; the table is strictly ascending and ends with an entry
// whose address and function are both zero.
struct FuncMapping {
  uint32_t guest_address;
  uint32_t padding;
  GuestFunction host_function;
};

// One entry of the per-function flag table, ended the same way; only the runtime reads it.
struct FuncFlags {
  uint32_t guest_address;
  uint32_t flags;
};

using CodeSectionCallback = std::span<const uint8_t> (*)();

struct PPCImage {
  uint32_t code_base;
  uint32_t code_size;
  uint32_t image_base;
  uint32_t image_size;
  const FuncMapping* functions;
  const void* reserved0;
  const void* reserved1;
  const void* reserved2;
  CodeSectionCallback code_section;
  const FuncFlags* flags;
  // Title address of the process entry, resolved through the function table at launch.
  // (A console image carries this in its executable header; our program names it here.)
  uint32_t entry_point;
};

}  // namespace rex::ppc
