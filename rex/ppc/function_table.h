// Lookup of translated functions by title address.
#pragma once

#include <cstdint>
#include <string>

#include "rex/base/expected.h"
#include "rex/ppc/context.h"
#include "rex/ppc/image.h"

namespace rex::ppc {

// Checks a function table: strictly ascending addresses, a zero end entry, no null function.
Result<size_t> ValidateFunctionTable(const FuncMapping* table);

// Registers every entry of the table. Later registrations of the same address replace
// earlier ones (tests register fakes this way). Fails when the table is malformed.
Result<void> RegisterFunctionTable(const FuncMapping* table);
void RegisterFunction(uint32_t guest_address, GuestFunction function);

// The host function registered for a title address, or nullptr.
GuestFunction ResolveFunction(uint32_t guest_address);

// Calls the function at a title address; a missing function is a trap.
void CallGuest(PPCContext& ctx, uint8_t* base, uint32_t guest_address);

// A trap instruction reached (tw/td): logged with its code.
void Trap(PPCContext& ctx, uint32_t code);

// Saves and restores the registered functions (tests).
class ScopedFunctionRegistry {
 public:
  ScopedFunctionRegistry();
  ~ScopedFunctionRegistry();

 private:
  void* saved_;
};

}  // namespace rex::ppc
