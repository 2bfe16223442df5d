#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/display/display.h"
#include "testing/live/live_fixture.h"
#include "title/files/files_constants.h"
#include "title/live/storage/storage_constants.h"
#include "title/render/render.h"
#include "title/sound/manager/sound_manager.h"

namespace title::live {
namespace {

// The board display as the storage layer sees it: the scaling modes and factors it is given.
class RecordingDisplay final : public display::BoardDisplay {
 public:
  std::vector<std::string>* log = nullptr;
  void SetBoardViewport(float, float) override {}
  void StoreParameterBlock(const display::FrameParameterBlock&) override {}
  void SetProjectionScale(float, float) override {}
  void SetProjectionMode(uint8_t) override {}
  void SetDepthRange(float, float) override {}
  void AppendAuxMatrix(const float*) override {}
  void AppendAuxTriple(const float*) override {}
  void SubmitPolygonData(const display::PolygonDrawRecord&, float) override {}
  void FinishFrameBatches(const display::ConvertedVertex*, uint32_t) override {}
  void BindBoardTexture(uint32_t, render::TextureRecord*, uint32_t) override {}
  void SetTextureEnvironmentValue(float) override {}
  void SetScalingMode(uint32_t mode) override { log->push_back("mode " + std::to_string(mode)); }
  void SetPictureLevel(float level) override { log->push_back("factor " + std::to_string(level)); }
  void ApplyPictureLevel() override {}
};

class StorageTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    board::SetInputTitleValues(&test::title_values::kStandardInputValues);  // the button presets
    memory::InitEventChannels();
    sound_ = std::make_unique<test::sound::ScopedSoundManager>();
    auto* d = memory::TitleNew<RecordingDisplay>();
    d->log = &display_log_;
    display::BoardDisplayRef ref{d, nullptr};
    render::MakeSharedRef(&ref.block, d);
    display::PublishSharedDisplayRef(ref);
    memory::ReleaseSharedRef(ref.block);
    InstallLiveUpperCalls();
    ConstructStorageObjects();
    ConstructSaveContextObject();
    for (StorageSlot& slot : state().slots) slot = StorageSlot{};  // reserved bytes of earlier tests
    InitStorageState();
    display_log_.clear();
  }
  void TearDown() override {
    ShutdownStorageState();
    DestroySaveContextObject();
    DestroyStorageObjects();
    display::PublishSharedDisplayRef({});
    sound_.reset();
    memory::ShutdownEventChannels();
    board::SetInputTitleValues(nullptr);
    LiveTest::TearDown();
  }
  static StorageState& state() { return GetStorageState(); }
  static std::array<float, 5> Gains() {
    const auto& v = sound::GetSoundState()->categoryVolumes;
    return {v[0], v[1], v[2], v[3], v[4]};
  }
  static void MarkGains() {
    for (float& v : sound::GetSoundState()->categoryVolumes) v = 0.77f;
  }
  static void SignIn(int32_t user) {
    GetSigninState().signed_in_mask |= 1u << user;
    GetSigninGlobals().active_user = user;
  }

  std::vector<std::string> display_log_;
  std::unique_ptr<test::sound::ScopedSoundManager> sound_;
};

std::vector<uint8_t> Be(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  }
  return out;
}

TEST_F(StorageTest, DefaultSlotImageByteForByte) {
  // Awards, the 13 option words, the two volumes, auto-save, then preset 0 (its codes from the
  // board's preset table) with side flag 1.
  std::vector<uint8_t> expected = Be({0, 0, 0, 0, 0, 5, 1, 0, 1, 1, 4, 0, 1, 1, 1, 4, 0, 5, 5, 1, 0});
  for (uint8_t b : {1, 0, 0, 7, 0, 8, 0, 9, 0, 10, 0, 9, 0, 10, 0, 110, 0, 110, 0, 0}) expected.push_back(b);
  expected.resize(kStorageSlotSize, 0);  // backupValid, reserved and the page
  for (const StorageSlot& slot : state().slots) {
    EXPECT_EQ(std::vector<uint8_t>(slot.bytes, slot.bytes + kStorageSlotSize), expected);
  }
  EXPECT_EQ(state().slot_user[0], -1);
  EXPECT_EQ(state().slot_user[1], -1);
  EXPECT_EQ(state().award_recording[0], 1);
  EXPECT_EQ(state().award_recording[1], 0);
  EXPECT_EQ(GetAutoSaveSetting().Value(), 1);
  EXPECT_EQ(GetVolumeSettings().Copy(), (VolumeSettings{5, 5}));
  EXPECT_EQ(GetStoredOptions().Word(1), 5);
  // The start applied both volumes at 5 steps.
  EXPECT_EQ(Gains(), (std::array<float, 5>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(StorageTest, ReservedBytesTravelThroughResetAndLoad) {
  StorageSlot& slot = state().slots[0];
  for (uint32_t o : {85u, 102u, 103u, 105u, 106u, 107u}) slot.bytes[o] = static_cast<uint8_t>(0xA0 + o);  // 0xF5, 0x06, ...
  slot.SetOption(3, 77);
  InitStorageSlot(slot);
  for (uint32_t o : {85u, 102u, 103u, 105u, 106u, 107u}) EXPECT_EQ(slot.bytes[o], static_cast<uint8_t>(0xA0 + o)) << o;
  EXPECT_EQ(slot.Option(3), 0);

  // Slot 0 saved under the backup tag and loaded into slot 1 arrives byte for byte.
  std::vector<uint8_t> file(kSaveHeaderSize + kStorageSlotSize);
  ASSERT_TRUE(WriteSaveBlock({file.data(), file.size()}, kBackupSaveTag, slot.view()));
  SaveContext& c = *SaveContextObject();
  c.header_tag = kBackupSaveTag;
  c.payload = state().slots[1].bytes;
  c.payload_length = kStorageSlotSize;
  ASSERT_EQ(ApplyLoadedSaveBlock(file.data(), static_cast<uint32_t>(file.size())), 1);
  EXPECT_TRUE(std::equal(slot.bytes, slot.bytes + kStorageSlotSize, state().slots[1].bytes));
}

TEST_F(StorageTest, BackupPageGoesToSlotZeroAndBack) {
  std::vector<uint8_t> page(kBackupPageSize), out(kBackupPageSize, 0x5A);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i ^ (i >> 8));
  RestoreBackupRam({out.data(), out.size()});
  EXPECT_EQ(out, std::vector<uint8_t>(kBackupPageSize, 0x5A));  // nothing captured yet
  CaptureBackupRam({page.data(), page.size() - 1});             // not a page: not taken
  EXPECT_EQ(state().slots[0].BackupValid(), 0);
  CaptureBackupRam({page.data(), page.size()});
  EXPECT_EQ(state().slots[0].BackupValid(), 1);
  RestoreBackupRam({out.data(), out.size()});
  EXPECT_EQ(out, page);
  EXPECT_EQ(state().slots[1].BackupValid(), 0);
}

TEST_F(StorageTest, EventsAreEdgesHeldWhileDisabled) {
  // A: a null parameter always raises; otherwise only while the active user is signed in.
  memory::RaiseEvent(0, 1);
  EXPECT_FALSE(TakeStorageEventA());
  SignIn(0);
  memory::RaiseEvent(0, 1);
  EXPECT_TRUE(TakeStorageEventA());
  EXPECT_FALSE(TakeStorageEventA());
  GetSigninState().signed_in_mask = 0;
  memory::RaiseEvent(0, 0);
  EXPECT_TRUE(TakeStorageEventA());
  // B: whatever the parameter; held while the events are off, reported once they are on.
  SetStorageEventsEnabled(0);
  memory::RaiseEvent(1, 9);
  EXPECT_FALSE(TakeStorageEventB());
  SetStorageEventsEnabled(1);
  EXPECT_TRUE(TakeStorageEventB());
  EXPECT_FALSE(TakeStorageEventB());
  // After shutdown the handlers are gone.
  ShutdownStorageState();
  memory::RaiseEvent(1, 0);
  EXPECT_FALSE(TakeStorageEventB());
}

TEST_F(StorageTest, PumpFollowsTheActiveUserAndTheSoundtrack) {
  SignIn(2);
  MarkGains();
  PumpUserAndSoundtrack();
  EXPECT_EQ(state().slot_user[0], 2);
  EXPECT_EQ(Gains()[0], 0.77f);  // no soundtrack change: the volumes are not applied
  // The pump hands the awards marked so far to the award task.
  ConstructProfileSyncTaskObject();
  MarkUserAward(2, 1);
  PumpUserAndSoundtrack();
  EXPECT_EQ(GetProfileSyncRequest().pending, 0);
  EXPECT_EQ(ProfileSyncTaskObject()->award_words[6], 0b10u);
  EXPECT_EQ(base::IsTaskListed(*ProfileSyncTaskObject()), 1);
  base::ClearTaskList();
  DestroyProfileSyncTaskObject();
  GetSigninGlobals().active_user = -1;
  PumpUserAndSoundtrack();
  EXPECT_EQ(state().slot_user[0], -1);

  // A soundtrack starting and stopping applies the volumes once per change.
  GetOnlineState().user_soundtrack = 1;
  PumpUserAndSoundtrack();
  EXPECT_EQ(Gains(), (std::array<float, 5>{0.5f, 0.5f, 0.5f, 0.5f, kSoundtrackMusicGain}));
  MarkGains();
  PumpUserAndSoundtrack();
  EXPECT_EQ(Gains()[4], 0.77f);
  GetOnlineState().user_soundtrack = 0;
  PumpUserAndSoundtrack();
  EXPECT_EQ(Gains()[4], 0.5f);
}

TEST_F(StorageTest, OptionsReachTheDisplay) {
  for (int32_t v : {-3, 0, 1, 2, 7}) ApplyScreenModeOption(v);
  ApplyDisplayFactorOption(-5);
  ApplyDisplayFactorOption(5);
  ApplyDisplayFactorOption(INT32_MAX);  // wraps as the 32-bit addition does
  EXPECT_EQ(display_log_, (std::vector<std::string>{"mode 0", "mode 0", "mode 1", "mode 3", "mode 3", "factor 0.000000",
                                                    "factor 1.000000", "factor -214748368.000000"}));
  // The options record is stored whole and words 0 and 1 applied, even when unchanged.
  display_log_.clear();
  StoredOptions o = GetStoredOptions().Copy();
  o[0] = 1;
  o[12] = -9;
  SetStoredOptions(o);
  SetStoredOptions(o);
  EXPECT_EQ(GetStoredOptions().Copy(), o);
  EXPECT_EQ(display_log_, (std::vector<std::string>{"mode 1", "factor 1.000000", "mode 1", "factor 1.000000"}));
  // The display's shared block keeps only the publisher's use.
  display::BoardDisplayRef ref;
  display::GetSharedDisplayRef(&ref);
  EXPECT_EQ(ref.block->use_count, 2u);
  memory::ReleaseSharedRef(ref.block);
}

TEST_F(StorageTest, VolumeTableWithAndWithoutSoundtrack) {
  struct Case {
    VolumeSettings levels;
    uint8_t soundtrack;
    float effects, music;
  };
  for (const Case& c : {Case{{3, 8}, 0, 0.3f, 0.8f}, Case{{3, 8}, 1, 0.3f, kSoundtrackMusicGain},
                        Case{{10, 0}, 0, 1.0f, 0.0f}, Case{{-4, 20}, 0, 0.0f, 1.0f}}) {
    state().soundtrack_active = c.soundtrack;
    SetVolumeSettings(c.levels);
    EXPECT_EQ(GetVolumeSettings().Copy(), c.levels);  // stored whatever is audible
    EXPECT_EQ(Gains(), (std::array<float, 5>{c.effects, c.effects, c.effects, c.effects, c.music}))
        << c.levels.effects << " " << c.levels.music << " " << int{c.soundtrack};
  }
}

SideButtonSettings Settings(int32_t preset, std::array<uint16_t, 8> codes, uint8_t flag = 1) {
  SideButtonSettings s;
  s.preset = preset;
  s.side_flag = flag;
  std::copy(codes.begin(), codes.end(), s.codes);
  return s;
}

std::array<uint16_t, 8> BoardCodes(uint32_t side) {
  std::array<uint16_t, 8> codes{};
  board::GetSideButtonConfig(side, nullptr, codes.data(), nullptr);
  return codes;
}

TEST_F(StorageTest, SideButtonSettings) {
  const std::array<uint16_t, 8> preset0 = {7, 8, 9, 10, 9, 10, 110, 110};
  const std::array<uint16_t, 8> preset1 = {8, 7, 10, 9, 10, 9, 110, 110};
  board::InitSideRecords();
  // Only the preset changes: the codes stay those of the new settings where they differ from
  // the preset's.
  SideButtonSettings s = Settings(1, {7, 8, 9, 10, 9, 10, 110, 110});
  EXPECT_TRUE(UpdateSideButtonSettings(0, &s));
  EXPECT_EQ(state().slots[0].Buttons(), s);
  EXPECT_EQ(BoardCodes(0), preset0);
  // The same again: no change, still applied to the board.
  board::SetSideButtonConfig(0, 0, preset1.data(), nullptr);
  EXPECT_FALSE(UpdateSideButtonSettings(0, &s));
  EXPECT_EQ(BoardCodes(0), preset0);
  // Eight codes of 110 take the new settings' preset's codes.
  SideButtonSettings all110 = Settings(1, {110, 110, 110, 110, 110, 110, 110, 110});
  EXPECT_TRUE(UpdateSideButtonSettings(0, &all110));
  EXPECT_EQ(state().slots[0].Buttons(), Settings(1, preset1));
  // The side flag alone is a change.
  SideButtonSettings flag = Settings(1, preset1, 0);
  EXPECT_TRUE(UpdateSideButtonSettings(0, &flag));
  EXPECT_EQ(state().slots[0].Buttons().side_flag, 0);
  // Side 1 without a slot user: the board takes it, no slot does, and it reads back from the board.
  const std::vector<uint8_t> slot1(state().slots[1].bytes, state().slots[1].bytes + kStorageSlotSize);
  SideButtonSettings side1 = Settings(2, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(UpdateSideButtonSettings(1, &side1));
  EXPECT_EQ(BoardCodes(1), (std::array<uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(GetSideButtonSettings(1), side1);
  EXPECT_TRUE(std::equal(slot1.begin(), slot1.end(), state().slots[1].bytes));
  // Null settings or another side change nothing.
  EXPECT_FALSE(UpdateSideButtonSettings(0, nullptr));
  EXPECT_FALSE(UpdateSideButtonSettings(2, &side1));
  EXPECT_EQ(GetSideButtonSettings(2), side1);  // the scratch record as the last fill left it

  // Slot 0's settings on side 1, the defaults on side 0.
  ApplyStoredButtonsToSide(1);
  EXPECT_EQ(BoardCodes(1), preset1);
  EXPECT_EQ(BoardCodes(0), preset0);
  uint8_t flag0 = 9, flag1 = 9;
  board::GetSideButtonConfig(0, nullptr, nullptr, &flag0);
  board::GetSideButtonConfig(1, nullptr, nullptr, &flag1);
  EXPECT_EQ(flag0, 1);
  EXPECT_EQ(flag1, 0);
}

TEST_F(StorageTest, OneDataRoot) {
  EXPECT_STREQ(GetDataRootPrefix(0), files::kMainFileRoot);
  EXPECT_EQ(GetDataRootPrefix(1), nullptr);
  EXPECT_EQ(GetDataRootPrefix(-1), nullptr);
}

}  // namespace
}  // namespace title::live
