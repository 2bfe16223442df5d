#include "title/files/device_path.h"

#include <gtest/gtest.h>

#include "testing/archive/file_layer_fixture.h"

namespace title::files {
namespace {

class DevicePathTest : public test::archive::FileLayerTest {};

TEST_F(DevicePathTest, OneDataRoot) {
  EXPECT_STREQ(GetFileRoot(0), kMainFileRoot);
  EXPECT_EQ(GetFileRoot(1), nullptr);
  EXPECT_EQ(GetFileRoot(-1), nullptr);
}

TEST_F(DevicePathTest, EmbeddedMembersFirstThenTheDataRoot) {
  std::string out = "unchanged";
  EXPECT_FALSE(BuildDevicePath(&out, nullptr));
  EXPECT_EQ(out, "unchanged");

  // Under the one root: no query, name kept with its slashes.
  ASSERT_TRUE(BuildDevicePath(&out, "data/x.bin"));
  EXPECT_EQ(out, "game:\\data/x.bin");
  // A name the embedded archive holds (by its file-name part) is used as it stands.
  ASSERT_TRUE(BuildDevicePath(&out, "some/dir/stored.bin"));
  EXPECT_EQ(out, "some/dir/stored.bin");
  EXPECT_TRUE(api_.finds.empty());
}

// The embedded archive is the storage layer's: while it has installed no services (or they are
// taken away) the file layer finds no embedded name and sends every name to the data root;
// they are installed again when it constructs its objects.
TEST_F(DevicePathTest, WithoutTheStorageLayersServicesNoNameIsEmbedded) {
  SetLiveFileServices(nullptr);
  std::string out;
  ASSERT_TRUE(BuildDevicePath(&out, "some/dir/stored.bin"));
  EXPECT_EQ(out, "game:\\some/dir/stored.bin");
  // An installed table with empty entries answers the same.
  const LiveFileServices empty{};
  SetLiveFileServices(&empty);
  ASSERT_TRUE(BuildDevicePath(&out, "stored.bin"));
  EXPECT_EQ(out, "game:\\stored.bin");
  live::DestroyStorageObjects();
  live::InstallLiveUpperCalls();
  live::ConstructStorageObjects();
  live::LoadEmbeddedArchive();
  ASSERT_TRUE(BuildDevicePath(&out, "stored.bin"));
  EXPECT_EQ(out, "stored.bin");
}

TEST_F(DevicePathTest, RefusesNamesThatLeaveTheTitleFolder) {
  for (const char* bad : {"../secret", "data/../../x", "data\\..\\x", "/etc/passwd", "\\x",
                          "game:\\x", "c:/x", ".."}) {
    std::string out = "unchanged";
    EXPECT_FALSE(BuildDevicePath(&out, bad)) << bad;
    EXPECT_EQ(out, "unchanged");
  }
  for (const char* good : {"data/x.bin", "a..b/c", "...", "data/.hidden"}) {
    EXPECT_TRUE(IsContainedFileName(good)) << good;
  }
}

// The program's own data files live on their own device; only names under "zqr/" reach it, and
// they never reach the title folder, whatever the roots and the overlay hold.
TEST_F(DevicePathTest, ProgramDataNamesGoOnlyToTheirDevice) {
  api_.AddFile("game:\\zqr\\shaders.farc", {1});
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  for (Case c : {Case{"zqr/shaders.farc", "zqr:\\shaders.farc"}, Case{"zqr\\shaders.farc", "zqr:\\shaders.farc"},
                 Case{"zqr/sub/a.bin", "zqr:\\sub/a.bin"}, Case{"data/shaders.farc", "game:\\data/shaders.farc"},
                 Case{"zqrx/a.bin", "game:\\zqrx/a.bin"}, Case{"ZQR/a.bin", "game:\\ZQR/a.bin"},
                 Case{"zqr", "game:\\zqr"}, Case{"zqr/../x", nullptr}, Case{"zqr/a/../../x", nullptr},
                 Case{"zqr/", nullptr}, Case{"zqr//etc/passwd", nullptr}, Case{"zqr/c:/x", nullptr},
                 Case{"zqr:\\shaders.farc", nullptr}, Case{"/zqr/shaders.farc", nullptr},
                 Case{"game:\\zqr\\shaders.farc", nullptr}}) {
    SCOPED_TRACE(c.name);
    std::string out = "unchanged";
    EXPECT_EQ(BuildDevicePath(&out, c.name), c.path != nullptr);
    EXPECT_EQ(out, c.path ? c.path : "unchanged");
  }
}

TEST_F(DevicePathTest, QueriesTheFileByItsPlatformPath) {
  AddFile("data/q.bin", std::vector<uint8_t>(77));
  FileInfo info;
  EXPECT_EQ(QueryFileByPath("game:\\data/q.bin", &info), 1);
  EXPECT_EQ(info.size, 77u);
  EXPECT_EQ(api_.finds.back(), "game:\\data\\q.bin");
  EXPECT_EQ(QueryFileByPath("game:\\nope", nullptr), 0);
  EXPECT_EQ(ToPlatformPath("a/b\\c/d"), "a\\b\\c\\d");
}

}  // namespace
}  // namespace title::files
