/*
 * Ends the process through std::exit unless a catcher is installed; the catcher then gets the
 * code, and if it returns, so does ExitProgram.
 */
#include "testing/render/program_exit.h"

#include <cstdlib>

#include "title/render/device/render_device.h"

namespace test::render {
namespace {
void (*g_catcher)(int) = nullptr;
}  // namespace

void CatchProgramExit(void (*catcher)(int code)) { g_catcher = catcher; }

}  // namespace test::render

namespace title::render {

void ExitProgram(int code) {
  if (test::render::g_catcher == nullptr) std::exit(code);
  test::render::g_catcher(code);
}

}  // namespace title::render
