#include "title/files/resources/resource_groups.h"

#include <gtest/gtest.h>

#include "testing/archive/file_resources_fixture.h"

namespace title::files {
namespace {

using namespace test::archive;

// Item ids of definition `def`: record ids have bit 16 clear, image ids set.
constexpr uint32_t RecordId(uint32_t def, uint32_t id) { return (def << 17) | id; }
constexpr uint32_t ImageId(uint32_t def, uint32_t id) { return (def << 17) | 0x10000u | id; }

class ResourceGroupsTest : public ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    // Definition 3 ("menu"): records 10, 11, 12; images 0x10005, 0x10006.
    AddFile(test::archive::StandardDataFileNames().definitions,
            BuildDefinitionsFile({
                {9, "empty", "empty.farc", {}, {{0x10000, "x"}}},
                {3, "menu", "menu.farc", {{12, "c"}, {10, "a"}, {11, "b"}}, {{0x10006, "i1"}, {0x10005, "i0"}}},
                {5, "bad", "bad.farc", {{1, "r"}}, {{0x10001, "i"}}},
            }));
    AddFile(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + "menu.farc",
            BuildGroupArchive(BuildRecordFile({GroupRecordBytes(1, 1.5f, 2.5f, 64, 32),
                                               GroupRecordBytes(0, 0, 0, 8, 8),
                                               GroupRecordBytes(7, 0, 0, 8, 8)}),
                              BuildImageArchive(2)));
    InitResourceTables();
  }
  // Polls once per frame with a pump between, as the screens do (bounded).
  int PollUntilLoaded(uint32_t id) {
    int polls = 0;
    while (PollResourceGroup(id) && polls < 1000) {
      files::PumpFiles();
      ++polls;
    }
    return polls;
  }
  ResourceGroup& Group(uint32_t id) { return GetResourceGroups()[static_cast<size_t>(FindGroupIndex(id))]; }
};

TEST_F(ResourceGroupsTest, UseCountsThroughTheFilePump) {
  EXPECT_EQ(RequestResourceGroup(3), 1u);
  EXPECT_EQ(RequestResourceGroup(3), 0u);  // only counted
  EXPECT_EQ(Group(3).refCount, 2u);
  EXPECT_EQ(FindGroupRecord(RecordId(3, 10)), nullptr);  // not loaded yet
  EXPECT_GT(PollUntilLoaded(3), 0);
  EXPECT_EQ(PollResourceGroup(3), 0);
  EXPECT_EQ(api_.reads().size(), 2u);  // the definitions, then one archive read for both members
  files::PumpFiles();  // the poll that finished asked for the archive's release
  EXPECT_EQ(fs().archiveRequest.state, files::kStateIdle);
  ASSERT_EQ(Group(3).records.size(), 3u);
  ASSERT_EQ(Group(3).images.size(), 2u);
  EXPECT_EQ(LiveTextures(), 2u);
  // Image j is made under its stored id: definition id 3, image names in file order.
  EXPECT_EQ(render::FindTextureRecordByHandle(Group(3).images[0])->key, 0x10000000u | (3u << 17) | 0x10006u);

  ReleaseResourceGroup(3);
  EXPECT_NE(FindGroupRecord(RecordId(3, 10)), nullptr);  // still held once
  ReleaseResourceGroup(3);
  EXPECT_EQ(FindGroupRecord(RecordId(3, 10)), nullptr);
  EXPECT_EQ(FindGroupItemTexture(ImageId(3, 5)), 0u);
  EXPECT_EQ(LiveTextures(), 0u);
  ReleaseResourceGroup(3);  // nothing held: nothing happens
  EXPECT_EQ(Group(3).refCount, 0u);

  EXPECT_EQ(RequestResourceGroup(3), 1u);  // loads anew
  PollUntilLoaded(3);
  EXPECT_EQ(api_.reads().size(), 3u);
  EXPECT_NE(FindGroupRecord(RecordId(3, 11)), nullptr);
}

TEST_F(ResourceGroupsTest, LookupsByItemId) {
  RequestResourceGroup(3);
  PollUntilLoaded(3);
  // Record ids: the by-id list maps each stored id to its position in the record file.
  const GroupRecord* a = FindGroupRecord(RecordId(3, 10));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ImagePosition(), 0u);
  const GroupRecord* c = FindGroupRecord(RecordId(3, 12) | 0xF0000000u);  // bits 28-31 ignored
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ImagePosition(), 1u);
  EXPECT_FLOAT_EQ(c->Rect(0), 1.5f);
  EXPECT_FLOAT_EQ(c->Rect(2), 64.0f);
  EXPECT_EQ(ResolveRecordId(RecordId(3, 11)), (1u << 17) | 2u);
  EXPECT_EQ(ResolveImageId(RecordId(3, 11)), kNoGroupItem);  // wrong kind
  EXPECT_EQ(ResolveRecordId(ImageId(3, 5)), kNoGroupItem);
  EXPECT_EQ(ResolveRecordId(RecordId(4, 10)), kNoGroupItem);
  EXPECT_EQ(ResolveRecordId(RecordId(3, 13)), kNoGroupItem);

  // Textures: of a record through its image position, of an image id directly.
  const std::vector<uint32_t>& images = Group(3).images;
  EXPECT_EQ(FindGroupItemTexture(RecordId(3, 12)), images[1]);
  EXPECT_EQ(FindGroupItemTexture(RecordId(3, 10)), images[0]);
  EXPECT_EQ(FindGroupItemTexture(ImageId(3, 6)), images[0]);
  EXPECT_EQ(FindGroupItemTexture(ImageId(3, 5)), images[1]);
  // A record whose image position lies past the images answers 0.
  EXPECT_EQ(FindGroupItemTexture(RecordId(3, 11)), 0u);
}

TEST_F(ResourceGroupsTest, HalfLoadedGroupsAnswerNothing) {
  RequestResourceGroup(3);
  ResourceGroup& g = Group(3);
  while (files::IsFileBusy(&g.recordFile) || files::IsFileBusy(&g.imageFile)) files::PumpFiles();
  g.imagesLoaded = 1;  // as if only the images had been taken in
  PollResourceGroup(3);
  g.imagesLoaded = 0;
  EXPECT_EQ(g.recordsLoaded, 1);
  EXPECT_EQ(FindGroupRecord(RecordId(3, 10)), nullptr);
  EXPECT_EQ(FindGroupItemTexture(RecordId(3, 10)), 0u);
}

TEST_F(ResourceGroupsTest, ReleaseWhileLoadingCancels) {
  RequestResourceGroup(3);
  files::PumpFiles();
  ReleaseResourceGroup(3);
  EXPECT_EQ(Group(3).recordFile.state, files::kStateIdle);
  EXPECT_EQ(Group(3).imageFile.state, files::kStateIdle);
  for (int i = 0; i < 5; ++i) files::PumpFiles();
  EXPECT_EQ(RequestResourceGroup(3), 1u);
  PollUntilLoaded(3);
  EXPECT_EQ(Group(3).records.size(), 3u);
  EXPECT_EQ(PollResourceGroup(77), 0);  // no such definition
}

TEST_F(ResourceGroupsTest, GroupWithoutRecordsIsLoadedAtOnce) {
  EXPECT_EQ(RequestResourceGroup(9), 1u);
  EXPECT_EQ(PollResourceGroup(9), 0);
  EXPECT_EQ(api_.opens.size(), 1u);  // only the definitions file was opened
}

TEST_F(ResourceGroupsTest, ImageArchivesThatDoNotMatch) {
  struct Case {
    const char* what;
    std::vector<uint8_t> images;
    std::vector<bool> made;  // empty: no textures at all
  } cases[] = {
      {"one entry more than its names", BuildImageArchive(3), {}},
      {"a compressed entry", BuildImageArchive(2, {1}), {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddFile(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + "menu.farc",
            BuildGroupArchive(BuildRecordFile({GroupRecordBytes(0, 0, 0, 1, 1)}), c.images));
    RequestResourceGroup(3);
    PollUntilLoaded(3);
    const std::vector<uint32_t>& images = Group(3).images;
    ASSERT_EQ(images.size(), c.made.size());
    for (size_t i = 0; i < c.made.size(); ++i) EXPECT_EQ(images[i] != 0, c.made[i]) << i;
    EXPECT_EQ(FindGroupItemTexture(ImageId(3, 5)), c.made.empty() ? 0u : images[1]);
    ReleaseResourceGroup(3);
    files::PumpFiles();
  }
}

TEST_F(ResourceGroupsTest, MalformedRecordFilesGiveNoRecords) {
  std::vector<uint8_t> good = BuildRecordFile({GroupRecordBytes(0, 0, 0, 1, 1)});
  std::vector<uint8_t> bad_count = good;
  rex::StoreBe32(bad_count.data() + 4, 0x40000000u);
  std::vector<uint8_t> bad_record = good;
  rex::StoreBe32(bad_record.data() + 12, static_cast<uint32_t>(good.size() - 47));
  for (const auto& file : {bad_count, bad_record, std::vector<uint8_t>(good.begin(), good.begin() + 11)}) {
    auto parsed = ParseRecordFile(rex::ByteView(file.data(), file.size()));
    EXPECT_FALSE(parsed);
  }
  AddFile(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + "bad.farc", BuildGroupArchive(bad_count, BuildImageArchive(1)));
  size_t errors = Errors();
  RequestResourceGroup(5);
  PollUntilLoaded(5);
  EXPECT_EQ(PollResourceGroup(5), 0);
  EXPECT_TRUE(Group(5).records.empty());
  EXPECT_EQ(FindGroupRecord(RecordId(5, 1)), nullptr);
  EXPECT_EQ(FindGroupItemTexture(RecordId(5, 1)), 0u);
  EXPECT_GT(Errors(), errors);
}

}  // namespace
}  // namespace title::files
