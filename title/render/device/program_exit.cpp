// The render layer's process exit. This file holds nothing else, so a test program that links
// its own ExitProgram (testing/render/program_exit.h) never pulls it in.
#include <cstdlib>

#include "title/render/device/render_device.h"

namespace title::render {

void ExitProgram(int code) { std::exit(code); }

}  // namespace title::render
