// Values of the match transport that the title image would supply; every value here is ours.
#pragma once

#include <cstdint>

namespace title::net {

// Task names of the net-game task and the match task (ours).
inline constexpr const char* kNetGameTaskName = "NetGameTask";
inline constexpr const char* kMatchTaskName = "MatchTask";
// Allocation tag of the input rings (ours).
inline constexpr uint32_t kInputRingTag = 0x4D524E47;  // "MRNG"

// The round-trip measurement (ours): at least this many answered samples; the mean of the
// samples (microseconds of the elapsed-time counter) times the scale, less the offset, is the
// link time in milliseconds, the unit of the session's link measure.
inline constexpr float kRoundTripMinSamples = 3.0f;
inline constexpr float kRoundTripScale = 0.001f;
inline constexpr float kRoundTripOffset = 0.0f;

// Link time (ms of round trip) to frames of input delay (ours): t * A + B below 80 ms, and
// t * A + (t - 80) * C + D from 80 ms up. Half the round trip has to be covered in 60 Hz frames
// (A), with two frames for the frame the input waits in on each side (B = D); beyond 80 ms
// jitter grows with the link time (C). The callers clamp the result to 2..10; link times of
// 0..33 ms give 2 frames, 100 ms gives 5, and 175 ms and more give 10.
inline constexpr float kDelayFramesPerMs = 0.03f;   // A
inline constexpr float kDelayBaseFrames = 2.0f;     // B
inline constexpr float kDelayJitterPerMs = 0.03f;   // C
inline constexpr float kDelayFarBaseFrames = 2.0f;  // D
inline constexpr uint32_t kDelayKneeMs = 80;

// The break-off notice: message 685 at the window's part 91, in font 1 at this height (ours).
inline constexpr uint32_t kMatchNoticeText = 685;
inline constexpr uint32_t kMatchNoticePart = 91;
inline constexpr float kMatchNoticeTextHeight = 24.0f;

}  // namespace title::net
