/*
 * Writes at an explicit offset, leaving the descriptor's own position alone.
 */
#include "rex/files/host_write.h"

#include <unistd.h>

namespace rex::files {

ssize_t HostWrite(int fd, const void* data, size_t size, off_t offset) { return ::pwrite(fd, data, size, offset); }

}  // namespace rex::files
