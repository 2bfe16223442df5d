// The save context: the save-data task's one request record, its construction and release.
#include <new>

#include "title/memory/memory.h"
#include "title/live/storage/storage.h"
#include "title/live/upper_calls.h"

namespace title::live {

namespace {

alignas(SaveContext) unsigned char g_context_storage[sizeof(SaveContext)];
constinit SaveContext* g_context = nullptr;

}  // namespace

SaveContext* ConstructSaveContext(void* memory) {
  // The parts in order; every other field starts at its initial value.
  auto* context = ::new (memory) SaveContext();
  files::InitFileRequest(&context->resources);
  files::InitFileList(&context->resource_directory);
  context->status_icon = HeldIcon{};  // no icon held
  upper::InitSaveProgress();  // the front end's progress window at its defaults
  return context;
}

void DestroySaveContext(SaveContext* context) {
  if (context == nullptr) return;
  upper::ReleaseSaveProgress();
  files::ResetFileList(&context->resource_directory);
  files::DestroyFileRequest(&context->resources);
  context->~SaveContext();
}

SaveContext* DeleteSaveContext(SaveContext* context, uint32_t flags) {
  if (context == nullptr) return nullptr;
  DestroySaveContext(context);
  if ((flags & 1u) != 0) memory::OperatorDelete(memory::GuestAddressOf(context));
  return context;
}

void ConstructSaveContextObject() {
  if (g_context == nullptr) g_context = ConstructSaveContext(g_context_storage);
}

void DestroySaveContextObject() {
  if (g_context == nullptr) return;
  DestroySaveContext(g_context);
  g_context = nullptr;
}

SaveContext* SaveContextObject() { return g_context; }

}  // namespace title::live
