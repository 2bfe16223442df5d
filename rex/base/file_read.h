// Whole-file reads of outside files with a bound: only a regular file is read (a folder, a
// device, a FIFO or a socket is refused before a byte is read, so none can block the reader or
// stream without end), and never more than the caller says the file may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rex/base/expected.h"

namespace rex {

// The bytes of the regular file at `path`, when it holds at most `limit` bytes. The error's
// message is the reason alone (the caller names the file): kNotFound when nothing has that name,
// kUnsupported when it is not a regular file, kInvalidArgument when it holds more than `limit`
// bytes, kIo with the system's reason when it cannot be opened or read (no permission, say);
// the error's code is then the errno value.
Result<std::vector<uint8_t>> ReadRegularFile(const std::string& path, size_t limit);

}  // namespace rex
