/*
 * Checks the embedded archive from the section's discovery through lookup and reading to its
 * removal, using a stored and a packed member linked into the test program. The fixture builds the
 * storage objects and parses the section before each of its tests, then destroys them, so a test
 * may alter the directory freely. The file-name cases need none of that state and run without the
 * fixture. Expected bytes and sizes come from the shared test section, so they follow its members.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/platform/image_section.h"
#include "testing/live/embedded_section.h"
#include "title/live/live.h"
#include "title/live/storage/storage_constants.h"

namespace title::live {
namespace {

using test::live::EmbeddedPackedMember;
using test::live::EmbeddedStoredMember;
using test::live::kEmbeddedPackedName;
using test::live::kEmbeddedPackedSize;
using test::live::kEmbeddedStoredName;
using test::live::kEmbeddedStoredSize;

class EmbeddedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLiveUpperCalls();
    ConstructStorageObjects();
    // Comes after the construction because the archive is parsed into the directory inside the
    // storage state.
    LoadEmbeddedArchive();
  }
  void TearDown() override { DestroyStorageObjects(); }
};

TEST(PathFileNameTest, PartAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The cases mix all three separators, since the last one decides whichever kind it is, and
  // include paths that end in one and so name no file.
  for (const Case& c : {Case{"stored.bin", "stored.bin"}, Case{"a/b\\c:stored.bin", "stored.bin"},
                        Case{"game:\\data/x.bin", "x.bin"}, Case{"dir/", ""}, Case{"dir\\", ""}, Case{"", ""},
                        Case{":", ""}, Case{"a:b", "b"}}) {
    // The old text must vanish even where the result is empty.
    std::string out = "old";
    GetPathFileName(&out, c.path);
    EXPECT_EQ(out, c.name) << c.path;
  }
}

TEST_F(EmbeddedArchiveTest, TheSectionOfTheProgramsImageIsFound) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(FindModuleSection(GetModuleHandleByName(nullptr), kEmbeddedArchiveSectionName, &data, &size), 1u);
  EXPECT_EQ(data, test::live::EmbeddedSectionImage().data());
  // The linked section may be longer than the image placed in it, so only its start is compared
  // exactly.
  EXPECT_GE(size, test::live::EmbeddedSectionImage().size());
  EXPECT_EQ(FindModuleSection(GetModuleHandleByName(nullptr), "nosuch", &data, &size), 0u);
  EXPECT_EQ(GetModuleHandleByName("other.xex"), nullptr);
  EXPECT_EQ(FindModuleSection(nullptr, kEmbeddedArchiveSectionName, &data, &size), 0u);
}

TEST_F(EmbeddedArchiveTest, MembersByTheirFileNameWhereverThePathLies) {
  for (const char* path : {"stored.bin", "data/stored.bin", "game:\\other\\dir/stored.bin"}) {
    EXPECT_TRUE(HasEmbeddedFile(path)) << path;
    EXPECT_EQ(GetEmbeddedFileSize(path), kEmbeddedStoredSize) << path;
  }
  EXPECT_EQ(GetEmbeddedFileSize(kEmbeddedPackedName), kEmbeddedPackedSize);  // expanded size
  // "stored.bin/" has an empty file-name part, and "stored" shows that a name must match with its
  // extension; the null path must fail without being read.
  for (const char* path : std::initializer_list<const char*>{"missing.bin", "stored.bin/", "stored", nullptr}) {
    EXPECT_FALSE(HasEmbeddedFile(path));
    EXPECT_EQ(GetEmbeddedFileSize(path), 0u);
  }
}

TEST_F(EmbeddedArchiveTest, ReadsNeedTheWholeSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{kEmbeddedStoredName, EmbeddedStoredMember()}, Case{kEmbeddedPackedName, EmbeddedPackedMember()}}) {
    const uint32_t size = static_cast<uint32_t>(c.bytes.size());
    // Eight bytes beyond the member keep the fill value, so a write past the end would show.
    std::vector<uint8_t> out(size + 8, 0xEE);
    EXPECT_FALSE(ReadEmbeddedFile(c.name, out.data(), size - 1)) << c.name;
    // A refused read must leave even the bytes that would have fitted.
    EXPECT_EQ(out, std::vector<uint8_t>(size + 8, 0xEE)) << c.name;
    ASSERT_TRUE(ReadEmbeddedFile(c.name, out.data(), size)) << c.name;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out.begin())) << c.name;
    EXPECT_EQ(out[size], 0xEE) << c.name;
  }
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(ReadEmbeddedFile("missing.bin", out.data(), 64));
  EXPECT_FALSE(ReadEmbeddedFile(kEmbeddedStoredName, nullptr, 64));
}

TEST_F(EmbeddedArchiveTest, ClearAndDestroy) {
  files::ArchiveDirectory* archive = &GetStorageState().embedded_archive;
  ASSERT_EQ(files::GetArchiveEntryCount(archive), 2);
  // Entries that hold their bytes elsewhere go; the others stay.
  static const uint8_t elsewhere[4] = {1, 2, 3, 4};
  // Setting the pointer by hand makes the first entry the one to be removed, so the packed member
  // must be the one left.
  archive->entries[0].data = elsewhere;
  ClearEmbeddedArchive(archive);
  ASSERT_EQ(files::GetArchiveEntryCount(archive), 1);
  EXPECT_STREQ(archive->entries[0].name, kEmbeddedPackedName);
  DestroyEmbeddedArchive(archive);
  EXPECT_FALSE(files::IsArchiveLoaded(archive));
  // Zero capacity shows that the list's memory was given back, not just its entries dropped.
  EXPECT_EQ(archive->entries.capacity(), 0u);
  // With no archive every lookup fails.
  EXPECT_FALSE(HasEmbeddedFile(kEmbeddedPackedName));
  EXPECT_EQ(GetEmbeddedFileSize(kEmbeddedPackedName), 0u);
  std::vector<uint8_t> out(kEmbeddedPackedSize);
  EXPECT_FALSE(ReadEmbeddedFile(kEmbeddedPackedName, out.data(), kEmbeddedPackedSize));
}

}  // namespace
}  // namespace title::live
