// A boot-like load from a synthetic title folder on disc: the definitions and the bank
// registry at start, four groups and three banks polled frame by frame, then the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rex/files/posix_file_api.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/file_resources_fixture.h"

namespace title::files {
namespace {

namespace fs = std::filesystem;
using namespace test::archive;

class BootLoadTest : public ResourcesTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zqr_boot_" + std::to_string(::getpid()));
    for (auto& [rel, bytes] : BuildBootTitleFolder()) Write(rel, bytes);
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
  for (uint32_t bank : {0u, 2u}) {
    uint32_t item = ResolveBankItem((bank << 16) | 1);
    ASSERT_NE(item, 0u) << bank;
    EXPECT_NE(rex::memory::CurrentArena()->LoadBe32(item + 24), 0u);
  }
  EXPECT_NE(ResolveBankItem((7u << 16) | 11), 0u);  // the intro layout
  EXPECT_EQ(ResolveBankItem((5u << 16) | 1), 0u);
  EXPECT_EQ(LiveTextures(), 4u);

  // The stop of the game modules.
  for (uint32_t id : {3u, 1u, 0u, 8u}) ReleaseResourceGroup(id);
  for (uint32_t bank : {2u, 0u, 7u}) ReleaseBank(bank);
  ShutdownBankRegistry();
  ShutdownResourceTables();
  files::PumpFiles();
  EXPECT_EQ(LiveTextures(), 0u);
  EXPECT_EQ(heap_.live_blocks(), live_at_start);
}

}  // namespace
}  // namespace title::files

namespace title::files {
namespace {

// A group or bank whose archive is missing from the folder, or cannot be read, ends its load:
// its poll answers done, and the group's or bank's own line names the file and says it has no
// items. A failed open counts as a disc error, after which no read moves on: the other loads end
// the same way, without a line, so only the file that failed is named.
TEST_F(BootLoadTest, UnreadableArchivesEndTheirLoads) {
  struct Case {
    const char* what;
    bool unreadable;  // present but without read permission (else removed)
  };
  for (Case c : {Case{"missing", false}, Case{"unreadable", true}}) {
    SCOPED_TRACE(c.what);
    if (c.unreadable && ::geteuid() == 0) continue;  // root reads every file
    for (const std::string& rel : {test::archive::BootGroupFile(3), test::archive::BootBankFile(2)}) {
      if (c.unreadable) {
        fs::permissions(root_ / rel, fs::perms::none);
      } else {
        fs::remove(root_ / rel);
      }
    }
    capture_.sink().Clear();
    InitResourceTables();
    BuildBankRegistry();
    for (uint32_t id : {3u, 1u}) RequestResourceGroup(id);
    for (uint32_t bank : {2u, 0u}) StartBankLoad(bank);
    int frames = Frames([] {
      return (PollResourceGroup(1) | PollResourceGroup(3) | PollBankLoad(0) | PollBankLoad(2)) != 0;
    });
    EXPECT_LT(frames, 20000);
    std::string all;
    for (auto& l : capture_.sink().Messages("fs")) all += l + "\n";
    const bool group = all.find("group \"group3.farc\": \"data/group/group3.farc\" could not be read") != std::string::npos;
    const bool bank = all.find("bank \"bank2\": \"data/bank/bank2\" could not be read") != std::string::npos;
    EXPECT_NE(group, bank) << all;  // one of the two, the one that failed first
    size_t lines = 0;
    for (size_t at = all.find("could not be read"); at != std::string::npos; at = all.find("could not be read", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << all;
    EXPECT_EQ(FindGroupRecord((3u << 17) | 103), nullptr);
    EXPECT_EQ(ResolveBankItem((2u << 16) | 1), 0u);
    // Polled again, they stay done without further lines.
    const size_t errors = Errors();
    EXPECT_EQ(PollResourceGroup(3) | PollBankLoad(2), 0);
    EXPECT_EQ(Errors(), errors);
    for (uint32_t id : {1u, 3u}) ReleaseResourceGroup(id);
    for (uint32_t bank : {0u, 2u}) ReleaseBank(bank);
    ShutdownBankRegistry();
    ShutdownResourceTables();
    for (auto& [rel, bytes] : test::archive::BuildBootTitleFolder()) {
      std::error_code ec;
      fs::permissions(root_ / rel, fs::perms::owner_read | fs::perms::owner_write, ec);
      Write(rel, bytes);
    }
    // A fresh file system for the next case (the disc error is its state).
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    files::AcquireFileSystem();
    files::StartFileSystem();
  }
}

}  // namespace
}  // namespace title::files
