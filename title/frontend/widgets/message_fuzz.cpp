// Fuzz target of the message file's check: any bytes as a message file; whatever it accepts,
// every text of the list starts inside the file and ends at a NUL before the file's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "title/frontend/widgets/widgets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rex::ByteView file(data, size);
  const auto checked = title::frontend::CheckMessageFile(file);
  if (!checked) return 0;
  for (uint32_t i = 0; i < *checked; ++i) {
    const uint32_t offset = file.Be32(4 * size_t{i});
    if (offset >= size || std::memchr(data + offset, 0, size - offset) == nullptr) std::abort();
  }
  if (file.Be32(4 * size_t{*checked}) != 0) std::abort();
  return 0;
}
