// The launcher's fault points let every operation go on. This file holds nothing else, so a
// program that links its own CheckFault (the tests' fault injection) never pulls it in.
#include "launcher/fs_util.h"

namespace launcher {

int CheckFault(FaultPoint, const fs::path&) { return 0; }

}  // namespace launcher
