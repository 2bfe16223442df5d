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

// --- the software mixer (all ours) ----------------------------------------------------------------

// A release (StopPlayerWithRelease) fades to silence over 50 ms of output.
inline constexpr uint32_t kReleaseFrames = 2400;

// Longest clip, in frames of the source and of the 48 kHz output: ten minutes at 48 kHz.
inline constexpr uint32_t kMaxClipFrames = 48000u * 600u;
// Largest sound file read by path: the samples of the longest 16-bit stereo clip and 1 MiB
// of other chunks.
inline constexpr uint32_t kMaxSoundFileBytes = kMaxClipFrames * 4u + (1u << 20);
// Entries of one cue-sheet container, and the output frames of all its clips together
// (thirty minutes at 48 kHz).
inline constexpr uint32_t kMaxCueSheetEntries = 4096;
inline constexpr uint64_t kMaxCueSheetFrames = 48000ull * 1800ull;

// Slots of the ring that carries commands to the device thread and of the ring that carries
// its reports back (powers of two), and the backlog of commands waiting for room in the ring
// at which one warning is written.
inline constexpr uint32_t kCommandRingSlots = 4096;
inline constexpr uint32_t kEventRingSlots = 1024;
inline constexpr size_t kCommandBacklogWarning = 16384;

}  // namespace platform::audio
