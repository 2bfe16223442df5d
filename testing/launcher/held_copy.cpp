// Linked with the fault injection (fault_injection.h) into a copy of the command-line tool
// (zqr_launcher_cmd_held), so that a test can hold an import in the middle of its copy while a
// second launcher process works on the same storage folder.
//
// With ZQR_TEST_COPY_GATE naming a FIFO, the process's first data copy (copy_file_range) opens
// it for reading, which waits until the test opens it for writing (the test's sign that the
// import is inside its copy), and then reads until the test closes it (the sign to go on); the
// copy then goes on as usual.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "testing/launcher/fault_injection.h"

namespace {

void HoldAtTheGate(const char* gate) {
  const int fd = open(gate, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
}

test::launcher::OsFault HeldFirstCopy() {
  const char* gate = std::getenv("ZQR_TEST_COPY_GATE");
  test::launcher::OsFault held{.call = test::launcher::OsCall::kCopyData, .nth = 1};
  if (gate != nullptr) held.then = [gate] { HoldAtTheGate(gate); };
  return held;
}

const test::launcher::FaultScope g_held_copy(HeldFirstCopy());

}  // namespace
