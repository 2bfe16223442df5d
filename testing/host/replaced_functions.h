// The replaced-function registry as the process starts it, for tests that register functions of
// their own behind the overrides.
#pragma once

#include "host/guest_image.h"
#include "host/overrides.h"

namespace test::host {

// No function stands behind any override: a call of one finds none, as before the function
// table was built.
inline void ForgetReplacedFunctions() {
  for (const auto& o : ::host::Overrides()) ::host::RegisterReplacedFunction(o.address, nullptr);
}

}  // namespace test::host
