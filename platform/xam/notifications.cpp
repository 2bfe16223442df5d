/*
 * Copies each posted notification to the queue of every listener whose mask covers its area, and
 * hands the entries back oldest first, optionally by id.
 */
#include "platform/xam/notifications.h"

#include "platform/xam/xam_log.h"

namespace platform::xam {

// Opening a handle again replaces its mask and discards its queue.
void Notifications::Open(uint32_t handle, uint64_t mask) { listeners_[handle] = Listener{mask, {}}; }

bool Notifications::Close(uint32_t handle) { return listeners_.erase(handle) != 0; }

void Notifications::Post(uint32_t id, uint32_t parameter) {
  const uint64_t area = NotificationAreaBit(id);
  for (auto& [handle, l] : listeners_) {
    if ((l.mask & area) == 0) continue;
    // Checked before the push, so that the queue stays within the limit.
    if (l.queue.size() >= kListenerQueueLimit) {
      rex::log::Warning(kXam, "listener {:#x} holds {} notifications; its oldest ({:#x}) is dropped", handle,
                        l.queue.size(), l.queue.front().id);
      l.queue.pop_front();
    }
    l.queue.push_back(Entry{id, parameter});
  }
}

bool Notifications::GetNext(uint32_t handle, uint32_t match, uint32_t* id, uint32_t* parameter) {
  auto it = listeners_.find(handle);
  if (it == listeners_.end()) return false;
  auto& q = it->second.queue;
  for (auto e = q.begin(); e != q.end(); ++e) {
    if (match != 0 && e->id != match) continue;
    // Copied out before the erase, which invalidates `e`.
    if (id != nullptr) *id = e->id;
    if (parameter != nullptr) *parameter = e->parameter;
    q.erase(e);
    return true;
  }
  return false;
}

}  // namespace platform::xam
