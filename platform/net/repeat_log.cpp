#include "platform/net/repeat_log.h"

#include <fmt/format.h>

namespace platform::net {

std::optional<uint64_t> RepeatLog::Admit(uint32_t kind, uint32_t sender_ip, uint32_t now_ms) {
  auto key = std::make_pair(kind, sender_ip);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kRepeatLogSenders) {
      // Senders quiet for a window with nothing held back are forgotten; when every place is
      // still taken, the newcomer shares the count of sender 0.
      std::erase_if(entries_, [now_ms](const auto& kv) {
        return kv.second.held == 0 && now_ms - kv.second.last_ms >= kRepeatLogWindowMs;
      });
      if (entries_.size() >= kRepeatLogSenders) key.second = 0;
    }
    auto [inserted, fresh] = entries_.try_emplace(key);
    it = inserted;
    if (fresh) {
      it->second.last_ms = now_ms;
      return uint64_t{0};
    }
  }
  Entry& e = it->second;
  if (now_ms - e.last_ms < kRepeatLogWindowMs) {
    ++e.held;
    return std::nullopt;
  }
  const uint64_t held = e.held;
  e.held = 0;
  e.last_ms = now_ms;
  return held;
}

std::string RepeatNote(uint64_t held) {
  return held == 0 ? std::string() : fmt::format(" ({} more like it since the last line)", held);
}

}  // namespace platform::net
