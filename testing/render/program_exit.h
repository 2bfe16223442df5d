// The render layer's process exit for tests. A test program that links
// testing_render_program_exit gets its title::render::ExitProgram in place of the layer's own
// (title/render/device/program_exit.cpp): the code goes to the catcher set here, and the caller
// returns; with none the process ends as there.
#pragma once

namespace test::render {

// The catcher of the exit's code (null: the process ends with it again).
void CatchProgramExit(void (*catcher)(int code));

}  // namespace test::render
