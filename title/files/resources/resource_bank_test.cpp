#include "title/files/resources/resource_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rex/memory/guest_arena.h"
#include "title/files/resources/resources_test_fixture.h"

namespace title::files {
namespace {

using namespace test::archive;

TEST(BankRelocation, ResolvesEveryListedFieldOnceAndNothingElse) {
  for (bool share : {false, true}) {
    SCOPED_TRACE(share);
    BankFileBuilder b;
    b.AddFullItem(share);
    b.AddEmptyItem();
    std::vector<uint8_t> original = b.Build();
    std::vector<uint8_t> image = original;
    const uint32_t base = 0x40001000u;
    ASSERT_TRUE(RelocateBankImage(rex::MutableByteView(image.data(), image.size()), base));
    const std::set<uint32_t>& fields = b.offset_fields();
    for (uint32_t pos = 0; pos + 4 <= image.size(); pos += 4) {
      uint32_t was = rex::LoadBe32(original.data() + pos);
      uint32_t now = rex::LoadBe32(image.data() + pos);
      if (fields.count(pos)) {
        EXPECT_EQ(now, was + base) << pos;
      } else {
        EXPECT_EQ(now, was) << pos;
      }
    }
    auto found = FindBankOffsetFields(rex::ByteView(original.data(), original.size()));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, fields);
  }
}

TEST(BankRelocation, RejectsBanksThatDoNotHoldTheirStructures) {
  BankFileBuilder b;
  b.AddFullItem();
  std::vector<uint8_t> good = b.Build();
  // Every cut lets some structure, list or header run past the end.
  for (size_t n = 0; n < good.size(); n += 4) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(RelocateBankImage(rex::MutableByteView(cut.data(), cut.size()), 0x1000)) << n;
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), good.begin())) << n;  // nothing changed
  }
  uint32_t item = rex::LoadBe32(good.data() + rex::LoadBe32(good.data() + 4));
  auto patched = [&](uint32_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    rex::StoreBe32(f.data() + at, v);
    return f;
  };
  uint32_t list_b = rex::LoadBe32(good.data() + item + 32);
  for (const auto& bad : {patched(0, 0x40000000u), patched(item + 24, static_cast<uint32_t>(good.size() - 8)),
                          patched(item + 48, static_cast<uint32_t>(good.size())),
                          patched(item + 28, 0x10000000u), patched(list_b, 0xFFFFFFFFu)}) {
    std::vector<uint8_t> copy = bad;
    EXPECT_FALSE(RelocateBankImage(rex::MutableByteView(copy.data(), copy.size()), 0x1000));
    EXPECT_EQ(copy, bad);
  }
}

// The item table and the offset fields lie past the header: an entry or a field over the count
// word would add the block's address to the count (with count 2 and the table at 0 every index
// up to 0xFFFF was taken as an item, read past the bank).
TEST(BankRelocation, RejectsTablesAndFieldsOverTheHeader) {
  BankFileBuilder b;
  b.AddFullItem();
  const std::vector<uint8_t> good = b.Build();
  std::vector<uint8_t> header_table(64, 0);
  rex::StoreBe32(header_table.data(), 2);  // two items, the table at 0: the header itself
  std::vector<uint8_t> word_table = good;  // one item, the table at 4: the table word
  rex::StoreBe32(word_table.data() + 4, 4);
  // One item at 12 whose block A starts at 1: its first field is at 5.
  std::vector<uint8_t> header_field(4096, 0);
  rex::StoreBe32(header_field.data(), 1);
  rex::StoreBe32(header_field.data() + 4, 8);
  rex::StoreBe32(header_field.data() + 8, 12);
  rex::StoreBe32(header_field.data() + 12 + 24, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bank;
    const char* says;
  } cases[] = {
      {"table at 0", header_table, "item table of 2 items at 0 overlaps the bank's header"},
      {"table at 4", word_table, "item table of 1 items at 4 overlaps the bank's header"},
      {"field at 5", header_field, "an offset field at 5 overlaps the bank's header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = c.bank;
    auto r = RelocateBankImage(rex::MutableByteView(copy.data(), copy.size()), 0x40000000u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.says);
    EXPECT_EQ(copy, c.bank);  // nothing changed
  }
}

class BanksTest : public ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    AddFile(test::archive::StandardDataFileNames().bankDefinitions,
            BuildBankDefinitionsFile({
                {0x80000000u, "big", "big", 1, {{1, "x"}}},
                {7, "sprites", "sprites", 42, {{20, "full"}, {10, "empty"}, {30, "past the table"}}},
                {0x7FFFFFFFu, "none", "none", 0, {}},
            }));
    BankFileBuilder b;
    b.AddFullItem(true);
    b.AddEmptyItem();
    AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "sprites", BuildBankArchive(b.Build()));
    BuildBankRegistry();
  }
  int PollUntilLoaded(uint32_t id) {
    int polls = 0;
    while (PollBankLoad(id) && polls < 1000) {
      files::PumpFiles();
      ++polls;
    }
    return polls;
  }
  ResourceBank& Bank(uint32_t id) { return GetBankTable()[static_cast<size_t>(FindBankIndex(id))]; }
};

TEST_F(BanksTest, RegistryTablesAreSorted) {
  BankRegistry& r = GetBankRegistry();
  ASSERT_EQ(r.banksById.size(), 3u);
  EXPECT_EQ(r.banksById[0].key, 7u);
  EXPECT_EQ(r.banksById[1].key, 0x7FFFFFFFu);
  EXPECT_EQ(r.banksById[2].key, 0x80000000u);
  EXPECT_EQ(r.banksById[0].definition.otherKey, 1u);
  EXPECT_EQ(r.banksById[0].definition.userValue, 42u);
  EXPECT_EQ(r.banksById[0].definition.items[0].key, 10u);
  EXPECT_EQ(r.banksById[0].definition.items[0].value, 1u);
  EXPECT_EQ(r.banksByIndex[1].definition.items[0].value, 20u);  // file order
  ASSERT_EQ(GetBankTable().size(), 3u);
  EXPECT_EQ(GetBankTable()[1].definition(), &r.banksByIndex[1].definition);
  EXPECT_EQ(FindBankIndex(12345), -1);
  ASSERT_NE(FindBankItemRecord(7, 30), nullptr);
  EXPECT_EQ(*FindBankItemRecord(7, 30), 2u);
  EXPECT_EQ(FindBankItemRecord(7, 31), nullptr);
  EXPECT_EQ(MapBankItemId((7u << 16) | 20), (1u << 16) | 0u);
  EXPECT_EQ(MapBankItemId(0xF0000000u | (7u << 16) | 20), (1u << 16) | 0u);

  ShutdownBankRegistry();
  EXPECT_TRUE(r.banksById.empty());
  EXPECT_TRUE(GetBankTable().empty());
  BuildBankRegistry();
  EXPECT_EQ(r.banksById.size(), 3u);
}

TEST_F(BanksTest, UseCountsThroughTheFilePump) {
  const uint32_t full = (7u << 16) | 20;
  StartBankLoad(7);
  EXPECT_EQ(ResolveBankItem(full), 0u);  // still loading
  EXPECT_GT(PollUntilLoaded(7), 0);
  EXPECT_EQ(PollBankLoad(7), 0);
  ResourceBank& bank = Bank(7);
  ASSERT_NE(bank.image(), 0u);
  EXPECT_EQ(bank.request().state, files::kStateIdle);  // the file layer's buffer is gone
  files::PumpFiles();
  EXPECT_EQ(fs().archiveRequest.state, files::kStateIdle);  // released after the load

  // The item's offsets are title addresses inside the bank's block.
  rex::memory::GuestArena& arena = *rex::memory::CurrentArena();
  uint32_t item = ResolveBankItem(full);
  ASSERT_GT(item, bank.image());
  ASSERT_LT(item, bank.image() + bank.image_size());
  uint32_t block_a = arena.LoadBe32(item + 24);
  EXPECT_GT(block_a, bank.image());
  EXPECT_EQ(arena.LoadBe32(item + 28), 2u);  // counts stay counts
  EXPECT_EQ(ResolveBankItem(0x30000000u | full), item);
  uint32_t empty = ResolveBankItem((7u << 16) | 10);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(arena.LoadBe32(empty + 24), 0u);
  EXPECT_EQ(ResolveBankItem((7u << 16) | 30), 0u);  // item index past the bank's table
  EXPECT_EQ(ResolveBankItem((7u << 16) | 99), 0u);
  EXPECT_EQ(ResolveBankItem((8u << 16) | 20), 0u);

  StartBankLoad(7);
  ReleaseBank(7);
  EXPECT_EQ(ResolveBankItem(full), item);  // still held
  ReleaseBank(7);
  EXPECT_EQ(bank.image(), 0u);
  EXPECT_EQ(ResolveBankItem(full), 0u);
  ReleaseBank(7);
  EXPECT_EQ(bank.referenceCount(), 0);

  size_t reads = api_.reads().size();
  StartBankLoad(7);
  PollUntilLoaded(7);
  EXPECT_GT(api_.reads().size(), reads);  // read again from the start
  EXPECT_NE(ResolveBankItem(full), 0u);
}

TEST_F(BanksTest, ReleaseWhileLoadingAndBanksWithoutData) {
  StartBankLoad(7);
  files::PumpFiles();
  ReleaseBank(7);
  EXPECT_EQ(Bank(7).request().state, files::kStateIdle);
  EXPECT_EQ(PollBankLoad(7), 1);  // nothing held: not loaded, nothing taken
  EXPECT_EQ(Bank(7).image(), 0u);

  StartBankLoad(0x7FFFFFFFu);  // no items: nothing to read
  EXPECT_EQ(PollBankLoad(0x7FFFFFFFu), 0);
  EXPECT_EQ(PollBankLoad(12345), 0);  // not in the registry
  StartBankLoad(12345);
  ReleaseBank(12345);

  // A bank whose file is broken ends its load without items (the wait must end); the reason
  // is logged.
  AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "big", BuildBankArchive({0, 0, 0, 9, 0, 0, 0, 8}));
  size_t errors = Errors();
  StartBankLoad(0x80000000u);
  EXPECT_LT(PollUntilLoaded(0x80000000u), 1000);
  EXPECT_EQ(PollBankLoad(0x80000000u), 0);
  EXPECT_EQ(Bank(0x80000000u).image(), 0u);
  EXPECT_EQ(Errors(), errors + 1);
}

// A bank whose item table is its own header is refused in one line that names it.
TEST_F(BanksTest, ABankWhoseTableIsItsHeaderIsRefusedByName) {
  std::vector<uint8_t> header_table(64, 0);
  rex::StoreBe32(header_table.data(), 2);
  AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "big", BuildBankArchive(header_table));
  const size_t errors = Errors();
  StartBankLoad(0x80000000u);
  EXPECT_LT(PollUntilLoaded(0x80000000u), 1000);
  EXPECT_EQ(Bank(0x80000000u).image(), 0u);
  EXPECT_EQ(Errors(), errors + 1);
  const auto lines = capture_.sink().Messages("fs");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "bank \"big\" is rejected: item table of 2 items at 0 overlaps the bank's header"),
            1);
}

// Offset fields at unaligned places share bytes: here block A's first field (at 13) overlaps
// the second table entry (at 12), so after the relocation that entry reads back as an address
// far past the bank. No index gives an address outside the bank's block.
TEST_F(BanksTest, AnItemIsInsideTheBankWhereAnotherFieldOverlapsItsTableEntry) {
  std::vector<uint8_t> bank(20480, 0);
  rex::StoreBe32(bank.data(), 2);
  rex::StoreBe32(bank.data() + 4, 8);
  rex::StoreBe32(bank.data() + 8, 0x100);  // item 0
  rex::StoreBe32(bank.data() + 12, 0x40);  // item 1: bytes 13-16 read 0x4000, a data offset
  rex::StoreBe32(bank.data() + 0x100 + 24, 9);  // item 0's block A at 9: fields at 13, 21, ...
  AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "big", BuildBankArchive(bank));
  StartBankLoad(0x80000000u);
  EXPECT_LT(PollUntilLoaded(0x80000000u), 1000);
  const ResourceBank& b = Bank(0x80000000u);
  ASSERT_NE(b.image(), 0u) << "the bank is loaded: its structures lie in it";
  rex::memory::GuestArena& arena = *rex::memory::CurrentArena();
  const uint32_t entry = arena.LoadBe32(b.image() + 12);
  ASSERT_TRUE(entry < b.image() || entry >= b.image() + b.image_size()) << "the second entry reads past the bank";
  EXPECT_EQ(b.GetItem(0), b.image() + 0x100);
  EXPECT_EQ(b.GetItem(1), 0u);
  EXPECT_EQ(b.GetItem(2), 0u);
}

TEST_F(BanksTest, MalformedBankDefinitionsLeaveTheRegistryEmpty) {
  std::vector<uint8_t> good = BuildBankDefinitionsFile({{1, "a", "a", 0, {{1, "x"}}}});
  for (size_t n = 0; n < good.size(); ++n) {
    BankRegistry r;
    EXPECT_FALSE(ParseBankDefinitions(rex::ByteView(good.data(), n), &r)) << n;
    EXPECT_TRUE(r.banksById.empty() && r.banksByIndex.empty());
  }
  ShutdownBankRegistry();
  std::vector<uint8_t> bad = good;
  rex::StoreBe32(bad.data() + 8 + 16, 0xFFFFFFFCu);  // item list header outside
  AddFile(test::archive::StandardDataFileNames().bankDefinitions, bad);
  BuildBankRegistry();
  EXPECT_TRUE(GetBankRegistry().banksById.empty());
  EXPECT_TRUE(GetBankTable().empty());
  // The file layer stops as for a file it cannot read: every request now counts as failed.
  FileRequest later;
  InitFileRequest(&later);
  EXPECT_TRUE(HasFileFailed(&later));
  DestroyFileRequest(&later);
}

// Definitions that parse but lack a bank their reader cannot go on without are as damaged as
// ones that do not parse: one error line names the file and the banks it lacks, and the file
// layer stops. The fixture's definitions list banks 7, 0x7FFFFFFF and 0x80000000.
TEST_F(BanksTest, DefinitionsWithoutARequiredBankStopTheFileLayer) {
  struct Case {
    std::vector<uint32_t> required;
    const char* says;  // the error's text, or null: accepted
  } cases[] = {
      {{}, nullptr},
      {{7, 0x80000000u, 7}, nullptr},
      {{7, 0, 2}, "the bank definitions \"data/bank.def\" are rejected: banks 0, 2 are not listed, and the title needs them"},
      {{0x12345u}, "the bank definitions \"data/bank.def\" are rejected: bank 74565 is not listed, and the title needs it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required.size());
    ShutdownBankRegistry();
    // A fresh file layer for each case: a stop lasts as long as the layer.
    ShutdownFileRequests();
    StopFileSystem();
    platform::xam::JoinPlatformThreads();
    ReleaseFileSystemGuard();
    AcquireFileSystem();
    StartFileSystem();
    capture_.sink().Clear();
    BuildBankRegistry(c.required);
    // The banks listed stay usable either way.
    EXPECT_EQ(GetBankTable().size(), 3u);
    EXPECT_EQ(FindBankIndex(7), 1);
    const std::vector<std::string> errors = [&] {
      std::vector<std::string> out;
      for (const auto& r : capture_.sink().Records())
        if (r.category == "fs" && r.level == rex::log::Level::kError) out.push_back(r.message);
      return out;
    }();
    FileRequest later;
    InitFileRequest(&later);
    if (c.says == nullptr) {
      EXPECT_TRUE(errors.empty()) << errors.front();
      EXPECT_FALSE(HasFileFailed(&later));
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{c.says});
      EXPECT_TRUE(HasFileFailed(&later));
    }
    DestroyFileRequest(&later);
  }
}

}  // namespace
}  // namespace title::files
