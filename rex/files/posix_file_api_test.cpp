// Writes through the POSIX backing: creation dispositions, overlapped writes finished on the
// file worker, and the replacing write that keeps the old file until a complete close.
#include "rex/files/posix_file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/files/full_device.h"

namespace rex::files {
namespace {

namespace fs = std::filesystem;

class WriteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("rex_files_write_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Save");
    api_.MapDevice("root", root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel, std::ios::binary) << text; }
  std::vector<std::string> Names(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / rel)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Polls an overlapped operation to its end (bounded), as the title does frame by frame.
  bool Poll(Handle h, Overlapped* ov, uint32_t* bytes) {
    for (int i = 0; i < 5000; ++i) {
      if (api_.GetAsyncFileResult(h, ov, bytes, false)) return true;
      if (FileApi::GetLastErrorCode() != kErrorIoIncomplete) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  fs::path root_;
  PosixFileApi api_;
};

TEST_F(WriteFolder, ReplacingWriteKeepsTheOldFileUntilACompleteClose) {
  Write("Save/Data.bin", "old contents");
  const std::string image(4220, 'n');

  Handle h = api_.OpenFileHandle("root:\\save\\data.bin", kGenericWrite, 0, kCreateAlways,
                                 kFileFlagOverlapped | kFileAttributeNormal);
  ASSERT_NE(h, kInvalidHandle);
  Overlapped ov;
  uint32_t bytes = 0;
  EXPECT_FALSE(api_.WriteFileData(h, image.data(), static_cast<uint32_t>(image.size()), &bytes, &ov));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoPending);
  ASSERT_TRUE(Poll(h, &ov, &bytes));
  EXPECT_EQ(bytes, 4220u);
  uint64_t size = 0;
  ASSERT_TRUE(api_.GetFileSize64(h, &size));
  EXPECT_EQ(size, 4220u);

  // Written but not closed: the old file stands beside one private temporary file.
  EXPECT_EQ(Read("Save/Data.bin"), "old contents");
  std::vector<std::string> names = Names("Save");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Data.bin");
  EXPECT_TRUE(IsTemporaryFileName(names[1])) << names[1];
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "Save" / names[1]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(api_.CloseObjectHandle(h));
  EXPECT_EQ(Read("Save/Data.bin"), image);
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"Data.bin"});

  // A write that stops short (a full device) fails with 112 and its count; the close keeps
  // the file as it was and removes the temporary file. So does a failed synchronous write.
  for (bool overlapped : {true, false}) {
    SCOPED_TRACE(overlapped);
    const std::string other(4220, overlapped ? 'x' : 'y');
    h = api_.OpenFileHandle("root:\\save\\data.bin", kGenericWrite, 0, kCreateAlways, kFileAttributeNormal);
    ASSERT_NE(h, kInvalidHandle);
    test::files::FillDeviceAfter(1000);
    ov = Overlapped{};
    if (overlapped) {
      EXPECT_FALSE(api_.WriteFileData(h, other.data(), 4220, &bytes, &ov));
      EXPECT_FALSE(Poll(h, &ov, &bytes));
    } else {
      EXPECT_FALSE(api_.WriteFileData(h, other.data(), 4220, &bytes, nullptr));
    }
    EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorDiskFull);
    EXPECT_EQ(bytes, 1000u);
    EXPECT_TRUE(api_.CloseObjectHandle(h));
    EXPECT_EQ(Read("Save/Data.bin"), image);
    EXPECT_EQ(Names("Save"), std::vector<std::string>{"Data.bin"});
  }

  // A handle closed while its write is still queued or running never commits half a file.
  h = api_.OpenFileHandle("root:\\save\\data.bin", kGenericWrite, 0, kCreateAlways, kFileAttributeNormal);
  ov = Overlapped{};
  api_.WriteFileData(h, image.data(), 4220, &bytes, &ov);
  EXPECT_TRUE(api_.CloseObjectHandle(h));
  const std::string after = Read("Save/Data.bin");
  EXPECT_EQ(after, image);  // either the write ran whole before the close, or nothing changed
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"Data.bin"});
}

TEST_F(WriteFolder, CreationDispositions) {
  // A new file: made where the folder exists, refused where the name exists or the folder is missing.
  Handle h = api_.OpenFileHandle("root:\\save\\new.bin", kGenericWrite, 0, kCreateNew, kFileAttributeNormal);
  ASSERT_NE(h, kInvalidHandle);
  uint32_t bytes = 0;
  EXPECT_TRUE(api_.WriteFileData(h, "abc", 3, &bytes, nullptr));
  EXPECT_TRUE(api_.WriteFileData(h, "def", 3, &bytes, nullptr));  // at the moved position
  EXPECT_EQ(bytes, 3u);
  EXPECT_TRUE(api_.CloseObjectHandle(h));
  EXPECT_EQ(Read("Save/new.bin"), "abcdef");
  EXPECT_EQ(api_.OpenFileHandle("root:\\SAVE\\NEW.BIN", kGenericWrite, 0, kCreateNew, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorFileExists);
  EXPECT_EQ(api_.OpenFileHandle("root:\\none\\new.bin", kGenericWrite, 0, kCreateAlways, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorPathNotFound);
  EXPECT_EQ(api_.OpenFileHandle("root:\\save", kGenericWrite, 0, kCreateAlways, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorAccessDenied);

  // An existing file opened for writing is written in place; a missing one is not made.
  h = api_.OpenFileHandle("root:\\save\\new.bin", kGenericRead | kGenericWrite, 0, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandle);
  Overlapped ov;
  ov.offset = 1;
  EXPECT_FALSE(api_.WriteFileData(h, "ZZ", 2, &bytes, &ov));
  ASSERT_TRUE(Poll(h, &ov, &bytes));
  EXPECT_TRUE(api_.CloseObjectHandle(h));
  EXPECT_EQ(Read("Save/new.bin"), "aZZdef");
  EXPECT_EQ(api_.OpenFileHandle("root:\\save\\gone.bin", kGenericWrite, 0, kOpenExisting, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorFileNotFound);

  // Creating without write access, unknown dispositions and names that leave the device are refused.
  for (auto [access, disposition] : {std::pair{kGenericRead, kCreateAlways}, std::pair{kGenericRead, kCreateNew},
                                     std::pair{kGenericWrite, 4u}, std::pair{kGenericWrite, 0u}}) {
    EXPECT_EQ(api_.OpenFileHandle("root:\\save\\x.bin", access, 0, disposition, 0), kInvalidHandle);
    EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorInvalidParameter);
  }
  EXPECT_EQ(api_.OpenFileHandle("root:\\..\\x.bin", kGenericWrite, 0, kCreateAlways, 0), kInvalidHandle);
  EXPECT_FALSE(fs::exists(root_.parent_path() / "x.bin"));
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"new.bin"});
}

TEST(TemporaryFileName, IsRecognisedAndNothingElseIs) {
  const std::string made = TemporaryFileName("save.bin", 0xABCDEF12u);
  EXPECT_EQ(made, "save.bin.~zqrcdef12");
  EXPECT_TRUE(IsTemporaryFileName(made));
  for (const char* other : {"save.bin", "save.bin.~zqr", "save.bin.~zqrcdef1", "save.bin.~zqrcdef123",
                            "save.bin.~zqrcdefg1", ".~zqr", "~zqr123456"}) {
    EXPECT_FALSE(IsTemporaryFileName(other)) << other;
  }
}

}  // namespace
}  // namespace rex::files
