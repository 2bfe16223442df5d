// The runtime's quit request for tests. A test program that links testing_core_runtime_quit gets
// its title::core::RuntimeQuitRequested in place of the core's own
// (title/core/app/runtime_quit.cpp): the probe put in place here, else the runtime's answer.
#pragma once

namespace test::core {

// Answers the run loop's question in the runtime's place (null: the runtime again).
void SetRuntimeQuitProbe(bool (*probe)());

}  // namespace test::core
