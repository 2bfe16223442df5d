// XGetVideoMode. This file holds nothing else, so a test program that links its own
// (testing/ui/video_mode.h) never pulls it in.
#include "rex/ui/video_mode.h"

namespace rex::ui {

VideoMode XGetVideoMode() { return DisplayVideoMode(); }

}  // namespace rex::ui
