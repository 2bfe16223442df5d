#include "rex/base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rex {
namespace {

namespace fs = std::filesystem;

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zqr_file_read_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, size_t n) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
    return path;
  }
  fs::path dir_;
};

// What is read and what is refused, each before a byte too many is read: a FIFO with no writer
// and a device that never ends are refused at once.
TEST_F(ReadRegularFileTest, ReadsRegularFilesUpToTheLimitAndRefusesTheRest) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    size_t limit;
    ErrorKind want;  // kNone: read
    size_t size;
  } cases[] = {
      {Write("empty", 0), 10, ErrorKind::kNone, 0},
      {Write("full", 100000), 100000, ErrorKind::kNone, 100000},
      {Write("over", 100001), 100000, ErrorKind::kInvalidArgument, 0},
      {(dir_ / "none").string(), 10, ErrorKind::kNotFound, 0},
      {(dir_ / "none" / "deeper").string(), 10, ErrorKind::kNotFound, 0},
      {dir_.string(), 10, ErrorKind::kUnsupported, 0},
      {fifo, 10, ErrorKind::kUnsupported, 0},
      {"/dev/zero", 10, ErrorKind::kUnsupported, 0},
  };
  for (const Case& c : cases) {
    auto read = ReadRegularFile(c.path, c.limit);
    if (c.want == ErrorKind::kNone) {
      ASSERT_TRUE(read) << c.path << ": " << read.error().message;
      EXPECT_EQ(read->size(), c.size) << c.path;
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error().kind, c.want) << c.path << ": " << read.error().message;
    }
  }
  EXPECT_EQ(ReadRegularFile(dir_.string(), 10).error().message, "is a folder, not a file");
  EXPECT_EQ(ReadRegularFile(Write("big", 11), 10).error().message, "holds more than 10 bytes");
}

// A file that cannot be opened says why (the system's reason), not that it is missing.
TEST_F(ReadRegularFileTest, AnUnreadableFileGivesTheSystemsReason) {
  const std::string path = Write("locked", 4);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this process reads files of mode 000";
  auto read = ReadRegularFile(path, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kIo);
  EXPECT_EQ(read.error().message, "Permission denied");
}

}  // namespace
}  // namespace rex
