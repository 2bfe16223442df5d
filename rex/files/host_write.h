// The one call through which PosixFileApi writes file data: pwrite. It is alone in
// host_write.cpp, so that a test program can link its own (testing/files/full_device.h) and
// make the device run out of room.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace rex::files {

ssize_t HostWrite(int fd, const void* data, size_t size, off_t offset);

}  // namespace rex::files
