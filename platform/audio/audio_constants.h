// Values of the audio kit stand-in that the console's kit would supply. All of them are ours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::audio {

// Longest cue name, mixer-setting name and stream path the kit reads, in bytes (ours). A
// longer text is cut at this length.
inline constexpr size_t kKitNameLength = 64;
inline constexpr size_t kKitPathLength = 260;

// The status CreateAudioEngine answers when no engine can be made (ours; a failure code).
inline constexpr int32_t kKitEngineFailure = static_cast<int32_t>(0x80004005u);

// A player's parameters after creation and after ResetPlayerParameters (ours): full volume,
// send 0 at full level, the other sends silent.
inline constexpr float kDefaultPlayerVolume = 1.0f;
inline constexpr std::array<float, 8> kDefaultSendLevels = {1.0f, 0.0f, 0.0f, 0.0f,
                                                           0.0f, 0.0f, 0.0f, 0.0f};

// The work-area size CalculateKitWorkSize answers (ours): a quarter second of 32-bit samples
// for the channels at the rate, at most 2^32 - 1.
constexpr uint32_t KitWorkSize(uint32_t channels, uint32_t sample_rate) {
  const uint64_t bytes = uint64_t{channels} * sample_rate * 4u / 4u;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

}  // namespace platform::audio
