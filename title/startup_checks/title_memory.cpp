#include "title/startup_checks/title_memory.h"

#include <atomic>
#include <cstdlib>

namespace zqr::checks {
namespace {
std::atomic<int64_t> g_outstanding{0};
}  // namespace

void* OperatorNew(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  g_outstanding.fetch_add(1);
  return block;
}

void OperatorDelete(void* block) {
  if (block == nullptr) return;
  g_outstanding.fetch_sub(1);
  std::free(block);
}

int64_t OutstandingTitleBlocks() { return g_outstanding.load(); }

}  // namespace zqr::checks
