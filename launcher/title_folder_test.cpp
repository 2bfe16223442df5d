#include "launcher/title_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/launcher/fault_injection.h"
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

using test::launcher::FaultScope;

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

// What the copy cannot copy as it stands (a link, a FIFO) refuses the copy, naming the entry;
// a tree of files and folders alone is copied whole.
TEST(LauncherTitleFolder, CopyRefusesWhatItCannotCopy) {
  struct Case {
    const char* entry;
    const char* why;
  };
  for (const Case& c : {Case{"sub/link_file", " is a link; "}, Case{"link_dir", " is a link; "},
                        Case{"pipe", " is neither a file nor a folder; "}}) {
    SCOPED_TRACE(c.entry);
    TempDir t;
    WriteFile(t / "game/default.xex", "x");
    WriteFile(t / "game/sub/a.bin", "12345");
    WriteFile(t / "outside/secret.bin", "not mine");
    const fs::path entry = t / "game" / c.entry;
    if (std::string_view(c.entry) == "pipe") {
      ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
    } else if (std::string_view(c.entry) == "link_dir") {
      fs::create_symlink(t / "outside", entry);
    } else {
      fs::create_symlink(t / "outside/secret.bin", entry);
    }
    auto r = CopyFolderTree(t / "game", t / "copy");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(entry.string() + c.why, 0), 0u) << r.error();
  }
  TempDir t;
  WriteFile(t / "game/default.xex", "XEX2data");
  WriteFile(t / "game/sub/a.bin", "12345");
  WriteFile(t / "game/sub/deep/b.bin", "");
  WriteFile(t / "game/name\xff\xfe.dat", "xyz");
  fs::create_directories(t / "game/empty");
  auto r = CopyFolderTree(t / "game", t / "copy");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files, 4u);
  EXPECT_EQ(r->bytes, 16u);
  EXPECT_EQ(ReadFile(t / "copy/sub/a.bin"), "12345");
  EXPECT_EQ(ReadFile(t / "copy/name\xff\xfe.dat"), "xyz");
  EXPECT_TRUE(fs::is_directory(t / "copy/empty"));
  EXPECT_TRUE(fs::exists(t / "copy/sub/deep/b.bin"));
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
  // The names in the storage folder, sorted.
  std::vector<std::string> StorageEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(storage)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
  // The old copy stays, and nothing of the half-made one is left to fill the disk.
  EXPECT_EQ(ReadFile(target / "default.xex"), "one");
  EXPECT_FALSE(PathExists(staging));
  EXPECT_EQ(StorageEntries(), (std::vector<std::string>{kUnpackedName}));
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
  EXPECT_EQ(StorageEntries(), (std::vector<std::string>{kUnpackedName}));
}

// What the import would not copy as it stands refuses the import: the old copy stays, and no
// staging folder is left behind.
TEST_F(LauncherImport, RefusesWhatItWouldNotCopyAndKeepsTheOldCopy) {
  ASSERT_TRUE(ReplaceStoredGameData(t / "v1", target, storage).ok());
  WriteFile(t / "real/default.xex", "real");
  WriteFile(t / "real/Data/a", "a");
  struct Case {
    const char* what;
    std::string why;
  };
  const Case cases[] = {
      {"default.xex a link", (t / "v3/default.xex").string() + " is a link; "},
      {"Data a link", (t / "v3/Data").string() + " is a link; "},
      {"300 folders deep", " folders deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t / "v3");
    fs::create_directories(t / "v3");
    if (std::string_view(c.what).starts_with("default")) {
      fs::create_symlink(t / "real/default.xex", t / "v3/default.xex");
    } else if (std::string_view(c.what).starts_with("Data")) {
      WriteFile(t / "v3/default.xex", "three");
      fs::create_symlink(t / "real/Data", t / "v3/Data");
    } else {
      WriteFile(t / "v3/default.xex", "three");
      fs::path deep = t / "v3";
      for (int i = 0; i < 300; ++i) deep /= "d";
      WriteFile(deep / "bottom.bin", "b");
    }
    auto r = ReplaceStoredGameData(t / "v3", target, storage);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    EXPECT_EQ(ReadFile(target / "default.xex"), "one");
    EXPECT_EQ(StorageEntries(), (std::vector<std::string>{kUnpackedName}));
  }
}

// A sparse file is copied with its holes: a file of 64 MiB holding eight bytes takes no more
// room in the copy than in the original.
TEST_F(LauncherImport, SparseFilesStaySparse) {
  const fs::path big = t / "v2/big.bin";
  constexpr off_t kSize = off_t{64} << 20;
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
    close(fd);
  }
  struct stat source;
  ASSERT_EQ(stat(big.c_str(), &source), 0);
  if (source.st_blocks * 512 >= (1 << 20)) GTEST_SKIP() << "the test folder's file system keeps no holes";
  auto r = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes, 10u + static_cast<uint64_t>(kSize));
  struct stat copy;
  ASSERT_EQ(stat((target / "big.bin").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, kSize);
  EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "the copy wrote its holes out";
  const std::string bytes = ReadFile(target / "big.bin");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kSize));
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "tail");
  EXPECT_EQ(bytes.find_first_not_of('\0', 4), bytes.size() - 4);
}

// A file whose last bytes are a hole (or that is one hole) is stored at its whole size, with
// the bytes it holds where they were: the end of a file is not where its last data run ends.
TEST_F(LauncherImport, FilesEndingInAHoleKeepTheirSize) {
  constexpr off_t kSize = off_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<std::pair<off_t, std::string>> writes;  // at, bytes; the rest is hole
  };
  const Case cases[] = {
      {"head.bin", {{0, std::string(4096, 'h')}}},
      {"middle.bin", {{0, "head"}, {kSize / 2, "middle"}}},
      {"hole.bin", {}},
      {"tail.bin", {{kSize - 4, "tail"}}},
  };
  for (const Case& c : cases) {
    const int fd = open((t / "v2" / c.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [at, bytes] : c.writes) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    close(fd);
  }
  auto r = ReplaceStoredGameData(t / "v2", target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes, 10u + 4 * static_cast<uint64_t>(kSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want(static_cast<size_t>(kSize), '\0');
    for (const auto& [at, bytes] : c.writes) want.replace(static_cast<size_t>(at), bytes.size(), bytes);
    const std::string copy = ReadFile(target / c.name);
    EXPECT_EQ(copy.size(), want.size());
    EXPECT_TRUE(copy == want);
  }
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
}

// A leftover staging folder that cannot be removed is set aside: the import goes on into a new
// one (never merging into the old) and the next delete of the stored data clears it. One too deep
// for a walk that holds a descriptor per level is removed like any other.
TEST_F(LauncherImport, ALeftoverStagingFolderNeverBlocksTheImport) {
  WriteFile(staging / "stale.bin", "left over");
  {
    const fs::path leftover = staging;
    FaultScope f([leftover](FaultPoint p, const fs::path& path) {
      return p == FaultPoint::kRemoveEntry && path.native().starts_with(leftover.native()) ? EBUSY : 0;
    });
    auto r = ReplaceStoredGameData(t / "v2", target, storage);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->files, 3u);
  }
  EXPECT_EQ(ReadFile(target / "default.xex"), "two!");
  EXPECT_FALSE(PathExists(target / "stale.bin"));
  EXPECT_FALSE(PathExists(staging));
  EXPECT_EQ(StorageEntries().size(), 2u);  // the copy and the leftover set aside
  ASSERT_TRUE(RemoveStoredGameData(target).ok());
  EXPECT_TRUE(StorageEntries().empty());

  fs::path deep = staging;
  for (int i = 0; i < 300; ++i) deep /= "d";
  WriteFile(deep / "bottom.bin", "b");
  auto r = ReplaceStoredGameData(t / "v1", target, storage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(StorageEntries(), (std::vector<std::string>{kUnpackedName}));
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

// A tree deeper than the walk keeps descriptors for is removed whole.
TEST(LauncherRemoveTree, RemovesTreesOfAnyDepth) {
  TempDir t;
  fs::path deep = t / "tree";
  for (int i = 0; i < 600; ++i) deep /= "d";
  WriteFile(deep / "bottom.bin", "b");
  WriteFile(t / "tree/d/d/side.bin", "s");
  EXPECT_FALSE(RemoveTree(t / "tree"));
  EXPECT_FALSE(PathExists(t / "tree"));
}

// Deleting the stored data clears the import's leftovers beside it too, and nothing else.
TEST(LauncherRemoveStored, ClearsTheImportsLeftovers) {
  TempDir t;
  const fs::path storage = t / "store";
  WriteFile(storage / kUnpackedName / "default.xex", "x");
  WriteFile(storage / kStagingName / "half.bin", "h");
  WriteFile(storage / kPreviousName / "default.xex", "old");
  WriteFile(storage / (std::string(kStagingName) + ".1") / "stale.bin", "s");
  WriteFile(storage / "settings.json", "{}");
  ASSERT_TRUE(RemoveStoredGameData(storage / kUnpackedName).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(storage)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.json"}));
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
