// Log category of the audio kit stand-in and the mixer.
#pragma once

#include "rex/base/log.h"

namespace platform::audio {

inline constexpr rex::log::LogCategory kAudioLog{"audio", "Audio kit, mixer and audio output"};

}  // namespace platform::audio
