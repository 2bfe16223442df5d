// A link seam for the launcher's file copy, linked into a copy of the command-line tool
// (zqr_launcher_cmd_held): it stands in for the C library's copy_file_range, so that a test can
// hold an import in the middle of its copy while a second launcher process works on the same
// storage folder.
//
// With ZQR_TEST_COPY_GATE naming a FIFO, the first copy of the process opens it for reading,
// which waits until the test opens it for writing (the test's sign that the import is inside
// its copy), and then reads until the test closes it (the sign to go on). Every call answers
// ENOSYS, so the copy goes on with the launcher's plain read-and-write path.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> g_held{false};

void HoldAtTheGate() {
  const char* gate = std::getenv("ZQR_TEST_COPY_GATE");
  if (gate == nullptr || g_held.exchange(true)) return;
  const int fd = open(gate, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
}

}  // namespace

extern "C" ssize_t copy_file_range(int, off_t*, int, off_t*, size_t, unsigned int) {
  HoldAtTheGate();
  errno = ENOSYS;
  return -1;
}
