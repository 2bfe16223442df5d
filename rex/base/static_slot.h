// Static storage for one object that is built and destroyed by explicit calls, not at load or
// at process end: a slot holds at most one object, a second Construct returns the first, and
// Destroy without an object does nothing.
#pragma once

#include <new>
#include <utility>

namespace rex {

template <class T>
class StaticSlot {
 public:
  template <class... A>
  T* Construct(A&&... args) {
    if (object_ == nullptr) object_ = ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
    return object_;
  }
  void Destroy() {
    if (object_ == nullptr) return;
    object_->~T();
    object_ = nullptr;
  }
  T* get() const { return object_; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)] = {};
  T* object_ = nullptr;
};

}  // namespace rex
