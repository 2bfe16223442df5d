// What other subsystems call of the Live services layer. Until the layer itself is built, a
// recording stand-in implements these calls (live_stub.cpp).
#pragma once

#include <cstdint>

namespace title::live {

// 1 when either of the two system-UI visibility words (the system UI itself, or a sign-in
// request) is non-zero, else 0.
uint32_t IsSystemUiVisible();

// The two words, as the platform's notifications set them.
void SetSystemUiWords(uint32_t system_ui, uint32_t sign_in_request);

}  // namespace title::live
