// A boot-like load from a synthetic title folder on disc: the definitions and the bank
// registry at start, four groups and three banks polled frame by frame, then the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rex/files/posix_file_api.h"
#include "title/files/resources/resources_test_fixture.h"

namespace title::files {
namespace {

namespace fs = std::filesystem;
using namespace test::archive;

class BootLoadTest : public ResourcesTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zqr_boot_" + std::to_string(::getpid()));
    std::vector<DefinitionLayout> defs;
    for (uint32_t id : {0u, 1u, 3u, 6u, 8u}) {
      std::string name = "Group" + std::to_string(id) + ".FARC";  // mixed case on disc
      defs.push_back({id, "g" + std::to_string(id), "group" + std::to_string(id) + ".farc",
                      {{100 + id, "r0"}, {200 + id, "r1"}}, {{0x10000u + id, "i0"}}});
      Write(std::string("Data/Group/") + name,
            BuildGroupArchive(BuildRecordFile({GroupRecordBytes(0, float(id), 0, 16, 16),
                                               GroupRecordBytes(0, 0, float(id), 8, 8)}),
                              BuildImageArchive(1)));
    }
    Write("Data/Resource.DEF", BuildDefinitionsFile(defs));
    std::vector<BankLayout> banks;
    for (uint32_t id : {0u, 2u, 5u, 7u}) {
      banks.push_back({id, "bank" + std::to_string(id), "bank" + std::to_string(id), 0,
                       {{1, "full"}, {2, "empty"}}});
      BankFileBuilder b;
      b.AddFullItem(id == 2);
      b.AddEmptyItem();
      Write("Data/Bank/Bank" + std::to_string(id), BuildBankArchive(b.Build()));
    }
    Write("Data/Bank.def", BuildBankDefinitionsFile(banks));
    posix_.MapDevice("game", root_.string());
    rex::files::SetCurrentFileApi(&posix_);
    ResourcesTest::SetUp();
  }
  void TearDown() override {
    ResourcesTest::TearDown();
    rex::files::SetCurrentFileApi(&api_);
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Frames until every poll answers 0 (at most `limit`, with a short sleep as a frame would
  // give the reads time); the frames used.
  template <class Poll>
  int Frames(Poll poll, int limit = 20000) {
    int frames = 0;
    while (poll() && frames < limit) {
      files::PumpFiles();
      if ((++frames & 15) == 0) usleep(100);
    }
    return frames;
  }
  fs::path root_;
  rex::files::PosixFileApi posix_;
};

TEST_F(BootLoadTest, LoadsFourGroupsAndThreeBanks) {
  int live_at_start = heap_.live_blocks();
  InitResourceTables();
  BuildBankRegistry();
  ASSERT_EQ(GetResourceGroups().size(), 5u);
  ASSERT_EQ(GetBankTable().size(), 4u);

  for (uint32_t id : {8u, 0u, 1u, 3u}) RequestResourceGroup(id);
  StartBankLoad(7);
  int frames = Frames([] {
    bool busy = false;
    for (uint32_t id : {8u, 0u, 1u, 3u}) busy |= PollResourceGroup(id) != 0;
    return busy | (PollBankLoad(7) != 0);
  });
  EXPECT_LT(frames, 20000);
  StartBankLoad(0);
  StartBankLoad(2);
  Frames([] { return (PollBankLoad(0) | PollBankLoad(2)) != 0; });
  EXPECT_FALSE(files::HasFileFailed(&GetBankTable()[0].request()));

  for (uint32_t id : {8u, 0u, 1u, 3u}) {
    SCOPED_TRACE(id);
    const GroupRecord* r = FindGroupRecord((id << 17) | (100 + id));
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->Rect(0), float(id));
    EXPECT_NE(FindGroupItemTexture((id << 17) | 0x10000u | id), 0u);
  }
  EXPECT_EQ(FindGroupRecord((6u << 17) | 106), nullptr);  // group 6 was not requested
  for (uint32_t bank : {7u, 0u, 2u}) {
    uint32_t item = ResolveBankItem((bank << 16) | 1);
    ASSERT_NE(item, 0u) << bank;
    EXPECT_NE(rex::memory::CurrentArena()->LoadBe32(item + 24), 0u);
  }
  EXPECT_EQ(ResolveBankItem((5u << 16) | 1), 0u);
  EXPECT_EQ(render::LiveStubTextures(), 4);

  // The stop of the game modules.
  for (uint32_t id : {3u, 1u, 0u, 8u}) ReleaseResourceGroup(id);
  for (uint32_t bank : {2u, 0u, 7u}) ReleaseBank(bank);
  ShutdownBankRegistry();
  ShutdownResourceTables();
  files::PumpFiles();
  EXPECT_EQ(render::LiveStubTextures(), 0);
  EXPECT_EQ(heap_.live_blocks(), live_at_start);
}

}  // namespace
}  // namespace title::files
