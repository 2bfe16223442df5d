// Fixture of the scene toolkit's tests: the overlay fixture (guest memory, heaps, the render
// layer over a recording device, the draw queue) with the task manager, the scene registry and
// the real file layer over a scripted file API, so scene banks from SceneBankBuilder load
// through the bank registry and are relocated as in the game.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/frontend/scene_faults.h"
#include "rex/app/app.h"
#include "testing/files/scripted_file_api.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/dds_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/frontend/overlay_fixture.h"
#include "testing/frontend/scene_bank_builder.h"
#include "title/core/app/app.h"
#include "title/files/files.h"
#include "title/files/resources/bank_registry.h"
#include "title/files/resources/resource_bank.h"
#include "title/files/resources/resources.h"
#include "title/files/resources/resources_constants.h"
#include "title/frontend/scene/scene_object.h"
#include "title/render/render.h"

namespace test::frontend {

// One image frame of a group: its record id, the position of its image in the group, its source
// rectangle; and one image: its id (without bit 16) and the DDS image.
struct GroupFrame {
  uint32_t id = 0;
  uint32_t image = 0;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
struct GroupImage {
  uint32_t id = 0;
  std::vector<uint8_t> dds;
};
// Item ids of group `def`: an image frame (bit 16 clear) and a texture (bit 16 set).
constexpr uint32_t FrameId(uint32_t def, uint32_t id) { return (def << 17) | id; }
constexpr uint32_t TextureId(uint32_t def, uint32_t id) { return (def << 17) | 0x10000u | id; }

// One bank of a test: its id, the item ids of its items in bank-file order, and the bank file.
struct SceneBankFile {
  uint32_t id = 0;
  std::vector<uint32_t> items;
  std::vector<uint8_t> bank;
};

class SceneTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    title::base::AcquireTaskManager();
    title::frontend::BuildSceneRegistry();
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    title::files::SetDataFileNames(&test::archive::StandardDataFileNames());
    // Items of earlier tests lay at the same addresses: their faults are forgotten.
    test::frontend::ForgetSceneDataFaults();
  }
  void TearDown() override {
    if (group_ != 0xFFFFFFFFu) title::files::ReleaseResourceGroup(group_);
    title::files::ShutdownResourceTables();
    title::render::DestroyTextureManager();
    title::frontend::DestroySceneRegistry();
    title::files::ShutdownBankRegistry();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    title::files::SetDataFileNames(nullptr);
    while (title::base::TaskManagerUseCount() > 0) title::base::ReleaseTaskManager();
    OverlayTest::TearDown();
  }

  void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    files_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + name, std::move(bytes));
  }
  // Writes the bank definitions and archives, builds the registry and loads every bank; false
  // when a load did not end within its bound.
  bool LoadBanks(const std::vector<SceneBankFile>& banks) {
    std::vector<test::archive::BankLayout> layouts;
    for (const SceneBankFile& b : banks) {
      test::archive::BankLayout l;
      l.id = b.id;
      l.name = "scene" + std::to_string(b.id);
      l.fileName = l.name + ".farc";
      for (uint32_t item : b.items) l.items.push_back({item, "item" + std::to_string(item)});
      AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + l.fileName, test::archive::BuildBankArchive(b.bank));
      layouts.push_back(std::move(l));
    }
    AddFile(test::archive::StandardDataFileNames().bankDefinitions, test::archive::BuildBankDefinitionsFile(layouts));
    title::files::BuildBankRegistry();
    for (const SceneBankFile& b : banks) {
      title::files::StartBankLoad(b.id);
      int pumps = 0;
      while (title::files::PollBankLoad(b.id) != 0 && pumps++ < 1000) title::files::PumpFiles();
      if (pumps >= 1000) return false;
    }
    return true;
  }
  // Writes and loads resource group `def` with its frames and images (textures of the texture
  // manager, made here); false when the load did not end within its bound.
  bool LoadGroup(uint32_t def, const std::vector<GroupFrame>& frames, const std::vector<GroupImage>& images) {
    test::archive::DefinitionLayout d;
    d.id = def;
    d.name = "g" + std::to_string(def);
    d.fileName = d.name + ".farc";
    std::vector<std::array<uint8_t, 48>> records;
    for (const GroupFrame& f : frames) {
      d.records.push_back({f.id, "f" + std::to_string(f.id)});
      records.push_back(test::archive::GroupRecordBytes(f.image, f.x, f.y, f.width, f.height));
    }
    test::archive::ArchiveBuilder image_archive(false);
    for (const GroupImage& i : images) {
      d.images.push_back({0x10000u | i.id, "i" + std::to_string(i.id)});
      image_archive.AddStored("i" + std::to_string(i.id) + ".dds", i.dds);
    }
    AddFile(test::archive::StandardDataFileNames().definitions, test::archive::BuildDefinitionsFile({d}));
    AddFile(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + d.fileName,
            test::archive::BuildGroupArchive(test::archive::BuildRecordFile(records), image_archive.Build()));
    title::render::InstallResourceTextureServices();
    title::render::CreateTextureManager();
    title::files::InitResourceTables();
    title::files::RequestResourceGroup(def);
    group_ = def;
    for (int pumps = 0; title::files::PollResourceGroup(def) != 0; ++pumps) {
      if (pumps > 1000) return false;
      title::files::PumpFiles();
    }
    return true;
  }

  // One bank 1 with one item 1 from the builder; the item's id.
  uint32_t LoadItem(const SceneItemSpec& item) {
    SceneBankBuilder b;
    b.AddItem(item);
    EXPECT_TRUE(LoadBanks({{1, {1}, b.Build()}}));
    return SceneItemId(1, 1);
  }

  rex::files::ScriptedFileApi files_;
  rex::files::ScopedFileApi scoped_files_{&files_};
  uint32_t group_ = 0xFFFFFFFFu;  // the group LoadGroup loaded
};

}  // namespace test::frontend
