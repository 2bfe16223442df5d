/*
 * Checks save blocks from the checksum up: the CRC-32, the 16-byte header that carries it, and the
 * handler that copies a loaded payload out. WriteSaveBlock produces the bytes, ValidateSaveBlock
 * judges them, and ApplyLoadedSaveBlock runs that same validation before it touches the
 * destination. The CRC table and the save context are single shared objects, so the first test
 * clears the table's built flag itself, and the fixture constructs and destroys the context around
 * each of its tests.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <type_traits>
#include <vector>

#include "testing/memory/memory_fixture.h"
#include "title/live/live.h"

namespace title::live {
namespace {

// Takes two digits per byte, so "0064" gives 0x00, 0x64; an odd digit at the end is dropped.
// std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

uint32_t Zlib(const std::vector<uint8_t>& b) {
  return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

TEST(SaveHeaderTest, Crc32IsZlibs) {
  // The first call builds the table, whatever state it was in.
  GetCrc32Table().built = 0;
  // The nine ASCII digits are the customary CRC-32 check input, and 0xCBF43926 is its published
  // result.
  const std::string digits = "123456789";
  EXPECT_EQ(ComputeCrc32(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0xCBF43926u);
  EXPECT_EQ(GetCrc32Table().built, 1);
  EXPECT_EQ(GetCrc32Table().entries[1], 0x77073096u);
  EXPECT_EQ(ComputeCrc32(nullptr, 0), 0u);
  // Zero bytes still change the CRC, because its register starts at all ones; zero buffers of 4204
  // and 24 bytes therefore give different, nonzero words.
  const std::vector<uint8_t> z4204(4204), z24(24);
  EXPECT_EQ(ComputeCrc32(z4204.data(), 4204), 0xBD63CCD6u);
  EXPECT_EQ(ComputeCrc32(z24.data(), 24), 0xA3C1CA20u);
  EXPECT_EQ(ComputeCrc32(z24.data(), -5), 0u);  // a negative length reads nothing
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  EXPECT_EQ(ComputeCrc32(bytes.data(), 1000), Zlib(bytes));
  // The table's byte-by-byte CRC gives the same words.
  for (int32_t n : {0, 1, 7, 999, 1000}) EXPECT_EQ(ComputeCrc32ByTable(bytes.data(), n), ComputeCrc32(bytes.data(), n)) << n;
  // The loop is skipped, so the start value meets the final inversion: 0xFFFFFFFF ^ 0xFFFFFFFF =
  // 0, the same answer as ComputeCrc32's early return.
  EXPECT_EQ(ComputeCrc32ByTable(bytes.data(), -1), 0u);
}

TEST(SaveHeaderTest, WriterGivesTheGoldenBlocks) {
  struct Case {
    uint32_t tag;
    std::vector<uint8_t> payload;
    std::string_view block;
  };
  std::vector<uint8_t> counting(24);
  for (uint8_t i = 0; i < 24; ++i) counting[i] = i;
  // Header words are big-endian: version 0x64 (100), tag, CRC, payload length. In the first block
  // the CRC is cbf43926 and the length 9, with the payload from byte 16 on.
  const Case cases[] = {
      {kBackupSaveTag, Hex("313233343536373839"), "0000006420110812cbf4392600000009313233343536373839"},
      {kProfileBlockTag, counting, "000000640133048f8295a69600000018000102030405060708090a0b0c0d0e0f1011121314151617"},
  };
  for (const Case& c : cases) {
    // The 0xEE fill makes a byte the writer failed to set show up in the comparison.
    std::vector<uint8_t> block(16 + c.payload.size(), 0xEE);
    ASSERT_TRUE(WriteSaveBlock({block.data(), block.size()}, c.tag, {c.payload.data(), c.payload.size()}));
    EXPECT_EQ(block, Hex(c.block));
    EXPECT_TRUE(ValidateSaveBlock({block.data(), block.size()}, c.tag));
  }
  // A buffer one byte short is not written.
  std::vector<uint8_t> small(16 + 23, 0xEE);
  // 16 + 24 = 40 bytes are needed and 39 given. The size test comes before the first header word
  // is stored, so the fill must survive whole.
  EXPECT_FALSE(WriteSaveBlock({small.data(), small.size()}, kProfileBlockTag, {counting.data(), counting.size()}));
  EXPECT_EQ(small, std::vector<uint8_t>(39, 0xEE));
}

TEST(SaveHeaderTest, ValidationRejectsEveryDamage) {
  std::vector<uint8_t> good = Hex("000000640133048f8295a69600000018000102030405060708090a0b0c0d0e0f1011121314151617");
  struct Case {
    const char* what;
    size_t offset;  // byte XOR-ed with 0x01 (SIZE_MAX: none)
    size_t size;    // bytes present
    uint32_t tag;
    bool valid;
  };
  // Offsets 3 and 11 are the low bytes of the version and CRC words, so 0x64 ^ 0x01 reads as
  // version 101. With 39 bytes present, the length 24 exceeds the 39 - 16 = 23 payload bytes, and
  // the block is refused before a CRC is computed over them.
  const Case cases[] = {
      {"intact", SIZE_MAX, 40, kProfileBlockTag, true},
      {"other tag expected", SIZE_MAX, 40, kBackupSaveTag, false},
      {"version 101", 3, 40, kProfileBlockTag, false},
      {"payload byte", 16 + 11, 40, kProfileBlockTag, false},
      {"last payload byte", 39, 40, kProfileBlockTag, false},
      {"crc", 11, 40, kProfileBlockTag, false},
      {"payload longer than the bytes", SIZE_MAX, 39, kProfileBlockTag, false},
      {"under 16 bytes", SIZE_MAX, 15, kProfileBlockTag, false},
      {"empty", SIZE_MAX, 0, kProfileBlockTag, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.offset != SIZE_MAX) b[c.offset] ^= 0x01;
    EXPECT_EQ(ValidateSaveBlock({b.data(), c.size}, c.tag), c.valid) << c.what;
  }
  // Length 0 with crc 0 is a valid empty block; extra bytes after a block do not matter.
  std::vector<uint8_t> empty = Hex("000000640133048f0000000000000000ffff");
  EXPECT_TRUE(ValidateSaveBlock({empty.data(), 16}, kProfileBlockTag));
  EXPECT_TRUE(ValidateSaveBlock({empty.data(), empty.size()}, kProfileBlockTag));
}

class SaveContextTest : public memory::MemoryTest {
 protected:
  // The heaps are set up before the context is built, and TearDown goes in reverse.
  // ConstructSaveContextObject does nothing while a context exists, so without the destroy a later
  // test would inherit changed fields.
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
    ConstructSaveContextObject();
  }
  void TearDown() override {
    DestroySaveContextObject();
    memory::MemoryTest::TearDown();
  }
  // Sums the blocks in use over four heap kinds, skipping a kind with no heap. Callers compare
  // counts taken before and after a step, as the total includes whatever else is allocated.
  static uint32_t BlocksInUse() {
    uint32_t n = 0;
    for (uint32_t kind : {0u, 2u, 4u, 6u}) {
      if (memory::Heap* heap = memory::GetHeap(kind)) {
        memory::HeapWalk walk;
        heap->CheckInvariants(&walk);
        n += walk.in_use_count;
      }
    }
    return n;
  }
};

TEST_F(SaveContextTest, AfterConstructionNothingRuns) {
  const SaveContext& c = *SaveContextObject();
  EXPECT_EQ(c.active, 0);
  EXPECT_EQ(c.kind, kSaveKindChooseDevice);
  EXPECT_EQ(c.machine_state, kSaveStateIdle);
  EXPECT_EQ(c.error, kSaveErrorNone);
  EXPECT_EQ(c.enumerator, 0xFFFFFFFFu);
  EXPECT_EQ(c.progress_kind, 2);
  EXPECT_EQ(c.progress_priority, 27);
  EXPECT_EQ(c.status_icon.handle, 0u);
  EXPECT_EQ(c.device, 0u);
  EXPECT_EQ(c.list, nullptr);
  EXPECT_FALSE(files::IsFileBusy(&c.resources));
  EXPECT_FALSE(files::IsArchiveLoaded(&c.resource_directory));
  EXPECT_EQ(c.active, 0);
  // One object, one role: the record is carried by the request task and is no task itself.
  static_assert(!std::is_base_of_v<base::Task, SaveContext>);
}

TEST_F(SaveContextTest, DeleteFreesTheBlockOnlyWithFlagOne) {
  for (uint32_t flags : {0u, 1u}) {
    const uint32_t before = BlocksInUse();
    const uint32_t address = memory::OperatorNew(sizeof(SaveContext));
    SaveContext* c = ConstructSaveContext(memory::HostPointer(address));
    // With flag 1 the returned pointer refers to freed memory; it is only compared, not read.
    EXPECT_EQ(DeleteSaveContext(c, flags), c);
    EXPECT_EQ(BlocksInUse(), flags == 1 ? before : before + 1) << flags;
    // Flag 0 ends the object but keeps its block, hence before + 1 above; the test must return the
    // block itself.
    if (flags == 0) memory::OperatorDelete(address);
  }
}

TEST_F(SaveContextTest, LoadedBlocksAreCheckedBeforeTheyAreCopied) {
  SaveContext& c = *SaveContextObject();
  c.header_tag = kBackupSaveTag;
  std::vector<uint8_t> slot(kStorageSlotSize);
  for (size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> file(16 + kStorageSlotSize);
  ASSERT_TRUE(WriteSaveBlock({file.data(), file.size()}, kBackupSaveTag, {slot.data(), slot.size()}));
  std::vector<uint8_t> out(kStorageSlotSize, 0xAA);
  // payload_length works both ways: the caller sets it to the buffer's capacity, and a successful
  // load replaces it with the payload's length.
  c.payload = out.data();

  // A valid 4220-byte file into a 4204-byte buffer.
  c.payload_length = kStorageSlotSize;
  EXPECT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size())), 1);
  EXPECT_EQ(out, slot);
  EXPECT_EQ(c.payload_length, kStorageSlotSize);

  // Rejected: another tag, a damaged byte, fewer bytes read than the header says, a buffer too
  // small. Nothing is copied and the length stays.
  std::fill(out.begin(), out.end(), 0xAA);
  c.header_tag = kProfileBlockTag;
  EXPECT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size())), 0);
  c.header_tag = kBackupSaveTag;
  // Byte 100 lies in the payload, so the stored CRC no longer matches. The second XOR with 0x40
  // restores it, leaving one fault per case.
  file[100] ^= 0x40;
  EXPECT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size())), 0);
  file[100] ^= 0x40;
  EXPECT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size() - 1)), 0);
  // The file is intact again, so validation passes and the refusal comes from the capacity: 4204 >
  // 4203.
  c.payload_length = kStorageSlotSize - 1;
  EXPECT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size())), 0);
  EXPECT_EQ(c.payload_length, kStorageSlotSize - 1);
  EXPECT_EQ(out, std::vector<uint8_t>(kStorageSlotSize, 0xAA));

  // A valid block with a 5000-byte payload against a 4204-byte capacity.
  std::vector<uint8_t> big(16 + 5000);
  std::vector<uint8_t> payload(5000, 7);
  ASSERT_TRUE(WriteSaveBlock({big.data(), big.size()}, kBackupSaveTag, {payload.data(), payload.size()}));
  // Proves the block itself is sound, so the refusal below can only come from 5000 > 4204.
  ASSERT_TRUE(ValidateSaveBlock({big.data(), big.size()}, kBackupSaveTag));
  c.payload_length = kStorageSlotSize;
  EXPECT_EQ(ApplyLoadedSaveBlock(big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(kStorageSlotSize, 0xAA));
}

}  // namespace
}  // namespace title::live
