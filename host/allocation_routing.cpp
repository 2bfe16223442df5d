// Routes the program's host allocations to the runtime's memory blocks. Linked only into the
// game program and the test binary that checks it.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "rex/memory/blocks.h"

using rex::memory::detail::AllocType;
using rex::memory::detail::DeleteBlock;
using rex::memory::detail::NewBlock;

namespace {

// Shared by the four nothrow forms. It passes false as NewBlock's last argument where the throwing
// forms pass true, and a failed allocation comes back as null.
void* NoThrowBlock(std::size_t size, std::size_t alignment, AllocType kind) noexcept {
  try {
    return NewBlock(size, alignment, kind, false);
  } catch (...) {
    // An exception that still leaves NewBlock ends the process here. It is not turned into null,
    // so a caller's null check does not see it.
    std::abort();
  }
}

}  // namespace

// These definitions replace the global operators for the whole program they are linked into.
// Alignment 0 means the form named none, and the kind tells scalar from array: new int[10] arrives
// as 40 bytes, 0, kArray.
void* operator new(std::size_t size) { return NewBlock(size, 0, AllocType::kScalar, true); }
void* operator new[](std::size_t size) { return NewBlock(size, 0, AllocType::kArray, true); }
// The compiler picks the align_val_t forms for types aligned more strictly than plain new
// guarantees, so a type declared alignas(256) passes 256 here.
void* operator new(std::size_t size, std::align_val_t a) {
  return NewBlock(size, static_cast<std::size_t>(a), AllocType::kScalar, true);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return NewBlock(size, static_cast<std::size_t>(a), AllocType::kArray, true);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NoThrowBlock(size, 0, AllocType::kScalar); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NoThrowBlock(size, 0, AllocType::kArray); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NoThrowBlock(size, static_cast<std::size_t>(a), AllocType::kScalar);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NoThrowBlock(size, static_cast<std::size_t>(a), AllocType::kArray);
}

// Size 0 stands for a form that was not told the size. The standard library's own nothrow deletes
// forward to the plain ones, so those releases also land here with the kind kept.
void operator delete(void* p) noexcept { DeleteBlock(p, 0, AllocType::kScalar); }
void operator delete[](void* p) noexcept { DeleteBlock(p, 0, AllocType::kArray); }
void operator delete(void* p, std::size_t size) noexcept { DeleteBlock(p, size, AllocType::kScalar); }
void operator delete[](void* p, std::size_t size) noexcept { DeleteBlock(p, size, AllocType::kArray); }
// DeleteBlock has no alignment parameter, so an aligned block is released by its address, kind
// and, in the sized forms, its size.
void operator delete(void* p, std::align_val_t) noexcept { DeleteBlock(p, 0, AllocType::kScalar); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBlock(p, 0, AllocType::kArray); }
void operator delete(void* p, std::size_t size, std::align_val_t) noexcept { DeleteBlock(p, size, AllocType::kScalar); }
void operator delete[](void* p, std::size_t size, std::align_val_t) noexcept { DeleteBlock(p, size, AllocType::kArray); }
