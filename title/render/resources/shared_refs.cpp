// Shared references over the core's SharedRefBlock: made here, released by the core.
#include <new>

#include "title/memory/memory.h"
#include "title/render/render.h"

namespace title::render {

core::SharedRefBlock** MakeSharedRef(core::SharedRefBlock** block_word, SharedObject* object) {
  *block_word = nullptr;
  core::SharedRefBlock* block = nullptr;
  try {
    block = core::TitleNew<core::SharedRefBlock>();
  } catch (const std::bad_alloc&) {
    core::TitleDelete(object);
    throw;
  }
  block->use_count = 1;
  block->weak_count = 1;
  block->object = object;
  block->delete_function = core::DeleteSharedRefBlock;
  block->destroy_function = DeleteSharedObject;
  *block_word = block;
  return block_word;
}

void TakeSharedRefUse(core::SharedRefBlock* block) {
  if (block != nullptr) ++block->use_count;
}

core::SharedRefBlock** AssignSharedRef(core::SharedRefBlock** target, core::SharedRefBlock* const* source) {
  if (*target == *source) return target;
  TakeSharedRefUse(*source);
  if (*target != nullptr) core::ReleaseSharedRef(*target);
  *target = *source;
  return target;
}

void AssignSharedRef(SharedRef& target, const SharedRef& source) {
  target.object = source.object;
  AssignSharedRef(&target.block, &source.block);
}

void DeleteSharedObject(core::SharedRefBlock* /*block*/, void* object) {
  if (object == nullptr) return;
  core::TitleDelete(static_cast<SharedObject*>(object));
}

}  // namespace title::render
