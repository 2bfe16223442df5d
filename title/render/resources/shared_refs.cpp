// Shared references over the core's SharedRefBlock: made here, released by the core.
#include <new>

#include "title/memory/memory.h"
#include "title/render/render.h"

namespace title::render {

// Takes ownership of the object even on failure: the word is then null, the object already
// deleted, and the exception goes on to the caller.
memory::SharedRefBlock** MakeSharedRef(memory::SharedRefBlock** block_word, SharedObject* object) {
  *block_word = nullptr;
  memory::SharedRefBlock* block = nullptr;
  try {
    block = memory::TitleNew<memory::SharedRefBlock>();
  } catch (const std::bad_alloc&) {
    memory::TitleDelete(object);
    throw;
  }
  block->use_count = 1;
  block->weak_count = 1;
  block->object = object;
  block->delete_function = memory::DeleteSharedRefBlock;
  block->destroy_function = DeleteSharedObject;
  *block_word = block;
  return block_word;
}

void TakeSharedRefUse(memory::SharedRefBlock* block) {
  if (block != nullptr) ++block->use_count;
}

memory::SharedRefBlock** AssignSharedRef(memory::SharedRefBlock** target, memory::SharedRefBlock* const* source) {
  // Same block, or both empty: no count changes.
  if (*target == *source) return target;
  // Count the new use before releasing the old one, since that release can destroy an object
  // holding the source block's last other use.
  TakeSharedRefUse(*source);
  if (*target != nullptr) memory::ReleaseSharedRef(*target);
  *target = *source;
  return target;
}

void AssignSharedRef(SharedRef& target, const SharedRef& source) {
  target.object = source.object;
  AssignSharedRef(&target.block, &source.block);
}

void DeleteSharedObject(memory::SharedRefBlock* /*block*/, void* object) {
  if (object == nullptr) return;
  // The block holds a SharedObject pointer as void, so cast back to exactly that type; its virtual
  // destructor reaches the derived class.
  memory::TitleDelete(static_cast<SharedObject*>(object));
}

}  // namespace title::render
