/*
 * Checks the device-path file calls against two implementations. The TitleFolder fixture runs
 * PosixFileApi over a real scratch folder, so its tests pass through path resolution, the worker
 * thread and the host file system. The ScriptedFileApi tests queue an outcome for each transfer
 * and then check that issuing, polling and closing report it in that order. Both sides follow the
 * same convention: an overlapped call returns false with kErrorIoPending, and GetAsyncFileResult
 * is then polled until it stops answering kErrorIoIncomplete.
 */
#include "rex/files/file_api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rex/files/posix_file_api.h"
#include "testing/files/scripted_file_api.h"

namespace rex::files {
namespace {

namespace fs = std::filesystem;

class TitleFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run side by side, in one process
    // or several, out of each other's folder.
    root_ = fs::temp_directory_path() / ("rex_files_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "Data" / "Sub");
    // The file is 5000 + 3 = 5003 bytes long with "END" at offsets 5000 to 5002; the size,
    // end-of-file and seek checks below depend on these numbers.
    Write("Data/Sub/File.BIN", std::string(5000, 'x') + "END");
    Write("default.xex", "image");
    // Mapped in capitals while the tests ask for "game:", which works because MapDevice lowers the
    // device name before storing it.
    api_.MapDevice("GAME", root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // Polls a pending read to its end, as the title does frame by frame (bounded).
  bool Poll(Handle h, Overlapped* ov, uint32_t* bytes) {
    // With 5000 tries and a sleep of 1 ms after each, a stuck read gives up after at least five
    // seconds. An error other than kErrorIoIncomplete ends the loop at once, and the caller can
    // still read its code.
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

TEST(SplitDevicePath, RefusesPathsThatLeaveTheDevice) {
  std::string dev;
  std::vector<std::string> parts;
  // Both kinds of separator split components, and the device comes back in lower case without its
  // colon.
  ASSERT_TRUE(SplitDevicePath("Game:\\a\\b/c.bin", &dev, &parts));
  EXPECT_EQ(dev, "game");
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.bin"}));
  // In order: no device, an empty device name, a parent step at the start and further in, an empty
  // component in the middle and at the end, a "." component, and a second colon inside a
  // component.
  for (const char* bad : {"a\\b", ":\\a", "game:\\..\\x", "game:\\a\\..\\..\\x", "game:\\a\\\\b",
                          "game:\\a\\", "game:\\.\\a", "game:\\c:\\x"}) {
    EXPECT_FALSE(SplitDevicePath(bad, &dev, &parts)) << bad;
  }
}

TEST_F(TitleFolder, ResolvesEachComponentIgnoringCase) {
  // The result carries the spelling found on disk, not the one asked for, since each component
  // that has no exact match is looked up in its folder's listing.
  EXPECT_EQ(api_.ResolveHostPath("game:\\data\\sub\\file.bin"),
            (root_ / "Data" / "Sub" / "File.BIN").string());
  EXPECT_EQ(api_.ResolveHostPath("game:\\DEFAULT.XEX"), (root_ / "default.xex").string());
  EXPECT_EQ(api_.ResolveHostPath("game:\\data\\missing.bin"), "");
  EXPECT_EQ(api_.ResolveHostPath("update:\\default.xex"), "");  // unmapped device
  // The ".." is refused while the path is split, before the host file system is consulted.
  EXPECT_EQ(api_.ResolveHostPath("game:\\..\\etc"), "");

  FindData found;
  Handle find = api_.FindFirstFileEntry("game:\\data\\SUB\\file.bin", &found);
  ASSERT_NE(find, kInvalidHandle);
  EXPECT_EQ(found.size_low, 5003u);
  // The name is cut from the resolved host path, so it too has the spelling on disk.
  EXPECT_EQ(found.name, "File.BIN");
  EXPECT_TRUE(api_.CloseObjectHandle(find));
  EXPECT_EQ(api_.FindFirstFileEntry("game:\\nothing", nullptr), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorFileNotFound);
}

TEST_F(TitleFolder, OverlappedReadsCompleteInTheBackground) {
  // PosixFileApi ignores the share mode and the flags given here; a read becomes overlapped by
  // being passed an Overlapped.
  Handle h = api_.OpenFileHandle("game:\\data\\sub\\file.bin", kGenericRead, kFileShareRead,
                                 kOpenExisting, kFileFlagOverlapped | kFileFlagNoBuffering);
  ASSERT_NE(h, kInvalidHandle);
  FileInformation info;
  ASSERT_TRUE(api_.QueryFileInformation(h, &info));
  EXPECT_EQ(info.size_low, 5003u);

  // A read of whole sectors across the end of the file completes with the bytes there are.
  std::vector<uint8_t> buf(6144, 0);
  Overlapped ov;
  // Asking for 2048 bytes from 4096 would reach 6144, but the file ends at 5003, so 5003 - 4096 =
  // 907 bytes arrive. "END" starts at 5000 - 4096 = 904 in the buffer.
  ov.offset = 4096;
  uint32_t bytes = 0;
  EXPECT_FALSE(api_.ReadFileData(h, buf.data(), 2048, &bytes, &ov));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoPending);
  ASSERT_TRUE(Poll(h, &ov, &bytes));
  EXPECT_EQ(bytes, 907u);
  EXPECT_EQ(std::string(buf.begin() + 904, buf.begin() + 907), "END");

  // At or past the end: code 38 at once.
  ov = Overlapped{};
  // 6144 lies beyond 5003, so ReadFileData answers by itself and queues nothing; there is no
  // result to poll for.
  ov.offset = 6144;
  EXPECT_FALSE(api_.ReadFileData(h, buf.data(), 2048, &bytes, &ov));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorHandleEof);

  uint64_t pos = 0;
  // Method 2 counts from the end of the file: 5003 - 3 = 5000. Methods above 2 are refused.
  EXPECT_TRUE(api_.SetFilePosition(h, -3, &pos, 2));
  EXPECT_EQ(pos, 5000u);
  EXPECT_FALSE(api_.SetFilePosition(h, 0, &pos, 3));

  // Closing with a read in flight ends it; the handle is gone afterwards.
  ov = Overlapped{};
  // The worker may or may not have started this read when the close comes. The close has to cope
  // with both cases, so the outcome of the read is not checked.
  api_.ReadFileData(h, buf.data(), 4096, &bytes, &ov);
  EXPECT_TRUE(api_.CloseObjectHandle(h));
  // The close erased the read's record along with the handle, so the poll finds nothing to report.
  EXPECT_FALSE(api_.GetAsyncFileResult(h, &ov, &bytes, false));
  EXPECT_FALSE(api_.QueryFileInformation(h, &info));
}

// A folder, a FIFO with no writer, a link to a device or a socket where a file to be read
// is asked for: each open is refused with the code that names what is there, for reading and
// for writing an existing file, and none waits; a name with nothing behind it stays not found.
TEST_F(TitleFolder, OpensOnlyRegularFilesAndNamesWhatStandsInTheirPlace) {
  fs::create_directories(root_ / "Data" / "Folder.bin");
  ASSERT_EQ(::mkfifo((root_ / "Data" / "Pipe.bin").c_str(), 0600), 0);
  // The kind is taken from the link's target, so this name counts as a device.
  fs::create_symlink("/dev/null", root_ / "Data" / "Null.bin");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (root_ / "Data" / "Sock.bin").string();
  // sun_path is an array of fixed size; the strict comparison leaves room for the terminating NUL
  // copied below.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding alone creates the socket's name in the folder; nobody needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* path;
    uint32_t code;
  } cases[] = {
      {"game:\\data\\folder.bin", kErrorIsFolder},
      {"game:\\data\\pipe.bin", kErrorIsFifo},
      {"game:\\data\\null.bin", kErrorIsDevice},
      {"game:\\data\\sock.bin", kErrorIsSocket},
      {"game:\\data\\missing.bin", kErrorFileNotFound},
  };
  // Every call runs on a thread of its own, so a call that waits on the FIFO fails the test
  // (the FIFO is then opened for writing, which lets it go) instead of hanging it.
  auto within_limit = [&](auto call) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      call();
      done = true;
    });
    // 1000 rounds of 10 ms allow a call about ten seconds before it counts as waiting.
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool in_time = done;
    if (!in_time) {
      // O_NONBLOCK makes this open fail at once if no reader is there, so the rescue cannot hang
      // in its turn. The descriptor is closed only after the join, so the writer is there until
      // the stuck open has returned.
      const int writer = ::open((root_ / "Data" / "Pipe.bin").c_str(), O_WRONLY | O_NONBLOCK);
      t.join();
      if (writer >= 0) ::close(writer);
    } else {
      t.join();
    }
    return in_time;
  };
  for (const auto& c : cases) {
    // Read access and read-write access take separate routes through OpenFileHandle, so each kind
    // of entry is tried with both.
    for (const uint32_t access : {kGenericRead, kGenericRead | kGenericWrite}) {
      Handle h = 0;
      uint32_t code = 0;
      EXPECT_TRUE(within_limit([&] {
        h = api_.OpenFileHandle(c.path, access, 0, kOpenExisting, kFileAttributeNormal);
        // The code is fetched on the thread that made the call, so the check holds even if the
        // last error is kept per thread.
        code = FileApi::GetLastErrorCode();
      })) << c.path << " waited";
      EXPECT_EQ(h, kInvalidHandle) << c.path;
      EXPECT_EQ(code, c.code) << c.path << " access " << access;
    }
  }
  // Finding an entry opens nothing: the FIFO is found as the name of something.
  Handle find = kInvalidHandle;
  EXPECT_TRUE(within_limit([&] { find = api_.FindFirstFileEntry("game:\\data\\pipe.bin", nullptr); }));
  EXPECT_NE(find, kInvalidHandle);
  api_.CloseObjectHandle(find);
  ::close(sock);
}

TEST(DescribeOpenError, SaysWhatStoodInTheFilesPlace) {
  EXPECT_EQ(DescribeOpenError(kErrorFileNotFound), "there is no such file");
  EXPECT_EQ(DescribeOpenError(kErrorPathNotFound), "there is no such file");
  EXPECT_EQ(DescribeOpenError(kErrorAccessDenied), "access is denied");
  EXPECT_EQ(DescribeOpenError(kErrorIsFolder), "is a folder, not a file");
  EXPECT_EQ(DescribeOpenError(kErrorIsFifo), "is a FIFO, not a regular file");
  EXPECT_EQ(DescribeOpenError(kErrorIsDevice), "is a device, not a regular file");
  EXPECT_EQ(DescribeOpenError(kErrorIsSocket), "is a socket, not a regular file");
  // A code without a text of its own is printed as its decimal number.
  EXPECT_EQ(DescribeOpenError(kErrorReadFault), "error 30");
}

TEST_F(TitleFolder, SettingsPointTheGameDeviceAtTheTitleFolder) {
  // A fresh object is used because the fixture's api_ already has the device mapped, which would
  // hide a missing mapping.
  PosixFileApi api;
  SettingsRegistry settings;
  ASSERT_TRUE(settings.SetText(SettingLayer::kCommandLine, "title.game_root", root_.string()));
  api.ConfigureFromSettings(settings);
  EXPECT_EQ(api.ResolveHostPath("game:\\Default.xex"), (root_ / "default.xex").string());
  EXPECT_EQ(api.StartAsyncReadService(nullptr), 0u);
  // A second start without a stop in between is refused with a non-zero code.
  EXPECT_NE(api.StartAsyncReadService(nullptr), 0u);
  api.StopAsyncReadService();
}

TEST(ScriptedFileApi, FollowsItsScript) {
  ScriptedFileApi api;
  api.AddFile("game:\\a.bin", std::vector<uint8_t>(3000, 7));
  Handle h = api.OpenFileHandle("GAME:\\A.BIN", kGenericRead, 1, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> buf(4096);
  Overlapped ov;
  uint32_t n = 0;
  // The scripts are used up in the order queued, one per read: two pending polls before
  // completion, then an end of file that still delivers 100 bytes, then a failure with code 1117.
  api.QueueRead({ScriptedFileApi::Outcome::kComplete, 2});
  api.QueueRead({ScriptedFileApi::Outcome::kEndOfFile, 0, 100});
  api.QueueRead({ScriptedFileApi::Outcome::kError, 0, 0, 1117});
  EXPECT_FALSE(api.ReadFileData(h, buf.data(), 4096, &n, &ov));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoPending);
  EXPECT_FALSE(api.GetAsyncFileResult(h, &ov, &n, false));
  EXPECT_FALSE(api.GetAsyncFileResult(h, &ov, &n, false));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoIncomplete);
  EXPECT_TRUE(api.GetAsyncFileResult(h, &ov, &n, false));
  // 4096 bytes were asked for but the file holds 3000, so the count is the smaller number.
  EXPECT_EQ(n, 3000u);

  api.ReadFileData(h, buf.data(), 4096, &n, &ov);
  EXPECT_FALSE(api.GetAsyncFileResult(h, &ov, &n, false));
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorHandleEof);
  EXPECT_EQ(n, 100u);

  api.ReadFileData(h, buf.data(), 4096, &n, &ov);
  EXPECT_FALSE(api.GetAsyncFileResult(h, &ov, &n, false));
  EXPECT_EQ(FileApi::GetLastErrorCode(), 1117u);
  ASSERT_EQ(api.reads().size(), 3u);
  // The log keeps the length asked for, not the 3000 bytes delivered.
  EXPECT_EQ(api.reads()[0].length, 4096u);
}

TEST(ScriptedFileApi, WritesFollowTheirScriptAndReplaceOnlyWhole) {
  using W = ScriptedFileApi::WriteOutcome;
  struct Case {
    ScriptedFileApi::WriteScript script;
    bool at_once;         // WriteFileData itself answers
    bool ok;
    uint32_t error;       // when not ok
    uint32_t bytes;
  };
  // Each row gives a script and what the caller must see. In the third, for example, a write of 6
  // bytes stops after 4 with kErrorDiskFull, so the count is 4 and the old contents must survive.
  const Case cases[] = {
      {{W::kComplete, 2}, false, true, 0, 6},
      {{W::kAtOnce}, true, true, 0, 6},
      {{W::kShort, 0, 4}, false, false, kErrorDiskFull, 4},
      {{W::kError, 1, 0, 1392}, false, false, 1392, 0},
      {{W::kIssueError, 0, 0, 1117}, true, false, 1117, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.script.outcome));
    ScriptedFileApi api;
    api.AddFile("root:\\save.bin", {'o', 'l', 'd'});
    Handle h = api.OpenFileHandle("ROOT:\\save.bin", kGenericWrite, 0, kCreateAlways, kFileFlagOverlapped);
    ASSERT_NE(h, kInvalidHandle);
    api.QueueWrite(c.script);
    Overlapped ov;
    // 99 matches no expected count, so a call that forgets to store one is noticed.
    uint32_t n = 99;
    bool ok = api.WriteFileData(h, "abcdef", 6, &n, &ov);
    if (!c.at_once) {
      ASSERT_FALSE(ok);
      EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoPending);
      // Exactly as many polls as the script asks for must answer incomplete; the next one gives
      // the final result.
      for (uint32_t i = 0; i < c.script.pending_polls; ++i) {
        EXPECT_FALSE(api.GetAsyncFileResult(h, &ov, &n, false));
        EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorIoIncomplete);
      }
      ok = api.GetAsyncFileResult(h, &ov, &n, false);
    }
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(FileApi::GetLastErrorCode(), c.error);
    }
    // A write that fails at issue has no transfer to count, so its count is left unchecked.
    if (c.script.outcome != W::kIssueError) {
      EXPECT_EQ(n, c.bytes);
    }
    // Until the close the old bytes stand; then only a whole write replaces them.
    EXPECT_EQ(*api.FileBytes("root:\\save.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(api.CloseObjectHandle(h));
    const std::vector<uint8_t> expected =
        c.ok ? std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'} : std::vector<uint8_t>{'o', 'l', 'd'};
    EXPECT_EQ(*api.FileBytes("root:\\save.bin"), expected);
    // Each case has its own api object, so the counters start afresh and one close moves exactly
    // one of them.
    EXPECT_EQ(api.replacements, c.ok ? 1 : 0);
    EXPECT_EQ(api.dropped_replacements, c.ok ? 0 : 1);
  }

  // A new file exists from its open; a second create-new is refused; the size follows the writes.
  ScriptedFileApi api;
  Handle h = api.OpenFileHandle("root:\\new.bin", kGenericWrite, 0, kCreateNew, 0);
  ASSERT_NE(h, kInvalidHandle);
  uint32_t n = 0;
  EXPECT_TRUE(api.WriteFileData(h, "xyz", 3, &n, nullptr));
  uint64_t size = 0;
  EXPECT_TRUE(api.GetFileSize64(h, &size));
  EXPECT_EQ(size, 3u);
  // The first handle is still open here, so the name is taken from the moment of creation, not
  // from the close.
  EXPECT_EQ(api.OpenFileHandle("root:\\new.bin", kGenericWrite, 0, kCreateNew, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorFileExists);
  // Creating needs write access; read access alone with kCreateAlways is an invalid parameter.
  EXPECT_EQ(api.OpenFileHandle("root:\\x.bin", kGenericRead, 0, kCreateAlways, 0), kInvalidHandle);
  EXPECT_EQ(FileApi::GetLastErrorCode(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace rex::files
