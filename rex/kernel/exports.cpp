// The exports with a body in kernel.cpp. This file holds them and nothing else: a test program
// that links testing/kernel/kernel_fake.cpp gets that file's exports, and this one is never
// pulled from the library.
#include "rex/kernel/kernel.h"

namespace rex::kernel {

uint32_t NtCreateMutant(uint32_t* handle_out, uint32_t /*object_attributes*/, uint32_t initial_owner) {
  return detail::CreateMutant(handle_out, initial_owner);
}

uint32_t NtWaitForSingleObjectEx(uint32_t handle, uint32_t /*wait_mode*/, uint32_t /*alertable*/,
                                 const int64_t* timeout) {
  return detail::WaitForMutant(handle, timeout);
}

uint32_t NtReleaseMutant(uint32_t handle, int32_t* previous_count) {
  return detail::ReleaseMutant(handle, previous_count);
}

uint32_t MmAllocatePhysicalMemoryEx(uint32_t /*flags*/, uint32_t size, uint32_t protect,
                                    uint32_t min_address, uint32_t max_address, uint32_t alignment) {
  return detail::AllocatePhysical(size, protect, min_address, max_address, alignment);
}

uint32_t MmQueryAddressProtect(uint32_t address) { return detail::QueryProtect(address); }

void KeQuerySystemTime(uint64_t* current_time) { detail::QuerySystemTime(current_time); }

uint32_t NetDll_DAzaRandom(uint8_t* buffer, uint32_t length) { return detail::FillRandom(buffer, length); }

}  // namespace rex::kernel
