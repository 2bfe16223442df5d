// A device that runs out of room, for tests of replacing writes. A test program that links
// testing_files_full_device gets its rex::files::HostWrite in place of the file API's own
// (rex/files/host_write.cpp).
#pragma once

#include <cstdint>

namespace test::files {

// The device takes `bytes` more bytes of file data; the write after them fails with ENOSPC (a
// full device, 112 through the file API) and the device has room again.
void FillDeviceAfter(uint32_t bytes);

}  // namespace test::files
