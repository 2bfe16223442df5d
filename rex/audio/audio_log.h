// Log category of the audio output (the same category the audio kit and mixer write to).
#pragma once

#include "rex/base/log.h"

namespace rex::audio {

inline constexpr log::LogCategory kAudioLog{"audio", "Audio kit, mixer and audio output"};

}  // namespace rex::audio
