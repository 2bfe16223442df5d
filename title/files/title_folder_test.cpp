// The file layer over a real title folder whose names mix cases, found through the
// lower-case names the title asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "rex/files/posix_file_api.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/file_layer_fixture.h"

namespace title::files {
namespace {

namespace fs = std::filesystem;
using test::archive::ArchiveBuilder;
using test::archive::PatternBytes;

// Each test gets a real folder on disc holding one plain file and one archive, mapped as the
// device "game". The names on disc mix cases, while the tests ask for the paths in lower case.
class TitleFolderTest : public test::archive::FileLayerTest {
 protected:
  // The folder is filled and the POSIX file API made current before the base SetUp runs, so the
  // base fixture already starts over the real files.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zqr_title_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "Data" / "Groups");
    Write("Data/ReadMe.TXT", PatternBytes(5000, 3));
    ArchiveBuilder b;
    // One stored and one gzip entry, so both ways of reading a member are covered. The three
    // contents differ in length (5000, 3000 and 70000 bytes), so data delivered to the wrong
    // request fails its comparison.
    b.AddStored("Records.bin", PatternBytes(3000, 4)).AddGzip("images.arc", PatternBytes(70000, 5)).Gap(777);
    Write("Data/Groups/Title.FARC", b.Build());
    posix_.MapDevice("game", root_.string());
    rex::files::SetCurrentFileApi(&posix_);
    FileLayerTest::SetUp();
  }
  // The reverse of SetUp: the base fixture ends while the folder and posix_ still exist. The
  // current API then goes back to api_, since posix_ dies with this object and must not stay
  // installed.
  void TearDown() override {
    FileLayerTest::TearDown();
    rex::files::SetCurrentFileApi(&api_);
    fs::remove_all(root_);
  }
  // Creates no folders, so the parent must exist already. The temporary stream closes at the end
  // of the statement, which puts the bytes on disc before the next step.
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    std::ofstream(root_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Without data the result is an empty vector, so a failed load shows up as a failed comparison
  // and not as a null read.
  static std::vector<uint8_t> Data(const FileRequest& r) {
    const uint8_t* p = GetFileData(&r);
    return p ? std::vector<uint8_t>(p, p + GetFileSize(&r)) : std::vector<uint8_t>{};
  }

  fs::path root_;
  rex::files::PosixFileApi posix_;
};

TEST_F(TitleFolderTest, LowerCaseRequestsFindMixedCaseFiles) {
  FileRequest plain, whole, streamed, stored;
  for (FileRequest* r : {&plain, &whole, &streamed, &stored}) InitFileRequest(r);
  ASSERT_TRUE(OpenFileByName(&plain, "data/readme.txt", 6));
  LoadFileNow(&plain);
  EXPECT_EQ(Data(plain), PatternBytes(5000, 3));

  ASSERT_TRUE(OpenFile(&whole, "data/groups/title.farc", "images.arc", 7, 1));
  LoadFileNow(&whole);
  EXPECT_EQ(Data(whole), PatternBytes(70000, 5));
  CloseFile(&whole, 1);
  ReleaseCachedArchive();
  PumpFiles();

  // Streamed from disc: reads complete on the worker thread while the pump polls.
  ASSERT_TRUE(OpenFile(&streamed, "data/groups/title.farc", "images.arc", 6, 0));
  // Both requests are open on the same archive before either is loaded, and the one opened last is
  // loaded first: each must still end up with its own member's bytes.
  ASSERT_TRUE(OpenFile(&stored, "data/groups/title.farc", "Records.bin", 6, 0));
  LoadFileNow(&stored);
  LoadFileNow(&streamed);
  EXPECT_FALSE(HasFileFailed(&streamed));
  EXPECT_EQ(Data(streamed), PatternBytes(70000, 5));
  EXPECT_EQ(Data(stored), PatternBytes(3000, 4));
  for (FileRequest* r : {&plain, &whole, &streamed, &stored}) DestroyFileRequest(r);
}

// What stands in a file's place when it is not a file is named in the file layer's line, not
// taken for a missing file; the FIFO's open does not wait for a writer.
class NotAFileTest : public TitleFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(NotAFileTest, TheOpenFailureNamesWhatIsThere) {
  const fs::path place = root_ / "Data" / "Bank0";
  const char* expected = nullptr;
  switch (GetParam()) {
    case 0:
      fs::create_directories(place);
      expected = "is a folder, not a file";
      break;
    case 1:
      ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
      expected = "is a FIFO, not a regular file";
      break;
    default:
      // The expected text describes the link's target, not the link: the file layer has to follow
      // it to find the device.
      fs::create_symlink("/dev/zero", place);
      expected = "is a device, not a regular file";
      break;
  }
  FileRequest r;
  InitFileRequest(&r);
  // The open is accepted even though no regular file is there; the failure shows only once the
  // request has been pumped.
  ASSERT_TRUE(OpenFileByName(&r, "data/bank0", 6));
  PumpUntilDone(&r);
  EXPECT_TRUE(HasFileFailed(&r));
  const std::string line = std::string("cannot open \"game:\\data/bank0\": ") + expected;
  const std::vector<std::string> lines = capture_.sink().Messages("fs");
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  DestroyFileRequest(&r);
}

INSTANTIATE_TEST_SUITE_P(FolderFifoDevice, NotAFileTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace title::files
