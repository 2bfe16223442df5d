/*
 * Replaces HostWrite with one that counts a byte budget down under a mutex; without a budget,
 * writes go straight to pwrite.
 */
#include "testing/files/full_device.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "rex/files/host_write.h"

namespace test::files {
namespace {

std::mutex g_mutex;
std::optional<uint32_t> g_room;

}  // namespace

void FillDeviceAfter(uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  g_room = bytes;
}

}  // namespace test::files

namespace rex::files {

ssize_t HostWrite(int fd, const void* data, size_t size, off_t offset) {
  using test::files::g_mutex;
  using test::files::g_room;
  std::lock_guard lock(g_mutex);
  if (!g_room) return ::pwrite(fd, data, size, offset);
  if (*g_room == 0) {
    g_room.reset();
    errno = ENOSPC;
    return -1;
  }
  // With 10 bytes of room, a 16-byte write returns 10, and the next one fails with ENOSPC and
  // clears the budget.
  const ssize_t n = ::pwrite(fd, data, std::min<size_t>(size, *g_room), offset);
  if (n > 0) *g_room -= static_cast<uint32_t>(n);
  return n;
}

}  // namespace rex::files
