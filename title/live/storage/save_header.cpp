// The save header and its CRC-32, and the load request's block handler.
#include <zlib.h>

#include <cstring>

#include "title/live/storage/storage.h"

namespace title::live {

namespace {

constinit Crc32Table g_crc_table;

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

}  // namespace

Crc32Table& GetCrc32Table() { return g_crc_table; }

void BuildCrc32Table() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    g_crc_table.entries[n] = c;
  }
  g_crc_table.built = 1;
}

uint32_t ComputeCrc32(const uint8_t* data, int32_t length) {
  if (g_crc_table.built == 0) BuildCrc32Table();
  if (data == nullptr || length <= 0) return 0;
  // zlib's crc32 is this function (the table's CRC, started from 0), computed several bytes at
  // a time.
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

uint32_t ComputeCrc32ByTable(const uint8_t* data, int32_t length) {
  if (g_crc_table.built == 0) BuildCrc32Table();
  uint32_t c = 0xFFFFFFFFu;
  if (data != nullptr && length > 0) {
    const uint32_t* table = g_crc_table.entries;
    for (int32_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

bool ValidateSaveBlock(rex::ByteView block, uint32_t expected_tag) {
  if (block.size() < kSaveHeaderSize) return false;
  if (block.Be32(0) != kSaveHeaderVersion) return false;
  if (block.Be32(4) != expected_tag) return false;
  const uint32_t length = block.Be32(12);
  const int32_t signed_length = static_cast<int32_t>(length);
  // A negative length covers no bytes (its CRC is 0); a positive one must lie inside the block.
  if (signed_length > 0 && length > block.size() - kSaveHeaderSize) return false;
  return block.Be32(8) == ComputeCrc32(block.data() + kSaveHeaderSize, signed_length);
}

bool WriteSaveBlock(rex::MutableByteView block, uint32_t tag, rex::ByteView payload) {
  if (payload.size() > UINT32_MAX - kSaveHeaderSize || block.size() < kSaveHeaderSize + payload.size()) return false;
  const uint32_t length = static_cast<uint32_t>(payload.size());
  block.SetBe32(0, kSaveHeaderVersion);
  block.SetBe32(4, tag);
  block.SetBe32(8, 0);
  block.SetBe32(12, length);
  if (length != 0) block.Write(kSaveHeaderSize, payload.data(), length);
  block.SetBe32(8, ComputeCrc32(block.data() + kSaveHeaderSize, static_cast<int32_t>(block.Be32(12))));
  return true;
}

uint8_t ApplyLoadedSaveBlock(const uint8_t* block, uint32_t byte_count) {
  SaveContext* context = SaveContextObject();
  if (context == nullptr || block == nullptr) return 0;
  const rex::ByteView bytes(block, byte_count);
  if (!ValidateSaveBlock(bytes, context->header_tag)) return 0;
  const uint32_t length = bytes.Be32(12);
  if (length > context->payload_length) return 0;
  // A valid block's length lies inside it, or is negative as a signed word: that one would need
  // more bytes than any block holds, so it is rejected here.
  if (length > byte_count - kSaveHeaderSize) return 0;
  if (length != 0) {
    if (context->payload == nullptr) return 0;
    std::memcpy(context->payload, block + kSaveHeaderSize, length);
  }
  context->payload_length = length;
  return 1;
}

}  // namespace title::live
