/*
 * Keeps the table of voice talkers and implements an engine that carries no sound.
 * CreateVoiceChatEngine checks the limits and builds a NullVoiceEngine, whose registration calls
 * pass those limits to its TalkerTable. Local talkers are bits in a mask and remote ones a list of
 * ids; the remote list also decides whose voice and priority calls are accepted. The engine lives
 * until Release.
 */
#include "platform/voice/voice_engine.h"

#include <algorithm>

namespace platform::voice {

int32_t TalkerTable::RegisterLocal(uint32_t user, uint32_t max) {
  if (user >= kMaxLocalTalkers) return kVoiceInvalidArgument;
  // A repeat registration succeeds even when the table is full, so this comes before the limit
  // check.
  if (IsLocal(user)) return kVoiceOk;
  // The limit is on how many bits are set, not on the index: with max 1, user 3 can register if
  // nobody else has.
  if (static_cast<uint32_t>(__builtin_popcount(local_mask_)) >= max) return kVoiceFull;
  local_mask_ |= 1u << user;
  return kVoiceOk;
}

int32_t TalkerTable::UnregisterLocal(uint32_t user) {
  if (!IsLocal(user)) return kVoiceNotFound;
  local_mask_ &= ~(1u << user);
  return kVoiceOk;
}

bool TalkerTable::IsRemote(uint64_t xuid) const {
  return std::find(remotes_.begin(), remotes_.end(), xuid) != remotes_.end();
}

int32_t TalkerTable::RegisterRemote(uint64_t xuid, uint32_t max) {
  // Id 0 is never stored.
  if (xuid == 0) return kVoiceInvalidArgument;
  if (IsRemote(xuid)) return kVoiceOk;
  if (remotes_.size() >= max) return kVoiceFull;
  remotes_.push_back(xuid);
  return kVoiceOk;
}

int32_t TalkerTable::UnregisterRemote(uint64_t xuid) {
  auto it = std::find(remotes_.begin(), remotes_.end(), xuid);
  if (it == remotes_.end()) return kVoiceNotFound;
  // Erasing closes the gap, so the remaining talkers keep their registration order.
  remotes_.erase(it);
  return kVoiceOk;
}

int32_t TalkerTable::List(uint32_t* count, uint64_t* xuids) const {
  // A null array is accepted only with a count of 0, when nothing is copied.
  if (count == nullptr || (xuids == nullptr && *count > 0)) return kVoiceInvalidArgument;
  uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(remotes_.size()));
  std::copy_n(remotes_.begin(), n, xuids);
  *count = n;
  return kVoiceOk;
}

NullVoiceEngine::NullVoiceEngine(const VoiceEngineParams& params)
    : max_local_(params.max_local_talkers), max_remote_(params.max_remote_talkers) {}

uint32_t NullVoiceEngine::Release() {
  // The engine must come from new, and the caller's pointer is dead after this.
  delete this;
  return 0;
}

int32_t NullVoiceEngine::StartLocalProcessingModes(uint32_t user, const uint32_t* modes, uint32_t count) {
  if (user >= kMaxLocalTalkers || (modes == nullptr && count > 0)) return kVoiceInvalidArgument;
  return kVoiceOk;
}

int32_t NullVoiceEngine::StartRemoteProcessingModes(uint64_t xuid, const uint32_t* modes, uint32_t count) {
  if (xuid == 0 || (modes == nullptr && count > 0)) return kVoiceInvalidArgument;
  return kVoiceOk;
}

int32_t NullVoiceEngine::GetLocalChatData(uint32_t user, uint8_t*, uint32_t* size, uint32_t* packets) {
  if (user >= kMaxLocalTalkers || size == nullptr) return kVoiceInvalidArgument;
  *size = 0;  // nothing is ever recorded
  if (packets != nullptr) *packets = 0;
  return kVoiceOk;
}

int32_t NullVoiceEngine::SetPlaybackPriority(uint64_t xuid, uint32_t user, uint32_t) {
  if (!talkers_.IsRemote(xuid) || user >= kMaxLocalTalkers) return kVoiceNotFound;
  return kVoiceOk;
}

int32_t NullVoiceEngine::SubmitIncomingChatData(uint64_t xuid, const uint8_t* data, uint32_t* size) {
  if (size == nullptr || (data == nullptr && *size > 0)) return kVoiceInvalidArgument;
  if (!talkers_.IsRemote(xuid)) return kVoiceNotFound;
  // Reached only for a registered sender, so refused chunks change neither counter.
  submitted_bytes_ += *size;  // counted, never played
  ++submitted_chunks_;
  return kVoiceOk;
}

int32_t CreateVoiceChatEngine(const VoiceEngineParams* params, void* thread, VoiceEngine** engine) {
  // The checks all come before the allocation, so on failure *engine keeps its old value.
  if (params == nullptr || engine == nullptr || thread != nullptr) return kVoiceInvalidArgument;
  if (params->max_local_talkers > kMaxLocalTalkers || params->max_remote_talkers > kMaxRemoteTalkers) {
    return kVoiceInvalidArgument;
  }
  *engine = new NullVoiceEngine(*params);
  return kVoiceOk;
}

}  // namespace platform::voice
