/*
 * Keeps one process-wide map from title address to host function behind a shared mutex: lookups
 * share the lock, changes take it alone. A table is checked whole before its entries go in, so a
 * malformed one changes nothing. CallGuest looks in the same map and hands a miss to Trap, which
 * logs and returns.
 */
#include "rex/ppc/function_table.h"

#include <shared_mutex>
#include <unordered_map>

#include "rex/base/log.h"

namespace rex::ppc {
namespace {

using Map = std::unordered_map<uint32_t, GuestFunction>;

struct Registry {
  std::shared_mutex mutex;
  Map functions;
};

Registry& Get() {
  static Registry r;
  return r;
}

}  // namespace

Result<size_t> ValidateFunctionTable(const FuncMapping* table) {
  if (!table) return MakeError(ErrorKind::kInvalidArgument, "no function table");
  size_t n = 0;
  uint32_t last = 0;
  for (;; ++n) {
    const FuncMapping& e = table[n];
    if (e.guest_address == 0 && e.host_function == nullptr) break;
    if (e.host_function == nullptr) {
      return MakeError(ErrorKind::kInvalidArgument, fmt::format("function table entry {} has no function", n));
    }
    // The first entry is exempt, so address 0 with a function is accepted there; at a later place
    // it fails, since equal addresses are refused too.
    if (n > 0 && e.guest_address <= last) {
      return MakeError(ErrorKind::kInvalidArgument,
                       fmt::format("function table is not ascending at entry {} ({:#010x})", n, e.guest_address));
    }
    last = e.guest_address;
  }
  return n;
}

Result<void> RegisterFunctionTable(const FuncMapping* table) {
  auto count = ValidateFunctionTable(table);
  if (!count) return unexpected<Error>(count.error());
  auto& r = Get();
  std::unique_lock lock(r.mutex);
  for (size_t i = 0; i < *count; ++i) r.functions[table[i].guest_address] = table[i].host_function;
  return {};
}

void RegisterFunction(uint32_t guest_address, GuestFunction function) {
  auto& r = Get();
  std::unique_lock lock(r.mutex);
  r.functions[guest_address] = function;
}

GuestFunction ResolveFunction(uint32_t guest_address) {
  auto& r = Get();
  std::shared_lock lock(r.mutex);
  auto it = r.functions.find(guest_address);
  return it == r.functions.end() ? nullptr : it->second;
}

void CallGuest(PPCContext& ctx, uint8_t* base, uint32_t guest_address) {
  // The lookup drops its lock before f runs, so a title function can call or register others
  // without deadlock.
  if (GuestFunction f = ResolveFunction(guest_address)) {
    f(ctx, base);
    return;
  }
  log::Error(log::kCpu, "call of unregistered title function {:#010x}", guest_address);
  // For 0x82001234 the code is 0x11234, logged as 70196.
  Trap(ctx, 0x10000 | (guest_address & 0xFFFF));
}

void Trap(PPCContext& ctx, uint32_t code) {
  log::Error(log::kCpu, "trap {} (lr {:#010x})", code, static_cast<uint32_t>(ctx.lr));
}

ScopedFunctionRegistry::ScopedFunctionRegistry() {
  auto& r = Get();
  std::shared_lock lock(r.mutex);
  saved_ = new Map(r.functions);
}

ScopedFunctionRegistry::~ScopedFunctionRegistry() {
  auto* saved = static_cast<Map*>(saved_);
  {
    auto& r = Get();
    std::unique_lock lock(r.mutex);
    // Replaces the whole map, so entries added since the snapshot go and overwritten ones return;
    // nested scopes must end in reverse order.
    r.functions = std::move(*saved);
  }
  delete saved;
}

}  // namespace rex::ppc
