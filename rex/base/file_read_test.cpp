#include "rex/base/file_read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

// A socket bound at `path` (its name stays in the folder after the descriptor is closed).
bool BindSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// What is read and what is refused, each before a byte too many is read: a FIFO with no writer
// and a device that never ends are refused at once; whatever is not a regular file is named as
// what it is (a socket, which cannot be opened at all, too).
TEST_F(ReadRegularFileTest, ReadsRegularFilesUpToTheLimitAndRefusesTheRest) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket = (dir_ / "socket").string();
  ASSERT_TRUE(BindSocket(socket));
  struct Case {
    std::string path;
    size_t limit;
    ErrorKind want;  // kNone: read
    size_t size;
    const char* says = nullptr;  // the message, where it is checked
  } cases[] = {
      {Write("empty", 0), 10, ErrorKind::kNone, 0},
      {Write("full", 100000), 100000, ErrorKind::kNone, 100000},
      {Write("over", 100001), 100000, ErrorKind::kInvalidArgument, 0},
      {(dir_ / "none").string(), 10, ErrorKind::kNotFound, 0},
      {(dir_ / "none" / "deeper").string(), 10, ErrorKind::kNotFound, 0},
      {dir_.string(), 10, ErrorKind::kUnsupported, 0, "is a folder, not a file"},
      {fifo, 10, ErrorKind::kUnsupported, 0, "is a FIFO, not a regular file"},
      {"/dev/zero", 10, ErrorKind::kUnsupported, 0, "is a device, not a regular file"},
      {socket, 10, ErrorKind::kUnsupported, 0, "is a socket, not a regular file"},
      {Write("big", 11), 10, ErrorKind::kInvalidArgument, 0, "holds more than 10 bytes"},
  };
  for (const Case& c : cases) {
    auto read = ReadRegularFile(c.path, c.limit);
    if (c.want == ErrorKind::kNone) {
      ASSERT_TRUE(read) << c.path << ": " << read.error().message;
      EXPECT_EQ(read->size(), c.size) << c.path;
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error().kind, c.want) << c.path << ": " << read.error().message;
      if (c.says) {
        EXPECT_EQ(read.error().message, c.says) << c.path;
      }
    }
  }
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
