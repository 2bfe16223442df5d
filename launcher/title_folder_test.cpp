#include "launcher/title_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/launcher/temp_tree.h"

namespace launcher {
namespace {

using test::launcher::ReadFile;
using test::launcher::TempDir;
using test::launcher::WriteFile;

// A title-like tree with the awkward entries a walk must cope with: a link to a file, a
// link to a folder outside, a FIFO, an empty file and a name that is not UTF-8.
void MakeAwkwardTree(const fs::path& root, const fs::path& outside) {
  WriteFile(root / "default.xex", "XEX2data");     // 8
  WriteFile(root / "sub" / "a.bin", "12345");      // 5
  WriteFile(root / "sub" / "deep" / "b.bin", "");  // 0
  WriteFile(root / "name\xff\xfe.dat", "xyz");     // 3
  fs::create_directories(root / "empty");
  WriteFile(outside / "secret.bin", "do not count me");
  fs::create_symlink(outside, root / "link_dir");
  fs::create_symlink(outside / "secret.bin", root / "link_file");
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
}

class FaultScope {
 public:
  explicit FaultScope(FaultHook hook) { SetFaultHookForTesting(std::move(hook)); }
  ~FaultScope() { SetFaultHookForTesting(nullptr); }
};

TEST(LauncherTitleFolder, ResolvesTheFolderThatHoldsTheImage) {
  TempDir t;
  WriteFile(t / "direct/default.xex", "x");
  WriteFile(t / "nested/_unpacked/default.xex", "x");
  WriteFile(t / "both/default.xex", "x");
  WriteFile(t / "both/_unpacked/default.xex", "x");
  fs::create_directories(t / "dir_image/default.xex");
  WriteFile(t / "a_file", "x");
  EXPECT_EQ(ResolveGameDataDir(t / "direct"), t / "direct");
  EXPECT_EQ(ResolveGameDataDir(t / "nested"), t / "nested" / "_unpacked");
  EXPECT_EQ(ResolveGameDataDir(t / "both"), t / "both");
  EXPECT_EQ(ResolveGameDataDir(t / "dir_image"), std::nullopt);
  EXPECT_EQ(ResolveGameDataDir(t / "a_file"), std::nullopt);
  EXPECT_EQ(ResolveGameDataDir(t / "missing"), std::nullopt);
}

TEST(LauncherTitleFolder, InspectReportsTheFourKinds) {
  TempDir t;
  MakeAwkwardTree(t / "game", t / "outside");
  ValidationResult ok = InspectGameDataDir((t / "game").string());
  EXPECT_TRUE(ok.valid);
  EXPECT_EQ(ok.resolvedPath, (t / "game").string());
  EXPECT_EQ(ok.fileCount, 4u);
  EXPECT_EQ(ok.totalBytes, 16u);
  EXPECT_EQ(ok.message, "Valid Quorvane VEXO folder (4 files).");
  WriteFile(t / "lone/default.xex", "x");
  EXPECT_EQ(InspectGameDataDir((t / "lone").string()).message, "Valid Quorvane VEXO folder (1 file).");
  for (auto [n, text] : {std::pair<uint64_t, const char*>{0, "0 files"}, {1, "1 file"}, {2, "2 files"}, {11, "11 files"}}) {
    EXPECT_EQ(FileCountText(n), text);
  }

  ValidationResult missing = InspectGameDataDir((t / "nope").string());
  EXPECT_FALSE(missing.valid);
  EXPECT_EQ(missing.resolvedPath, (t / "nope").string());
  EXPECT_EQ(missing.message, kNotFoundMessage);

  // A NUL byte must not cut the path short and validate the folder before it.
  std::string with_nul = (t / "game").string() + std::string("\0/x", 3);
  EXPECT_FALSE(InspectGameDataDir(with_nul).valid);
}

TEST(LauncherTitleFolder, TrimsUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  /a b  ", "/a b"},
      {"\t\n\r\v\f/a\x0b", "/a"},
      {"\xc2\xa0/a\xe3\x80\x80", "/a"},          // no-break space, ideographic space
      {"\xe2\x80\xa8/a\xe2\x80\x89", "/a"},      // line separator, thin space
      {"\xe2\x80\x8b/a", "\xe2\x80\x8b/a"},      // zero-width space is not white space
      {"   ", ""},
      {"/\xff ", "/\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimUnicodeWhiteSpace(in), out) << in;
}

TEST(LauncherTitleFolder, MeasureCountsOnlyRegularFilesAndNeverFollowsLinks) {
  TempDir t;
  MakeAwkwardTree(t / "game", t / "outside");
  FolderStats s = MeasureFolder(t / "game");
  EXPECT_EQ(s.files, 4u);
  EXPECT_EQ(s.bytes, 16u);
  // The starting folder is listed even when it is a link.
  fs::create_symlink(t / "game", t / "game_link");
  EXPECT_EQ(MeasureFolder(t / "game_link").files, 4u);
  EXPECT_EQ(MeasureFolder(t / "missing").files, 0u);
  uint64_t sum = ~0ull - 1;
  AddSaturating(sum, 5);
  EXPECT_EQ(sum, ~0ull);
}

TEST(LauncherTitleFolder, CopySkipsLinksAndSpecialFiles) {
  TempDir t;
  MakeAwkwardTree(t / "game", t / "outside");
  auto r = CopyFolderTree(t / "game", t / "copy");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files, 4u);
  EXPECT_EQ(r->bytes, 16u);
  EXPECT_EQ(ReadFile(t / "copy/sub/a.bin"), "12345");
  EXPECT_EQ(ReadFile(t / "copy/name\xff\xfe.dat"), "xyz");
  EXPECT_TRUE(fs::is_directory(t / "copy/empty"));
  EXPECT_TRUE(fs::exists(t / "copy/sub/deep/b.bin"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "copy/link_dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "copy/link_file")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "copy/pipe")));
}

TEST(LauncherTitleFolder, CopyFailureTexts) {
  TempDir t;
  WriteFile(t / "src/a/one", "1");
  {
    FaultScope f([](FaultPoint p, const fs::path&) { return p == FaultPoint::kCopyFile ? EIO : 0; });
    auto r = CopyFolderTree(t / "src", t / "dst");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to copy " + (t / "src/a/one").string() + " -> " +
                             (t / "dst/a/one").string() + ": Input/output error (os error 5)");
  }
  {
    fs::path sub = t / "src/a";
    FaultScope f([sub](FaultPoint p, const fs::path& path) {
      return p == FaultPoint::kListFolder && path == sub ? EACCES : 0;
    });
    auto r = CopyFolderTree(t / "src", t / "dst2");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to read source " + sub.string() +
                             ": Permission denied (os error 13)");
  }
  WriteFile(t / "blocker", "");
  auto r = CopyFolderTree(t / "src", t / "blocker/dst");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to create destination " + (t / "blocker/dst").string() + ": ", 0),
            0u)
      << r.error();
}

class LauncherImport : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(t / "v1/default.xex", "one");
    WriteFile(t / "v2/default.xex", "two!");
    WriteFile(t / "v2/data/a", "aaaa");
    WriteFile(t / "v2/data/b", "bb");
    fs::create_directories(storage);
  }
  TempDir t;
  fs::path storage = t / "store";
  fs::path target = storage / kUnpackedName;
  fs::path staging = storage / kStagingName;
};

TEST_F(LauncherImport, ReplacesThePreviousCopy) {
  ASSERT_TRUE(ReplaceStoredGameData(t / "v1", target, storage).ok());
  auto r = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files, 3u);
  EXPECT_EQ(r->bytes, 10u);
  EXPECT_EQ(ReadFile(target / "default.xex"), "two!");
  EXPECT_FALSE(PathExists(staging));
  EXPECT_FALSE(PathExists(storage / kPreviousName));
  // Importing the stored copy itself copies nothing.
  auto same = ReplaceStoredGameData(storage / "." / kUnpackedName / "", target, storage);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->files, 3u);
  EXPECT_EQ(ReadFile(target / "default.xex"), "two!");
}

// The values file travels with the copy: inside the image's folder (any case) as one of its
// files, and from beside an _unpacked folder into the copy of that folder.
TEST_F(LauncherImport, KeepsTheTitleValuesFile) {
  WriteFile(t / "v2/ZQR_Title.json", "{}");
  ASSERT_TRUE(ReplaceStoredGameData(t / "v2", target, storage).ok());
  EXPECT_EQ(ReadFile(target / "ZQR_Title.json"), "{}");

  WriteFile(t / "sel" / kUnpackedName / "default.xex", "x");
  WriteFile(t / "sel/zqr_title.json", "{\"format\": 1}");
  auto r = ReplaceStoredGameData(t / "sel" / kUnpackedName, target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files, 2u);
  EXPECT_EQ(ReadFile(target / "zqr_title.json"), "{\"format\": 1}");
  EXPECT_EQ(ReadFile(target / "default.xex"), "x");

  // One inside the _unpacked folder is the one kept.
  WriteFile(t / "sel" / kUnpackedName / "zqr_title.json", "inner");
  ASSERT_TRUE(ReplaceStoredGameData(t / "sel" / kUnpackedName, target, storage).ok());
  EXPECT_EQ(ReadFile(target / "zqr_title.json"), "inner");
}

TEST_F(LauncherImport, HalfWayCopyFailureKeepsTheWorkingCopy) {
  ASSERT_TRUE(ReplaceStoredGameData(t / "v1", target, storage).ok());
  {
    int copies = 0;
    FaultScope f([&copies](FaultPoint p, const fs::path&) {
      return p == FaultPoint::kCopyFile && ++copies == 2 ? ENOSPC : 0;
    });
    auto r = ReplaceStoredGameData(t / "v2", target, storage);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("No space left on device (os error 28)"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(target / "default.xex"), "one");
  EXPECT_TRUE(PathExists(staging));
  EXPECT_EQ(MeasureFolder(staging).files, 1u);
  // The next import starts from a clean staging folder.
  auto r = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(MeasureFolder(target).files, 3u);
}

TEST_F(LauncherImport, FailedFinalStepRestoresTheOldCopy) {
  ASSERT_TRUE(ReplaceStoredGameData(t / "v1", target, storage).ok());
  fs::path staging_path = staging;
  FaultScope f([staging_path](FaultPoint p, const fs::path& path) {
    return p == FaultPoint::kRename && path == staging_path ? EXDEV : 0;
  });
  auto r = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to finalize imported game data: Invalid cross-device link (os error 18)");
  EXPECT_EQ(ReadFile(target / "default.xex"), "one");
}

TEST_F(LauncherImport, RefusesSelectionsItWouldDestroy) {
  WriteFile(staging / "default.xex", "left over");
  auto from_staging = ReplaceStoredGameData(staging, target, storage);
  ASSERT_FALSE(from_staging.ok());
  EXPECT_NE(from_staging.error().find("unfinished import copy"), std::string::npos);
  EXPECT_EQ(ReadFile(staging / "default.xex"), "left over");
  auto containing = ReplaceStoredGameData(t.path(), target, storage);
  ASSERT_FALSE(containing.ok());
  EXPECT_NE(containing.error().find("contains the launcher's own storage"), std::string::npos);
  // A leftover staging folder that cannot be removed fails the import instead of
  // merging into it.
  FaultScope f([](FaultPoint p, const fs::path&) { return p == FaultPoint::kRemoveEntry ? EBUSY : 0; });
  auto blocked = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("Failed to remove the leftover import folder"), std::string::npos);
  EXPECT_FALSE(PathExists(target));
}

TEST(LauncherRemoveTree, NeverFollowsLinksOutOfTheTree) {
  TempDir t;
  WriteFile(t / "outside/keep.bin", "keep");
  WriteFile(t / "tree/x/y.bin", "y");
  fs::create_symlink(t / "outside", t / "tree/x/link");
  fs::create_symlink(t / "outside", t / "top_link");
  EXPECT_FALSE(RemoveTree(t / "tree"));
  EXPECT_FALSE(PathExists(t / "tree"));
  EXPECT_FALSE(RemoveTree(t / "top_link"));  // removed as a link
  EXPECT_FALSE(PathExists(t / "top_link"));
  EXPECT_EQ(ReadFile(t / "outside/keep.bin"), "keep");
  EXPECT_EQ(RemoveTree(t / "missing").value(), ENOENT);
}

TEST(LauncherRemoveStored, DeleteTexts) {
  TempDir t;
  EXPECT_TRUE(RemoveStoredGameData(t / "nothing").ok());
  WriteFile(t / "u/a", "a");
  FaultScope f([](FaultPoint p, const fs::path&) { return p == FaultPoint::kRemoveEntry ? EBUSY : 0; });
  auto r = RemoveStoredGameData(t / "u");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to delete " + (t / "u").string() +
                           ": Device or resource busy (os error 16)");
}

TEST(LauncherShaderCache, ClearsCountsAndRecreates) {
  TempDir t;
  fs::path a = t / "a", g = t / "g";
  WriteFile(a / "cache/one", "111");
  WriteFile(a / "shadercache/sub/two", "22");
  WriteFile(t / "outside/keep", "keep");
  fs::create_symlink(t / "outside", a / "cache/link");
  WriteFile(a / "vk_cache", "a file, not a folder");
  WriteFile(g / "vk_cache/three", "3");
  CacheClearResult r = ClearShaderCacheDirs(a, g);
  EXPECT_EQ(r.deletedFiles, 3u);
  EXPECT_EQ(r.freedBytes, 6u);
  EXPECT_TRUE(fs::is_empty(a / "cache"));
  EXPECT_TRUE(fs::is_empty(a / "shadercache"));
  EXPECT_TRUE(fs::is_empty(g / "vk_cache"));
  EXPECT_EQ(ReadFile(a / "vk_cache"), "a file, not a folder");
  EXPECT_EQ(ReadFile(t / "outside/keep"), "keep");
  EXPECT_FALSE(PathExists(g / "cache"));  // missing folders are not created

  WriteFile(a / "cache/again", "12");
  CacheClearResult same = ClearShaderCacheDirs(a, a);
  EXPECT_EQ(same.deletedFiles, 1u);
  EXPECT_EQ(same.freedBytes, 2u);

  WriteFile(a / "cache/busy", "12");
  FaultScope f([](FaultPoint p, const fs::path&) { return p == FaultPoint::kRemoveEntry ? EBUSY : 0; });
  EXPECT_EQ(ClearShaderCacheDirs(a, std::nullopt).deletedFiles, 0u);
}

}  // namespace
}  // namespace launcher
