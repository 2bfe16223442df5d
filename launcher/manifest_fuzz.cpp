// mod.json manifests on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/mods.h"

// Bytes go in unchecked, and a refused manifest still reaches MakeModInfo as nothing, so its
// fallback branch runs as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = launcher::ParseModManifest(text);
  (void)launcher::MakeModInfo("/mods/x", manifest);
  (void)launcher::LowerForSort(text);
  return 0;
}
