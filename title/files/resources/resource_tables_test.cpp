/*
 * Checks how the definitions file becomes the two sorted tables and the group vector. Files are
 * built in memory, installed under the definitions name and loaded through InitResourceTables, or
 * handed straight to the parser. The cases cover key order, duplicates, a restart, an empty file,
 * damaged files and a missing one; the failures must leave the tables empty.
 */
#include "title/files/resources/resource_tables.h"

#include <gtest/gtest.h>

#include "testing/archive/file_resources_fixture.h"

namespace title::files {
namespace {

using test::archive::BuildDefinitionsFile;
using test::archive::DefinitionLayout;

class ResourceTablesTest : public ResourcesTest {
 protected:
  // Must run before InitResourceTables, which reads the file at once.
  void Install(const std::vector<uint8_t>& file) { AddFile(test::archive::StandardDataFileNames().definitions, file); }
};

TEST_F(ResourceTablesTest, BuildsBothTablesSorted) {
  // The ids lie on both sides of the sign bit and are stored in descending order, so a signed
  // comparison or a missing sort would show. Id 4 appears twice to show that duplicates are kept.
  Install(BuildDefinitionsFile({
      {0x80000000u, "high", "high.farc", {{5, "r5"}, {1, "r1"}, {3, "r3"}}, {}},
      {0x7FFFFFFFu, "low", "low.farc", {}, {{0x10002, "i2"}}},
      {4, "four", "four.farc", {{9, "a"}}, {{0x10000, "b"}}},
      {4, "four again", "four2.farc", {}, {}},
  }));
  InitResourceTables();
  ResourceTables& t = GetResourceTables();
  ASSERT_EQ(t.definitionsById.size(), 4u);
  EXPECT_EQ(t.definitionsById[0].key, 4u);
  EXPECT_EQ(t.definitionsById[1].key, 4u);  // both duplicates stay
  EXPECT_EQ(t.definitionsById[2].key, 0x7FFFFFFFu);
  EXPECT_EQ(t.definitionsById[3].key, 0x80000000u);  // unsigned order
  const ResourceDefinition& high = t.definitionsById[3].definition;
  EXPECT_EQ(high.otherKey, 0u);
  EXPECT_EQ(high.fileName, "high.farc");
  ASSERT_EQ(high.recordNames.size(), 3u);
  EXPECT_EQ(high.recordNames[0].key, 1u);
  EXPECT_EQ(high.recordNames[0].value, 1u);  // its position in the file
  EXPECT_EQ(high.recordNames[2].key, 5u);
  // Id 5 sorts last but was stored first, so its value is 0.
  EXPECT_EQ(high.recordNames[2].value, 0u);

  ASSERT_EQ(t.definitionsByIndex.size(), 4u);
  const ResourceDefinition& first = t.definitionsByIndex[0].definition;
  EXPECT_EQ(first.otherKey, 0x80000000u);
  EXPECT_EQ(first.recordNames[0].key, 0u);  // file order
  EXPECT_EQ(first.recordNames[0].value, 5u);
  EXPECT_EQ(first.recordNames[0].name, "r5");

  std::vector<ResourceGroup>& groups = GetResourceGroups();
  ASSERT_EQ(groups.size(), 4u);
  // The address is compared, not the content: a group must refer to the table entry itself.
  EXPECT_EQ(groups[1].definition, &t.definitionsByIndex[1].definition);
  EXPECT_EQ(FindGroupIndex(0x7FFFFFFFu), 1);
  EXPECT_EQ(FindGroupIndex(77), -1);

  // Stop and start again: each definition once.
  ShutdownResourceTables();
  // The references t and groups stay good across the restart, as the global vectors are emptied
  // and not replaced.
  EXPECT_TRUE(t.definitionsById.empty());
  EXPECT_TRUE(groups.empty());
  InitResourceTables();
  EXPECT_EQ(t.definitionsById.size(), 4u);
  EXPECT_EQ(groups.size(), 4u);
}

TEST_F(ResourceTablesTest, EmptyFileGivesEmptyTables) {
  Install(BuildDefinitionsFile({}));
  InitResourceTables();
  EXPECT_TRUE(GetResourceTables().definitionsById.empty());
  EXPECT_TRUE(GetResourceGroups().empty());
  EXPECT_EQ(FindGroupIndex(0), -1);
  // A count of zero is a valid file, so nothing is logged, unlike the missing file below.
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(ResourceTablesTest, MalformedFilesLeaveTheTablesEmpty) {
  std::vector<uint8_t> good = BuildDefinitionsFile({{1, "one", "one.farc", {{1, "a"}, {2, "b"}}, {{3, "c"}}}});
  ResourceTables scratch;
  ASSERT_TRUE(ParseResourceDefinitions(rex::ByteView(good.data(), good.size()), &scratch));
  // Every cut of the file reaches past its end somewhere.
  for (size_t n = 0; n < good.size(); ++n) {
    // Fresh tables for each cut, so entries left by one length cannot hide in the next.
    ResourceTables t;
    EXPECT_FALSE(ParseResourceDefinitions(rex::ByteView(good.data(), n), &t)) << n;
    EXPECT_TRUE(t.definitionsById.empty() && t.definitionsByIndex.empty()) << n;
  }
  // Returns a copy of the good file with one big-endian word replaced, so each case has a single
  // fault.
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    rex::StoreBe32(f.data() + at, v);
    return f;
  };
  // The one definition starts at byte 8 and its record-names offset lies 12 bytes in, so the word
  // at 20 tells where that name table begins.
  uint32_t table = rex::LoadBe32(good.data() + 8 + 12);
  // Each case breaks one count, offset or terminator. The offset 0xFFFFFFF0 lies so near the top
  // that adding a 20-byte definition in 32 bits would wrap round to 4.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"count past the file", patched(0, 1000)},
      {"definitions offset past the file", patched(4, 0xFFFFFFF0u)},
      {"name offset past the file", patched(8 + 4, static_cast<uint32_t>(good.size()))},
      {"name table count too large", patched(table, 0x20000000u)},
      {"name table entries past the file", patched(table + 4, static_cast<uint32_t>(good.size() - 4))},
      {"unterminated name", [&] {
         std::vector<uint8_t> f = good;
         f.back() = 'x';  // the last name loses its zero byte
         return f;
       }()},
  };
  for (const Case& c : cases) {
    ResourceTables t;
    auto ok = ParseResourceDefinitions(rex::ByteView(c.file.data(), c.file.size()), &t);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(t.definitionsById.empty()) << c.what;
  }
  // Through the loader: logged, no groups, and the file layer stops as for a file it cannot
  // read (every request now counts as failed).
  Install(patched(0, 1000));
  InitResourceTables();
  EXPECT_TRUE(GetResourceGroups().empty());
  EXPECT_GE(Errors(), 1u);
  // This request is never opened, so its failure can come only from the state the rejected file
  // left in the file layer.
  FileRequest later;
  InitFileRequest(&later);
  EXPECT_TRUE(HasFileFailed(&later));
  DestroyFileRequest(&later);
}

TEST_F(ResourceTablesTest, MissingFileLeavesTheTablesEmpty) {
  // No file is installed here, so the read itself fails and the parser is not reached.
  InitResourceTables();
  EXPECT_TRUE(GetResourceTables().definitionsById.empty());
  EXPECT_TRUE(GetResourceGroups().empty());
  EXPECT_GE(Errors(), 1u);
}

}  // namespace
}  // namespace title::files
