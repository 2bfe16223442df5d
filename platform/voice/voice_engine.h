// The voice-chat library's stand-in. There is no audio device behind it: voice is never
// recorded or played. CreateVoiceChatEngine gives a null engine that keeps the talker table,
// never reports voice ready and counts the voice submitted to it. Tests install engines of their
// own (testing/net has a scripted one) through the same interface.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::voice {

inline constexpr int32_t kVoiceOk = 0;
inline constexpr int32_t kVoiceInvalidArgument = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kVoiceFull = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kVoiceNotFound = static_cast<int32_t>(0x80070490u);

// Ours: the value of the library's voice-chat processing mode.
inline constexpr uint32_t kVoiceChatMode = 1;
inline constexpr uint32_t kMaxLocalTalkers = 4;
inline constexpr uint32_t kMaxRemoteTalkers = 7;

// The engine creation record.
struct VoiceEngineParams {
  uint32_t max_remote_talkers = 0;
  uint32_t max_local_talkers = 0;
  const uint32_t* local_modes = nullptr;
  uint32_t local_mode_count = 0;
  const uint32_t* remote_modes = nullptr;
  uint32_t remote_mode_count = 0;
  uint32_t reserved[6] = {};
  void* audio_engine = nullptr;  // the title's audio engine; not used by the null engine
};

// The engine interface, in the library's order.
class VoiceEngine {
 public:
  // Frees the engine; it must not be used afterwards.
  virtual uint32_t Release() = 0;
  virtual int32_t StartLocalProcessingModes(uint32_t user, const uint32_t* modes, uint32_t count) = 0;
  virtual int32_t StartRemoteProcessingModes(uint64_t xuid, const uint32_t* modes, uint32_t count) = 0;
  virtual int32_t RegisterLocalTalker(uint32_t user) = 0;
  virtual int32_t UnregisterLocalTalker(uint32_t user) = 0;
  virtual int32_t RegisterRemoteTalker(uint64_t xuid, uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual int32_t UnregisterRemoteTalker(uint64_t xuid) = 0;
  // In: room in `xuids` (*count); out: how many were written.
  virtual int32_t GetRemoteTalkers(uint32_t* count, uint64_t* xuids) = 0;
  // Bit u set when local user u has voice ready.
  virtual uint32_t GetDataReadyFlags() = 0;
  // In *size the room, out the bytes written (never more than the room).
  virtual int32_t GetLocalChatData(uint32_t user, uint8_t* data, uint32_t* size, uint32_t* packets) = 0;
  virtual int32_t SetPlaybackPriority(uint64_t xuid, uint32_t user, uint32_t priority) = 0;
  virtual int32_t SubmitIncomingChatData(uint64_t xuid, const uint8_t* data, uint32_t* size) = 0;

 protected:
  virtual ~VoiceEngine() = default;
};

// The talker table every engine here keeps.
class TalkerTable {
 public:
  int32_t RegisterLocal(uint32_t user, uint32_t max);
  int32_t UnregisterLocal(uint32_t user);
  int32_t RegisterRemote(uint64_t xuid, uint32_t max);
  int32_t UnregisterRemote(uint64_t xuid);
  int32_t List(uint32_t* count, uint64_t* xuids) const;
  bool IsLocal(uint32_t user) const { return user < kMaxLocalTalkers && (local_mask_ >> user) & 1; }
  bool IsRemote(uint64_t xuid) const;
  uint32_t local_mask() const { return local_mask_; }
  const std::vector<uint64_t>& remotes() const { return remotes_; }

 private:
  uint32_t local_mask_ = 0;
  std::vector<uint64_t> remotes_;  // in registration order
};

class NullVoiceEngine final : public VoiceEngine {
 public:
  explicit NullVoiceEngine(const VoiceEngineParams& params);
  uint32_t Release() override;
  int32_t StartLocalProcessingModes(uint32_t user, const uint32_t* modes, uint32_t count) override;
  int32_t StartRemoteProcessingModes(uint64_t xuid, const uint32_t* modes, uint32_t count) override;
  int32_t RegisterLocalTalker(uint32_t user) override { return talkers_.RegisterLocal(user, max_local_); }
  int32_t UnregisterLocalTalker(uint32_t user) override { return talkers_.UnregisterLocal(user); }
  int32_t RegisterRemoteTalker(uint64_t xuid, uint32_t, uint32_t, uint32_t) override {
    return talkers_.RegisterRemote(xuid, max_remote_);
  }
  int32_t UnregisterRemoteTalker(uint64_t xuid) override { return talkers_.UnregisterRemote(xuid); }
  int32_t GetRemoteTalkers(uint32_t* count, uint64_t* xuids) override { return talkers_.List(count, xuids); }
  uint32_t GetDataReadyFlags() override { return 0; }
  int32_t GetLocalChatData(uint32_t user, uint8_t* data, uint32_t* size, uint32_t* packets) override;
  int32_t SetPlaybackPriority(uint64_t xuid, uint32_t user, uint32_t priority) override;
  int32_t SubmitIncomingChatData(uint64_t xuid, const uint8_t* data, uint32_t* size) override;

  const TalkerTable& talkers() const { return talkers_; }
  uint64_t submitted_bytes() const { return submitted_bytes_; }
  uint64_t submitted_chunks() const { return submitted_chunks_; }

 private:
  ~NullVoiceEngine() override = default;
  uint32_t max_local_;
  uint32_t max_remote_;
  TalkerTable talkers_;
  uint64_t submitted_bytes_ = 0;
  uint64_t submitted_chunks_ = 0;
};

// Creates the null engine into *engine. No thread is made, so `thread` must be null.
int32_t CreateVoiceChatEngine(const VoiceEngineParams* params, void* thread, VoiceEngine** engine);

}  // namespace platform::voice
