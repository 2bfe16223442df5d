// Save blocks from outside (files on a storage device, online storage items): the check and the
// load handler over arbitrary bytes and byte counts. The first byte chooses the expected tag and
// the capacity of the destination; the rest is the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "title/live/storage/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::live;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const rex::ByteView block(data + 1, size - 1);
  const uint32_t tag = (control & 1) != 0 ? kBackupSaveTag : kProfileBlockTag;
  const bool valid = ValidateSaveBlock(block, tag);

  ConstructSaveContextObject();
  SaveContext& context = *SaveContextObject();
  std::vector<uint8_t> destination(kStorageSlotSize, 0xA5);
  const uint32_t capacity = (control & 2) != 0 ? kStorageSlotSize : static_cast<uint32_t>(control) * 17u;
  context.header_tag = tag;
  context.payload = destination.data();
  context.payload_length = capacity < kStorageSlotSize ? capacity : kStorageSlotSize;
  // A copy exactly the block's size, so a read past it is seen.
  std::vector<uint8_t> copy(block.data(), block.data() + block.size());
  const uint8_t accepted = ApplyLoadedSaveBlock(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()));
  if (accepted != 0 && !valid) __builtin_trap();
  if (accepted != 0 && std::memcmp(destination.data(), copy.data() + kSaveHeaderSize, context.payload_length) != 0)
    __builtin_trap();
  return 0;
}
