#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/xam/online_reads.h"
#include "testing/xam/fake_online.h"
#include "testing/xam/installed_online_reads.h"
#include "title/live/live_constants.h"
#include "testing/live/reads_fixture.h"

namespace title::live {
namespace {

constexpr uint64_t kUser = 0x0009000000000200ull;
using Record = std::array<uint8_t, 24>;

// The profile block on the local stand-in: items in a temporary user root.
class ProfileBlockTest : public ReadsTest {
 protected:
  void SetUp() override {
    ReadsTest::SetUp();
    root_ = std::filesystem::temp_directory_path() / ("zqr_profile_block_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    local_ = std::make_unique<test::xam::FakeOnline>(root_.string());
    SignIn(0, kUser);
    for (int i = 0; i < 3; ++i) Frame();
  }
  void TearDown() override {
    ReadsTest::TearDown();
    test::xam::InstallOnlineReads(nullptr);
    local_.reset();
    std::filesystem::remove_all(root_);
  }
  ProfileBlockTask& task() { return *ProfileBlockTaskObject(); }
  std::filesystem::path ItemFile() const {
    return root_ / "title_storage" / "0009000000000200" / test::title_values::StandardLiveValues().profileBlockItem;
  }
  // Runs the transfer to its end; the outcome. Nothing stays allocated.
  uint8_t Finish() {
    RunUntilIdle(task());
    uint8_t outcome = 0xAA;
    EXPECT_TRUE(PollProfileBlockTask(&outcome));
    EXPECT_EQ(task().block_buffer, 0u);
    EXPECT_EQ(task().path_buffer, 0u);
    EXPECT_EQ(task().status_icon.handle, 0u);
    return outcome;
  }
  uint8_t Write(const Record& r, uint32_t tag = kProfileBlockTag) {
    EXPECT_TRUE(StartProfileBlockWrite(r.data(), 24, tag));
    return Finish();
  }
  uint8_t ReadInto(Record& r) {
    EXPECT_TRUE(StartProfileBlockReadGlobal(r.data(), 24, kProfileBlockTag));
    return Finish();
  }

  std::filesystem::path root_;
  std::unique_ptr<test::xam::FakeOnline> local_;
};

TEST_F(ProfileBlockTest, AWrittenRecordReadsBackAndWhatIsNotOursReadsAsZeros) {
  Record absent;
  absent.fill(0xEE);
  EXPECT_EQ(ReadInto(absent), 1);  // nothing stored yet
  EXPECT_EQ(absent, Record{});

  Record record;
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint32_t blocks = BlocksInUse();
  ASSERT_TRUE(StartProfileBlockWrite(record.data(), 24, kProfileBlockTag));
  record[0] = 0x99;  // the record was copied at the start
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(BlocksInUse(), blocks);
  EXPECT_EQ(std::filesystem::file_size(ItemFile()), 40u);
  Record back{};
  EXPECT_EQ(ReadInto(back), 1);
  record[0] = 1;
  EXPECT_EQ(back, record);
  EXPECT_EQ(BlocksInUse(), blocks);

  // Another tag, and one changed payload byte: zeros.
  EXPECT_EQ(Write(record, kBackupSaveTag), 1);
  back.fill(0xEE);
  EXPECT_EQ(ReadInto(back), 1);
  EXPECT_EQ(back, Record{});
  EXPECT_EQ(Write(record), 1);
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(ItemFile(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[30] ^= 1;
  std::ofstream(ItemFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  back.fill(0xEE);
  EXPECT_EQ(ReadInto(back), 1);
  EXPECT_EQ(back, Record{});
  // A header announcing more payload than the block holds is not read past the buffer.
  bytes[30] ^= 1;
  bytes[15] = 0xFF;
  std::ofstream(ItemFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  back.fill(0xEE);
  EXPECT_EQ(ReadInto(back), 1);
  EXPECT_EQ(back, Record{});
}

TEST_F(ProfileBlockTest, ARecordOfAnySizeTheBlockHoldsTravels) {
  // No size of our own: a record past 4 KB travels like the game flow's 24 bytes.
  std::vector<uint8_t> record(5000);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 13 + 5);
  ASSERT_TRUE(StartProfileBlockWrite(record.data(), static_cast<uint32_t>(record.size()), kProfileBlockTag));
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(std::filesystem::file_size(ItemFile()), 5016u);
  std::vector<uint8_t> back(record.size(), 0xEE);
  ASSERT_TRUE(StartProfileBlockReadGlobal(back.data(), static_cast<uint32_t>(back.size()), kProfileBlockTag));
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(back, record);
  // A length whose block would not fit the 32-bit size is refused and starts nothing.
  for (uint32_t length : {0xFFFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(StartProfileBlockReadGlobal(back.data(), length, kProfileBlockTag)) << length;
    EXPECT_FALSE(StartProfileBlockWrite(record.data(), length, kProfileBlockTag)) << length;
    EXPECT_TRUE(PollProfileBlockTask(nullptr));
  }
}

TEST_F(ProfileBlockTest, StartsThatAreRefusedOrEndAtOnce) {
  Record record{};
  record[3] = 3;
  // A second start while the first transfer runs.
  ASSERT_TRUE(StartProfileBlockWrite(record.data(), 24, kProfileBlockTag));
  EXPECT_FALSE(StartProfileBlockWrite(record.data(), 24, kProfileBlockTag));
  EXPECT_FALSE(StartProfileBlockReadGlobal(record.data(), 24, kProfileBlockTag));
  EXPECT_FALSE(PollProfileBlockTask(nullptr));
  EXPECT_EQ(Finish(), 1);
  EXPECT_TRUE(PollProfileBlockTask(nullptr));

  // Off Live: the task ends in its first tick, with no icon and nothing transferred.
  GetOnlineState().live_connection = 0;
  std::filesystem::remove(ItemFile());
  ASSERT_TRUE(StartProfileBlockWrite(record.data(), 24, kProfileBlockTag));
  Frame();
  EXPECT_EQ(task().status_icon.handle, 0u);
  EXPECT_EQ(Finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(ItemFile()));
  Record untouched;
  untouched.fill(0xEE);
  EXPECT_EQ(ReadInto(untouched), 0);
  Record expected;
  expected.fill(0xEE);
  EXPECT_EQ(untouched, expected);
  GetOnlineState().live_connection = 1;

  // A read without a destination completes without an outcome.
  ASSERT_TRUE(StartProfileBlockReadGlobal(nullptr, 24, kProfileBlockTag));
  EXPECT_EQ(Finish(), 0);
  // A failed upload.
  local_->ScriptNext("StartStorageUpload", test::xam::FakeOnline::CompletesWith(static_cast<int32_t>(0x80004005u)));
  EXPECT_EQ(Write(record), 0);
}

}  // namespace
}  // namespace title::live
