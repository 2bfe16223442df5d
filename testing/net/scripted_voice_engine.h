// A voice engine for tests: every Frame() gives each registered local talker N bytes of
// "voice" (bytes holding the user's index), reported through the data-ready flags and read
// with GetLocalChatData; submitted voice is kept per sender.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/voice/voice_engine.h"

namespace test::net {

// Local voice runs from Frame() into one queue per user, shows up as a bit in GetDataReadyFlags,
// and leaves the queue through GetLocalChatData. Incoming voice takes a separate path into a map
// keyed by xuid, which a test reads through received(), and it never feeds the local queues. The
// talker table decides who gets new bytes; unregistering a local talker leaves what is already
// queued readable.
class ScriptedVoiceEngine final : public platform::voice::VoiceEngine {
 public:
  explicit ScriptedVoiceEngine(uint32_t bytes_per_frame) : bytes_per_frame_(bytes_per_frame) {}

  void Frame() {
    for (uint32_t u = 0; u < platform::voice::kMaxLocalTalkers; ++u) {
      // Bytes add up until they are read: with 10 bytes per frame, two unread frames leave user 2
      // with 20 bytes of value 2.
      if (talkers_.IsLocal(u)) pending_[u].insert(pending_[u].end(), bytes_per_frame_, static_cast<uint8_t>(u));
    }
  }
  const std::map<uint64_t, std::vector<uint8_t>>& received() const { return received_; }
  const platform::voice::TalkerTable& talkers() const { return talkers_; }

  // Ends the object's life, so it must come from new (the private destructor rules out a stack
  // object), and references from received() or talkers() end with it.
  uint32_t Release() override {
    delete this;
    return 0;
  }
  int32_t StartLocalProcessingModes(uint32_t, const uint32_t*, uint32_t) override { return 0; }
  int32_t StartRemoteProcessingModes(uint64_t, const uint32_t*, uint32_t) override { return 0; }
  int32_t RegisterLocalTalker(uint32_t user) override { return talkers_.RegisterLocal(user, 4); }
  int32_t UnregisterLocalTalker(uint32_t user) override { return talkers_.UnregisterLocal(user); }
  int32_t RegisterRemoteTalker(uint64_t xuid, uint32_t, uint32_t, uint32_t) override {
    return talkers_.RegisterRemote(xuid, 7);
  }
  int32_t UnregisterRemoteTalker(uint64_t xuid) override { return talkers_.UnregisterRemote(xuid); }
  int32_t GetRemoteTalkers(uint32_t* count, uint64_t* xuids) override { return talkers_.List(count, xuids); }
  uint32_t GetDataReadyFlags() override {
    uint32_t flags = 0;
    for (uint32_t u = 0; u < platform::voice::kMaxLocalTalkers; ++u) {
      // Bit u stands for user u: data queued for users 0 and 2 gives 1 | 4 = 5.
      if (!pending_[u].empty()) flags |= 1u << u;
    }
    return flags;
  }
  int32_t GetLocalChatData(uint32_t user, uint8_t* data, uint32_t* size, uint32_t* packets) override {
    if (user >= platform::voice::kMaxLocalTalkers || size == nullptr) return platform::voice::kVoiceInvalidArgument;
    auto& p = pending_[user];
    // On entry *size is the room in data, on return the bytes copied. With 25 bytes queued and
    // room for 10, successive calls give 10, 10, 5 and then 0, still returning success.
    uint32_t n = std::min<uint32_t>(*size, static_cast<uint32_t>(p.size()));
    if (n > 0) std::memcpy(data, p.data(), n);
    p.erase(p.begin(), p.begin() + n);
    *size = n;
    // A read that yields data counts as one packet, whatever its length.
    if (packets != nullptr) *packets = n == 0 ? 0 : 1;
    return 0;
  }
  int32_t SetPlaybackPriority(uint64_t, uint32_t, uint32_t) override { return 0; }
  int32_t SubmitIncomingChatData(uint64_t xuid, const uint8_t* data, uint32_t* size) override {
    if (size == nullptr) return platform::voice::kVoiceInvalidArgument;
    // The lookup creates the sender's entry, so even a zero-length submission makes the xuid
    // appear in received(), registered or not.
    auto& r = received_[xuid];
    r.insert(r.end(), data, data + *size);
    return 0;
  }

 private:
  ~ScriptedVoiceEngine() override = default;
  uint32_t bytes_per_frame_;
  platform::voice::TalkerTable talkers_;
  std::vector<uint8_t> pending_[platform::voice::kMaxLocalTalkers];
  std::map<uint64_t, std::vector<uint8_t>> received_;
};

}  // namespace test::net
