// The file layer over a real title folder whose names mix cases, found through the
// lower-case names the title asks for.
#include <gtest/gtest.h>
#include <unistd.h>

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

class TitleFolderTest : public test::archive::FileLayerTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zqr_title_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "Data" / "Groups");
    Write("Data/ReadMe.TXT", PatternBytes(5000, 3));
    ArchiveBuilder b;
    b.AddStored("Records.bin", PatternBytes(3000, 4)).AddGzip("images.arc", PatternBytes(70000, 5)).Gap(777);
    Write("Data/Groups/Title.FARC", b.Build());
    posix_.MapDevice("game", root_.string());
    rex::files::SetCurrentFileApi(&posix_);
    FileLayerTest::SetUp();
  }
  void TearDown() override {
    FileLayerTest::TearDown();
    rex::files::SetCurrentFileApi(&api_);
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    std::ofstream(root_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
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
  ASSERT_TRUE(OpenFile(&stored, "data/groups/title.farc", "Records.bin", 6, 0));
  LoadFileNow(&stored);
  LoadFileNow(&streamed);
  EXPECT_FALSE(HasFileFailed(&streamed));
  EXPECT_EQ(Data(streamed), PatternBytes(70000, 5));
  EXPECT_EQ(Data(stored), PatternBytes(3000, 4));
  for (FileRequest* r : {&plain, &whole, &streamed, &stored}) DestroyFileRequest(r);
}

}  // namespace
}  // namespace title::files
