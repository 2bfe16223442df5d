// Saves and loads through the save-data machine on the fake services and the real content store
// in a temporary user root: the slot requests, the task's start and end with the remembered
// device, the questions, the error messages and the timed progress display.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "title/core/app/app.h"
#include "platform/xam/local_services.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/files/posix_file_api.h"
#include "testing/files/full_device.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/installed_content_store.h"
#include "title/board/board.h"
#include "title/files/files.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/screen_layer.h"
#include "testing/live/live_fixture.h"
#include "title/live/save_data/save_data.h"
#include "title/live/storage/storage_log.h"
#include "title/live/save_data/save_data_constants.h"

namespace title::live {
namespace {

namespace fs = std::filesystem;
using platform::xam::MessageBoxAnswer;

constexpr uint64_t kXuid = 0x0009000000000A01ull;
constexpr uint64_t kOtherXuid = 0x0009000000000B02ull;

class SaveDataTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    temp_ = std::make_unique<test::xam::TempContentStore>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The program's own data files: the save screens' archive.
    temp_->files().MapDevice("zqr", ZQR_SAVE_SCREENS_DIR);
    files::AcquireFileSystem();
    files::StartFileSystem();
    frontend::BuildSceneRegistry();
    xam().SignIn(0, kXuid, "Alpha");
    StartListener();
    RefreshSigninState();
    InstallLiveUpperCalls();
    ConstructStorageObjects();
    ConstructSaveContextObject();
    ConstructSaveDataRequestTask();
    StorageState& s = GetStorageState();
    for (StorageSlot& slot : s.slots) InitStorageSlot(slot);
    s.slot_user[0] = 0;
    s.slot_user[1] = -1;
    s.award_recording[0] = 1;
    // Texts that tell the boxes apart: each message is its id.
    for (int32_t id : {623, 630, 631, 632, 633, 635, 636, 642, 644, 645, 653, 654, 657, 658, 667, 668, 669}) {
      texts().Put(static_cast<uint32_t>(id), std::to_string(id));
    }
    texts().Set(648, "648 short by {KB} KB");
    test::journal::SetResult("IsStorageAvailable", 1);
  }
  void TearDown() override {
    if (SaveContext* c = SaveContextObject()) {
      EXPECT_EQ(c->package_event, 0u);
      EXPECT_EQ(c->file, 0u);
    }
    DestroySaveDataRequestTask();
    DestroySaveContextObject();
    DestroyStorageObjects();
    frontend::DestroySceneRegistry();
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    temp_.reset();
    LiveTest::TearDown();
  }

  SaveContext& Context() { return *SaveContextObject(); }
  // One frame of the title: the platform pump and the notifications, the file pump, the tasks.
  void Tick() {
    // The file worker finishes writes in real time: a frame leaves it a moment.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    PumpConsoleServices();
    LastSigninNotificationResult() = HandleSigninNotifications();
    files::PumpFiles();
    base::RunTasks();
  }
  // Runs frames until the request the starter started has ended (the task manager runs its
  // steps); the message texts of the boxes it showed. Each frame is `frame_ms` on the fake clock.
  std::vector<std::string> RunRequest(uint32_t frame_ms = 16, int limit = 2000) {
    SaveContext& c = Context();
    const size_t boxes = xam().dialogs().opened.size();
    int frames = 0;
    shown_from_ = 0;
    shown_ms_ = 0;
    while (frames++ < limit) {
      if (xam().dialogs().open && !answers_.empty()) {
        xam().dialogs().answer = answers_.front();
        answers_.pop_front();
        if (uncancel_after_answer_) temp_->store().selector_cancels = false;
      }
      if (!window_never_opens_) FinishWindowAnimation();
      if (overwrite_mount_fails_ && c.machine_state == 23) {
        temp_->store().fail_next_mount = platform::xam::kErrorFunctionFailed;
        overwrite_mount_fails_ = false;
      }
      if (remove_device_at_question_ && c.machine_state == 14) {
        temp_->store().RemoveDevice();  // posts the storage-devices notification
        remove_device_at_question_ = false;
      }
      if (mount_at_once_ && c.machine_state == 23) {
        temp_->store().complete_next_at_once = true;
        mount_at_once_ = false;
      }
      const int32_t before = c.machine_state;
      // A file request in flight is waited for before the clock moves on: the fake clock then
      // measures the machine's own steps, not how long a loaded machine's disk takes.
      if (c.file != 0) {
        uint32_t bytes = 0;
        (void)rex::files::CurrentFileApi().GetAsyncFileResult(c.file, &c.file_async, &bytes, true);
      }
      xam().AdvanceMs(frame_ms);
      Tick();
      if ((before == 17 || before == 21) && c.machine_state != before) shown_from_ = platform::xam::GetTickCountMs();
      if (before == kSaveStateIdle && c.machine_state == kSaveStateFinished) {
        shown_ms_ = shown_from_ != 0 ? platform::xam::GetTickCountMs() - shown_from_ : 0;
      }
      if (IsSaveDataTaskIdle() != 0) break;
    }
    EXPECT_LT(frames, limit) << "the request did not finish; state " << c.machine_state;
    std::vector<std::string> shown;
    for (size_t i = boxes; i < xam().dialogs().opened.size(); ++i) shown.push_back(xam().dialogs().opened[i].text);
    return shown;
  }
  // The progress window's opening and closing animations end at once (no scene data here).
  static void FinishWindowAnimation() {
    frontend::MenuWindow& w = frontend::SaveProgressWindow();
    if (w.state == frontend::kWindowOpening) w.state = frontend::kWindowOpen;
    if (w.state == frontend::kWindowClosing) frontend::ResetWindow(w);
  }
  fs::path PackageFolder() const { return temp_->PackageFolder(kXuid, test::title_values::StandardLiveValues().saveContentName); }
  std::vector<uint8_t> SavedFile() const { return test::xam::TempContentStore::ReadAll(PackageFolder() / "data.bin"); }
  void ChooseDevice() {
    StartBackupCheck(0);
    EXPECT_EQ(RunRequest(), std::vector<std::string>{"645"});
  }


 public:
  test::xam::FakeServices& Xam() { return xam(); }
  std::unique_ptr<test::xam::TempContentStore> temp_;
  // The package mount of the next create completes inside its call.
  bool mount_at_once_ = false;
  // The mount of the next create fails.
  bool overwrite_mount_fails_ = false;
  // The selector stops cancelling once a box has been answered.
  bool uncancel_after_answer_ = false;
  // The progress window stays in its opening animation (as with no scene data for its kind).
  bool window_never_opens_ = false;
  // The device goes away while the overwrite question is up.
  bool remove_device_at_question_ = false;

 protected:
  int elapsed_frames_ = 0;
  // Answers of the next boxes, in order (then the dialogs' automatic answer).
  std::deque<MessageBoxAnswer> answers_;
  // How long the progress display showed in the last request (fake milliseconds).
  uint32_t shown_from_ = 0;
  uint32_t shown_ms_ = 0;
};

constexpr MessageBoxAnswer kYes{false, 0};
constexpr MessageBoxAnswer kNo{false, 1};

TEST_F(SaveDataTest, AnInteractiveSaveWritesAFileThatValidates) {
  xam().dialogs().auto_answer = MessageBoxAnswer{};
  ChooseDevice();
  EXPECT_EQ(GetOnlineState().storage_devices[0], platform::xam::kLocalStorageDevice);
  EXPECT_EQ(GetOnlineState().device_used[0], 0);

  StorageSlot& slot = GetStorageState().slots[0];
  slot.SetOption(3, 7);
  RequestSlotSave(0, 0);
  EXPECT_FALSE(IsSaveDataIdle());
  EXPECT_TRUE(RunRequest().empty());  // a new package: no question
  EXPECT_EQ(Context().succeeded, 1);
  EXPECT_EQ(Context().result_flag, 1);  // a new package was made
  const std::vector<uint8_t> file = SavedFile();
  ASSERT_EQ(file.size(), 4220u);
  EXPECT_TRUE(ValidateSaveBlock(rex::ByteView(file.data(), file.size()), kBackupSaveTag));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.end()), std::vector<uint8_t>(slot.bytes, slot.bytes + 4204));
  EXPECT_EQ(GetOnlineState().device_used[0], 1);
  EXPECT_TRUE(IsSaveDataIdle());

  // The package's thumbnail is entry 0 of the save screens' archive: our 64 x 64 PNG.
  const std::vector<uint8_t> archive =
      test::xam::TempContentStore::ReadAll(fs::path(ZQR_SAVE_SCREENS_DIR) / "save_screens.farc");
  files::ArchiveDirectory directory;
  ASSERT_EQ(files::ParseArchiveDirectory(&directory, archive.data(), static_cast<uint32_t>(archive.size())), 1u);
  const uint8_t* image = files::GetArchiveEntryData(&directory, 0);
  const uint32_t image_size = files::GetArchiveEntrySize(&directory, 0);
  ASSERT_NE(image, nullptr);
  const rex::ByteView png(image, image_size);
  ASSERT_TRUE(png.Has(0, 24));
  EXPECT_EQ(png.Be32(0), 0x89504E47u);  // the PNG signature
  EXPECT_EQ(png.Be32(12), 0x49484452u);  // IHDR
  EXPECT_EQ(png.Be32(16), 64u);
  EXPECT_EQ(png.Be32(20), 64u);
  EXPECT_EQ(test::xam::TempContentStore::ReadAll(PackageFolder() / platform::xam::kPackageThumbnailFile),
            std::vector<uint8_t>(image, image + image_size));
}

TEST_F(SaveDataTest, AnAutoSaveOverwritesWithoutAskingOnlyOnADeviceUsedBefore) {
  xam().dialogs().auto_answer = MessageBoxAnswer{};
  ChooseDevice();
  RequestSlotSave(0, 0);
  RunRequest();
  const std::vector<uint8_t> first = SavedFile();
  ASSERT_EQ(first.size(), 4220u);

  // A new device choice forgets that the device was used: the auto save asks first.
  ChooseDevice();
  StorageSlot& slot = GetStorageState().slots[0];
  slot.SetOption(4, 9);
  xam().dialogs().auto_answer = MessageBoxAnswer{false, 1};  // "no"
  RequestSlotSave(1, 0);
  EXPECT_EQ(RunRequest(), std::vector<std::string>{"633"});
  EXPECT_EQ(SavedFile(), first);
  EXPECT_EQ(Context().succeeded, 0);
  xam().dialogs().auto_answer = MessageBoxAnswer{};  // "yes"
  RequestSlotSave(1, 0);
  EXPECT_EQ(RunRequest(), std::vector<std::string>{"633"});
  EXPECT_NE(SavedFile(), first);
  EXPECT_EQ(Context().result_flag, 0);  // the package was there

  // Used now: the next auto save overwrites at once.
  slot.SetOption(4, 10);
  RequestSlotSave(1, 0);
  EXPECT_TRUE(RunRequest().empty());
  EXPECT_EQ(SavedFile()[16 + 16 + 16], 0);  // option word 4, big-endian 10
  EXPECT_EQ(SavedFile()[16 + 16 + 16 + 3], 10);

  // With auto-save off the conditional save starts nothing; the unconditional one does.
  slot.SetAutoSave(0);
  RequestSlotSave(1, 0);
  EXPECT_TRUE(IsSaveDataIdle());
  RequestSlotSave(0, 0);
  EXPECT_FALSE(IsSaveDataIdle());
  RunRequest();
}

TEST_F(SaveDataTest, ALoadRestoresSlotZeroAndAppliesIt) {
  xam().dialogs().auto_answer = MessageBoxAnswer{};
  ChooseDevice();
  StorageSlot& slot = GetStorageState().slots[0];
  slot.SetAwardWord(0, (1u << 3) | (1u << 11) | (1u << 12));  // award 12 is not kept
  SideButtonSettings buttons = slot.Buttons();
  buttons.preset = 2;
  slot.SetButtons(buttons);
  RequestSlotSave(0, 0);
  RunRequest();
  const std::vector<uint8_t> saved(slot.bytes, slot.bytes + kStorageSlotSize);

  InitStorageSlot(slot);
  GetProfileSyncRequest() = ProfileSyncRequest{};
  RequestSlotLoad(0, 0, 0);
  EXPECT_TRUE(RunRequest().empty());
  EXPECT_EQ(std::vector<uint8_t>(slot.bytes, slot.bytes + kStorageSlotSize), saved);
  EXPECT_EQ(Context().result_flag, 1);  // the user made the package
  EXPECT_EQ(GetStorageState().award_recording[0], 1);
  EXPECT_EQ(GetProfileSyncRequest().award_words[0], (1u << 3) | (1u << 11));  // marked again for the award task
  int32_t preset = -1;
  board::GetSideButtonConfig(0, &preset, nullptr, nullptr);
  EXPECT_EQ(preset, 2);  // side 0 took the loaded slot's buttons
}

TEST_F(SaveDataTest, AFailedLoadTurnsAutoSaveOffAndAnotherProfilesSaveStopsAwards) {
  xam().dialogs().auto_answer = MessageBoxAnswer{};
  ChooseDevice();
  // A save file that does not validate: corrupt (657), the slot unchanged, auto-save off.
  std::vector<uint8_t> bad = test::xam::MakeSaveImage(5);
  bad[100] ^= 1;
  temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"Quorvane", {{"data.bin", bad}});
  StorageSlot& slot = GetStorageState().slots[0];
  slot.SetOption(2, 6);
  const std::vector<uint8_t> before(slot.bytes, slot.bytes + kStorageSlotSize);
  RequestSlotLoad(0, 0, 0);
  EXPECT_EQ(RunRequest(), std::vector<std::string>{"657"});
  EXPECT_EQ(slot.AutoSave(), 0);
  slot.SetAutoSave(1);
  EXPECT_EQ(std::vector<uint8_t>(slot.bytes, slot.bytes + kStorageSlotSize), before);

  // A sound save that another profile made: loaded, and award recording off for the slot.
  std::vector<uint8_t> good(kSaveHeaderSize + kStorageSlotSize);
  StorageSlot other;
  InitStorageSlot(other);
  other.SetAwardWord(0, 1u << 5);
  WriteSaveBlock(rex::MutableByteView(good.data(), good.size()), kBackupSaveTag, other.view());
  temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kOtherXuid, u"Quorvane", {{"data.bin", good}});
  GetProfileSyncRequest() = ProfileSyncRequest{};
  RequestSlotLoad(0, 0, 0);
  EXPECT_TRUE(RunRequest().empty());
  EXPECT_EQ(slot.AwardWord(0), 1u << 5);
  EXPECT_EQ(Context().result_flag, 0);
  EXPECT_EQ(GetStorageState().award_recording[0], 0);
  EXPECT_EQ(GetProfileSyncRequest().pending, 0);
}

TEST_F(SaveDataTest, ErrorsShowTheirMessageAndReportFailure) {
  const uint64_t need = platform::xam::ComputeContentSize(4220, 0);
  struct Case {
    const char* name;
    bool choose_device;
    bool load;
    std::function<void(SaveDataTest&)> setup;
    std::vector<std::string> boxes;
    std::pair<int, int> completion;
  };
  const Case cases[] = {
      {"signed out", true, false, [](SaveDataTest& t) { t.Xam().SignOut(0); RefreshSigninState(); }, {"623"}, {0, 0}},
      {"device gone", true, false, [](SaveDataTest& t) { t.temp_->store().RemoveDevice(); }, {"642"}, {0, 0}},
      {"no device remembered", false, false, nullptr, {"644"}, {0, 0}},
      {"no package to load", true, true, nullptr, {"636"}, {0, 0}},
      {"corrupt device", true, false,
       [](SaveDataTest& t) { t.temp_->store().fail_next_mount = platform::xam::kErrorFileCorrupt; }, {"653"}, {0, 0}},
      {"one byte short", true, false, [need](SaveDataTest& t) { t.temp_->store().free_bytes = need - 1; },
       {"648 short by 1 KB"}, {0, 0}},
      {"just enough room", true, false, [need](SaveDataTest& t) { t.temp_->store().free_bytes = need; }, {}, {1, 1}},
      // A mount over at once is polled as a finished request: the save is still written.
      {"mount over at once", true, false, [](SaveDataTest& t) { t.mount_at_once_ = true; }, {}, {1, 1}},
      {"write cut short", true, false, [](SaveDataTest&) { test::files::FillDeviceAfter(100); }, {"654"},
       {0, 0}},
      // The new package cannot be finished (its metadata's place is taken by a folder that
      // cannot be set aside): the save failed.
      {"package not finished", true, false,
       [](SaveDataTest& t) {
         const fs::path folder = t.temp_->PackageFolder(kXuid, test::title_values::StandardLiveValues().saveContentName);
         fs::create_directories(folder / platform::xam::kPackageMetadataFile);
         std::ofstream(folder / (std::string(platform::xam::kPackageMetadataFile) + ".bad")) << "kept";
       },
       {"654"}, {0, 0}},
      // A folder in the metadata's place is set aside: the save is made.
      {"a folder in the metadata's place", true, false,
       [](SaveDataTest& t) {
         fs::create_directories(t.temp_->PackageFolder(kXuid, test::title_values::StandardLiveValues().saveContentName) /
                                platform::xam::kPackageMetadataFile);
       },
       {}, {1, 1}},
      // A refused thumbnail ends the save with the platform's own code: a corrupt device.
      {"thumbnail refused", true, false,
       [](SaveDataTest& t) { t.temp_->store().fail_next_thumbnail = platform::xam::kErrorFileCorrupt; }, {"653"},
       {0, 0}},
      // A file far larger than a save is corrupt, and is not given a buffer of its size.
      {"oversized save file", true, true,
       [](SaveDataTest& t) {
         t.temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", {{"data.bin", std::vector<uint8_t>(70000, 1)}});
       },
       {"657"}, {0, 0}},
      // The old package cannot be opened to measure its file: nothing stays open or referred to.
      {"old package fails to open", true, false,
       [](SaveDataTest& t) {
         t.temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", {{"data.bin", test::xam::MakeSaveImage(1)}});
         t.overwrite_mount_fails_ = true;
       },
       {"633", "654"}, {0, 0}},
      {"load failed", true, true,
       [](SaveDataTest& t) {
         t.temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", {{"data.bin", test::xam::MakeSaveImage(1)}});
         t.temp_->store().fail_next_mount = platform::xam::kErrorFunctionFailed;
       },
       {"658"}, {0, 0}},
  };
  xam().dialogs().auto_answer = kYes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_->root() / platform::xam::kContentFolder);
    xam().SignIn(0, kXuid, "Alpha");
    RefreshSigninState();
    GetOnlineState().storage_devices[0] = 0;
    temp_->store().RestoreDevice();
    temp_->store().free_bytes.reset();
    if (c.choose_device) ChooseDevice();
    if (c.setup) c.setup(*this);
    // The completion is a function object that keeps what it heard.
    std::vector<std::pair<int, int>> completions;
    const auto record = [&completions](uint8_t succeeded, uint8_t flag) { completions.emplace_back(succeeded, flag); };
    StorageSlot& slot = GetStorageState().slots[0];
    if (c.load) {
      PrepareBackupLoad(0, slot.bytes, kStorageSlotSize, 0, 0, record);
    } else {
      PrepareBackupSave(0, slot.bytes, kStorageSlotSize, 0, record);
    }
    EXPECT_EQ(RunRequest(), c.boxes);
    EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{c.completion}));
    EXPECT_EQ(temp_->store().MountedCount(), 0u);
    EXPECT_EQ(Context().package_event, 0u);
    EXPECT_EQ(Context().opened_item, nullptr);
    if (!c.load && c.boxes != std::vector<std::string>{"633", "654"}) {
      EXPECT_EQ(SavedFile().size(), c.completion.first != 0 ? 4220u : 0u);
    }
  }
}

// A save over an old package needs only the room its file grows by: an old file already 4220
// bytes long needs none, so the save goes through on a full device; a shorter one needs the
// difference, and a package without its save file the whole 4220 bytes.
TEST_F(SaveDataTest, AnOverwriteNeedsOnlyTheRoomItsFileGrowsBy) {
  struct Case {
    const char* name;
    int old_size;  // -1: the package holds no save file
    uint64_t free_bytes;
    std::vector<std::string> boxes;
    std::pair<int, int> completion;
  };
  const Case cases[] = {
      {"a whole file, on a full device", 4220, 0, {"633"}, {1, 0}},
      {"a shorter file, one byte short", 4000, 219, {"633", "648 short by 1 KB"}, {0, 0}},
      {"a shorter file, just enough room", 4000, 220, {"633"}, {1, 0}},
      {"no save file, one byte short", -1, 4219, {"633", "648 short by 1 KB"}, {0, 0}},
      {"no save file, just enough room", -1, 4220, {"633"}, {1, 0}},
  };
  xam().dialogs().auto_answer = kYes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_->root() / platform::xam::kContentFolder);
    temp_->store().free_bytes.reset();
    GetOnlineState().storage_devices[0] = 0;
    ChooseDevice();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<uint8_t> old;
    if (c.old_size >= 0) {
      old = test::xam::MakeSaveImage(3);
      old.resize(static_cast<size_t>(c.old_size));
      files.emplace_back("data.bin", old);
    }
    temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", files);
    temp_->store().free_bytes = c.free_bytes;
    std::vector<std::pair<int, int>> completions;
    StorageSlot& slot = GetStorageState().slots[0];
    PrepareBackupSave(0, slot.bytes, kStorageSlotSize, 0,
                      [&completions](uint8_t succeeded, uint8_t flag) { completions.emplace_back(succeeded, flag); });
    EXPECT_EQ(RunRequest(), c.boxes);
    EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{c.completion}));
    EXPECT_EQ(temp_->store().MountedCount(), 0u);
    if (c.completion.first != 0) {
      const std::vector<uint8_t> file = SavedFile();
      ASSERT_EQ(file.size(), 4220u);
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.end()), std::vector<uint8_t>(slot.bytes, slot.bytes + 4204));
    } else {
      EXPECT_EQ(SavedFile(), old);  // the old package as it was
    }
  }
}

// The run's end (every task ended, as the title's stop does) in each state of a save: a save the
// player asked for whose device is chosen is finished first, from the start of its progress
// display on; one still at the overwrite question, or whose device went away while it was up,
// is dropped and the old save stays.
TEST_F(SaveDataTest, TheRunsEndFinishesAChosenSaveAndDropsOneAtAQuestion) {
  enum : int32_t { kAtQuestion = 14, kAtProgressStart = 21, kAtProgressWindow = 22, kAtWrite = 24 };
  struct Case {
    const char* name;
    bool old_package;
    bool answer_yes;
    bool device_goes;
    int32_t end_at;
    std::pair<int, int> completion;
  };
  const Case cases[] = {
      {"a new package, at its progress start", false, false, false, kAtProgressStart, {1, 1}},
      {"a new package, waiting for the progress window", false, false, false, kAtProgressWindow, {1, 1}},
      {"a new package, being written", false, false, false, kAtWrite, {1, 1}},
      {"an overwrite answered yes, at its progress start", true, true, false, kAtProgressStart, {1, 0}},
      {"at the overwrite question", true, false, false, kAtQuestion, {0, 0}},
      {"answered yes after the device went away", true, true, true, kAtProgressStart, {0, 0}},
  };
  const std::vector<uint8_t> old = test::xam::MakeSaveImage(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_->root() / platform::xam::kContentFolder);
    temp_->store().RestoreDevice();
    GetOnlineState().storage_devices[0] = 0;
    xam().dialogs().auto_answer = kYes;
    ChooseDevice();
    if (c.old_package) {
      temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", {{"data.bin", old}});
    }
    xam().dialogs().auto_answer.reset();
    std::vector<std::pair<int, int>> completions;
    StorageSlot& slot = GetStorageState().slots[0];
    slot.SetOption(5, 11);
    PrepareBackupSave(0, slot.bytes, kStorageSlotSize, 0,
                      [&completions](uint8_t succeeded, uint8_t flag) { completions.emplace_back(succeeded, flag); });
    SaveContext& context = Context();
    for (int frames = 0; context.machine_state != c.end_at; ++frames) {
      ASSERT_LT(frames, 2000) << "the save never reached state " << c.end_at << "; it is in " << context.machine_state;
      if (context.machine_state == kAtQuestion && xam().dialogs().open) {
        if (c.device_goes) temp_->store().RemoveDevice();
        if (c.answer_yes) xam().dialogs().answer = kYes;
      }
      FinishWindowAnimation();
      xam().AdvanceMs(16);
      Tick();
    }
    // The run ends: every task is asked to end, and the title waits for their ends.
    rex::log::ScopedCapture capture(rex::log::Level::kInfo);
    base::EndAllTasks();
    for (int passes = 0; IsSaveDataTaskIdle() == 0; ++passes) {
      ASSERT_LT(passes, 100) << "the save task did not end";
      base::RunTasks();
    }
    // The save layer's own lines (the content store below it says what it writes in its own).
    const std::vector<std::string> said = capture.sink().Messages(kStorage.name);
    // A dropped save is not tried at all.
    const std::vector<std::string> finished = {"a save is under way as its request ends: it is finished first",
                                               "the save under way was finished"};
    EXPECT_EQ(said, c.completion.first != 0 ? finished : std::vector<std::string>{});
    EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{c.completion}));
    EXPECT_EQ(temp_->store().MountedCount(), 0u);
    EXPECT_EQ(context.package_event, 0u);
    EXPECT_EQ(context.file, 0u);
    if (c.completion.first != 0) {
      const std::vector<uint8_t> file = SavedFile();
      ASSERT_EQ(file.size(), 4220u);
      EXPECT_TRUE(ValidateSaveBlock(rex::ByteView(file.data(), file.size()), kBackupSaveTag));
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.end()), std::vector<uint8_t>(slot.bytes, slot.bytes + 4204));
    } else {
      EXPECT_EQ(SavedFile(), old);  // the old save, untouched
    }
  }
}

// The device's listing through the enumeration steps: the packages whose name holds the save's
// name anywhere in it, in the device's order and at most 100 of them; a name that fills all 42
// bytes with no terminator is compared whole; the packages of other names are left out. Then
// who made a package: 1 only for the user's own, 0 for another profile's and whenever the
// platform's call fails.
TEST_F(SaveDataTest, TheListingKeepsOnlyPackagesOfTheSavesNameAndAsksWhoMadeThem) {
  const std::string save = test::title_values::StandardLiveValues().saveContentName;
  ASSERT_LT(save.size(), 30u);
  // The device lists its packages sorted by name. The first one's name is 42 bytes long and
  // ends with the save's name.
  const std::string full = "0" + std::string(kContentFileNameSize - 1 - save.size(), 'X') + save;
  ASSERT_EQ(full.size(), kContentFileNameSize);
  std::vector<std::string> matching{full};
  for (unsigned i = 0; i < 104; ++i) {
    matching.push_back(fmt::format("A{:03}", i) + save + (i % 2 == 0 ? "" : "B"));
  }
  for (const std::string& name : matching) temp_->PlantPackage(kXuid, name, kXuid, u"mine");
  // Other names, among the matching ones in the device's order: another game's, the save's name
  // cut short, with a letter changed, and a 42-byte name that holds only the save name's start.
  std::string near = save;
  near.back() = near.back() == 'Q' ? 'R' : 'Q';
  const std::string others[] = {"A000OTHERGAME", "0" + save.substr(0, save.size() - 1), "A050" + near,
                                "1" + std::string(kContentFileNameSize - save.size(), 'X') + save.substr(0, save.size() - 1)};
  for (const std::string& name : others) temp_->PlantPackage(kXuid, name, kXuid, u"other");

  SaveContext& c = Context();
  std::vector<platform::xam::XContentData> list(kContentListCapacity);
  c.user = 0;
  c.device = platform::xam::kLocalStorageDevice;
  c.list = list.data();
  std::memset(c.content_name, 0, sizeof c.content_name);
  std::memcpy(c.content_name, save.data(), save.size());
  ASSERT_EQ(StartContentEnumeration(c, platform::xam::kContentTypeSavedGame), 1);
  uint8_t collected = 0;
  for (int frame = 0; frame < 200 && collected == 0; ++frame) {
    PumpConsoleServices();
    collected = CollectEnumeratedContent(c, c.content_name);
  }
  ASSERT_EQ(collected, 1);
  EXPECT_EQ(c.enumerator, 0xFFFFFFFFu);
  std::vector<std::string> listed;
  for (uint32_t i = 0; i < c.list_count; ++i) {
    listed.emplace_back(list[i].file_name, strnlen(list[i].file_name, kContentFileNameSize));
  }
  std::sort(matching.begin(), matching.end());
  matching.resize(kContentListCapacity);
  EXPECT_EQ(listed, matching);

  // Who made the package.
  temp_->PlantPackage(kXuid, "A900" + save, kOtherXuid, u"another profile's");
  fs::create_directories(temp_->PackageFolder(kXuid, "A901" + save) / platform::xam::kPackageMetadataFile);
  struct Creator {
    const char* name;
    std::string file_name;
    bool device_gone;
    uint8_t made_by_user;
  };
  const Creator creators[] = {
      {"the user's own", matching[1], false, 1},
      {"another profile's", "A900" + save, false, 0},
      {"not on the device", "A999" + save, false, 0},
      {"metadata unreadable", "A901" + save, false, 0},
      {"device gone", matching[1], true, 0},
  };
  for (const Creator& k : creators) {
    SCOPED_TRACE(k.name);
    if (k.device_gone) temp_->store().RemoveDevice();
    const platform::xam::XContentData record = test::xam::MakeContentData(k.file_name);
    EXPECT_EQ(CheckSaveCreator(c, &record), k.made_by_user);
    temp_->store().RestoreDevice();
  }
  c.list = nullptr;
  c.list_count = 0;
  c.device = 0;
}

// A load with no save to load asks to create one (635); when that save cannot be written, the
// box says that the game could not be saved (654), not that a save could not be read (658).
TEST_F(SaveDataTest, ALoadThatCreatesANewSaveFailsAsASave) {
  xam().dialogs().auto_answer = kYes;
  ChooseDevice();
  test::files::FillDeviceAfter(100);
  std::vector<std::pair<int, int>> completions;
  PrepareBackupLoad(0, GetStorageState().slots[0].bytes, kStorageSlotSize, 1, 0,
                    [&completions](uint8_t succeeded, uint8_t flag) { completions.emplace_back(succeeded, flag); });
  EXPECT_EQ(RunRequest(), (std::vector<std::string>{"635", "654"}));
  EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(temp_->store().MountedCount(), 0u);
}

// The storage notification while the overwrite question is up: the request forgets the device
// at once, so "yes" ends in message 642 before anything is written, and the user's device is
// not remembered.
TEST_F(SaveDataTest, ADeviceThatGoesAwayDuringAQuestionIsForgotten) {
  xam().dialogs().auto_answer = kYes;
  ChooseDevice();
  temp_->PlantPackage(kXuid, test::title_values::StandardLiveValues().saveContentName, kXuid, u"q", {{"data.bin", test::xam::MakeSaveImage(1)}});
  remove_device_at_question_ = true;
  std::vector<std::pair<int, int>> completions;
  PrepareBackupSave(0, GetStorageState().slots[0].bytes, kStorageSlotSize, 0,
                    [&completions](uint8_t succeeded, uint8_t flag) { completions.emplace_back(succeeded, flag); });
  EXPECT_EQ(RunRequest(), (std::vector<std::string>{"633", "642"}));
  EXPECT_EQ(completions, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(GetOnlineState().storage_devices[0], 0u);
  EXPECT_EQ(temp_->store().MountedCount(), 0u);
}

TEST_F(SaveDataTest, QuestionsAndTheSelectorRetryLoop) {
  // A cancelled selector asks again; "no" (the focus) opens it again, "yes" gives up.
  temp_->store().selector_cancels = true;
  answers_ = {kNo, kYes};
  RequestSlotLoad(0, 0, 0);
  EXPECT_EQ(RunRequest(), (std::vector<std::string>{"631", "631"}));
  EXPECT_EQ(xam().dialogs().opened.back().focus, 1u);
  answers_ = {kYes};
  RequestSlotLoad(1, 0, 0);
  EXPECT_EQ(RunRequest(), std::vector<std::string>{"630"});
  xam().dialogs().auto_answer = kYes;
  StartBackupCheck(0);
  // The choice itself: the selector cancelled once, asked again, then the device taken.
  temp_->store().selector_cancels = true;
  uncancel_after_answer_ = true;
  answers_ = {kNo};
  RunRequest();
  uncancel_after_answer_ = false;
  EXPECT_EQ(xam().dialogs().opened.back().text, "645");
  EXPECT_EQ(xam().dialogs().opened[xam().dialogs().opened.size() - 2].text, "632");
  EXPECT_EQ(GetOnlineState().storage_devices[0], platform::xam::kLocalStorageDevice);

  // A load with no save offers a new one: "yes" writes the slot as a new save, timed as a save.
  answers_ = {kYes};
  RequestSlotLoad(1, 0, 0);
  EXPECT_EQ(RunRequest(), std::vector<std::string>{"635"});
  EXPECT_EQ(SavedFile().size(), 4220u);
  EXPECT_GE(shown_ms_, kProgressWindowMinimumMs);
  // "no" goes back to the device question, where "yes" gives up.
  fs::remove_all(temp_->root() / platform::xam::kContentFolder);
  answers_ = {kNo, kYes};
  RequestSlotLoad(1, 0, 0);
  EXPECT_EQ(RunRequest(), (std::vector<std::string>{"635", "630"}));
  EXPECT_FALSE(fs::exists(PackageFolder()));
}

TEST_F(SaveDataTest, TheProgressShowsForItsMinimumTime) {
  xam().dialogs().auto_answer = kYes;
  ChooseDevice();
  RequestSlotSave(0, 0);
  RunRequest(16);
  EXPECT_GE(shown_ms_, kProgressWindowMinimumMs);
  EXPECT_LT(shown_ms_, kProgressWindowMinimumMs + 100);
  // An auto save over a used device: the icon for a second when the save is quick, for
  // three seconds when it is not.
  RequestSlotSave(1, 0);
  RunRequest(16);
  EXPECT_GE(shown_ms_, kAutoSaveQuickMs);
  EXPECT_LT(shown_ms_, kAutoSaveQuickMs + 100);
  RequestSlotSave(1, 0);
  RunRequest(700);
  EXPECT_GE(shown_ms_, kStatusIconMinimumMs);
  EXPECT_LT(shown_ms_, kStatusIconMinimumMs + 5 * 700);
}

TEST_F(SaveDataTest, ASaveGoesOnWhenItsProgressWindowNeverOpens) {
  auto sink = std::make_shared<rex::log::CaptureSink>();
  rex::log::AddSink(sink);
  xam().dialogs().auto_answer = kYes;
  ChooseDevice();
  window_never_opens_ = true;
  RequestSlotSave(0, 0);
  const uint32_t start = platform::xam::GetTickCountMs();
  RunRequest(16);
  rex::log::RemoveSink(sink);
  EXPECT_GE(platform::xam::GetTickCountMs() - start, kProgressWindowOpenWaitMs);
  EXPECT_FALSE(SavedFile().empty());
  const std::vector<std::string> lines = sink->Messages("storage");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("did not open") != std::string::npos; }));
}

// --- two processes over the local stand-in and one user root ------------------------------------

// The slot pattern the first process saves and the second expects.
void FillPattern(StorageSlot& slot) {
  for (uint32_t i = 0; i < kBackupPageSize; ++i) slot.MutableBackupPage().data()[i] = static_cast<uint8_t>(i * 13u + 7);
  slot.SetBackupValid(1);
  slot.SetOption(5, 3);
}

// One side of the two-process run, run by the parent below in a process of its own (it is
// skipped otherwise): "save" picks the device and saves slot 0, "load" picks it and loads.
TEST_F(SaveDataTest, DISABLED_ChildProcess) {
  const char* mode = std::getenv("ZQR_SAVE_CHILD_MODE");
  const char* root = std::getenv("ZQR_SAVE_CHILD_ROOT");
  ASSERT_TRUE(mode != nullptr && root != nullptr);
  rex::SettingsRegistry settings;
  settings.SetText(rex::SettingLayer::kCommandLine, "app.user_root", root);
  settings.SetText(rex::SettingLayer::kCommandLine, "xam.auto_dialogs", "true");
  std::unique_ptr<platform::xam::SystemServices> local = platform::xam::MakeLocalServices(&settings);
  platform::xam::InstallServices(local.get());
  StartListener();
  rex::files::PosixFileApi api;
  api.MapDevice("zqr", ZQR_SAVE_SCREENS_DIR);
  rex::files::ScopedFileApi installed(&api);
  platform::xam::ContentStore store(root, &api);
  test::xam::InstallContentStore(&store);
  StorageSlot& slot = GetStorageState().slots[0];
  StartBackupCheck(0);
  RunRequest();
  ASSERT_EQ(Context().succeeded, 1);
  if (std::string(mode) == "save") {
    FillPattern(slot);
    RequestSlotSave(0, 0);
    RunRequest();
    EXPECT_EQ(Context().succeeded, 1);
  } else {
    RequestSlotLoad(0, 0, 0);
    RunRequest();
    EXPECT_EQ(Context().succeeded, 1);
    StorageSlot expected;
    InitStorageSlot(expected);
    FillPattern(expected);
    EXPECT_EQ(std::vector<uint8_t>(slot.bytes, slot.bytes + kStorageSlotSize),
              std::vector<uint8_t>(expected.bytes, expected.bytes + kStorageSlotSize));
  }
  test::xam::InstallContentStore(&temp_->store());
  platform::xam::InstallServices(&Xam());
}

int RunChild(const std::string& mode, const std::string& root) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ZQR_SAVE_CHILD_MODE", mode.c_str(), 1);
    ::setenv("ZQR_SAVE_CHILD_ROOT", root.c_str(), 1);
    ::execl("/proc/self/exe", "save_data_child", "--gtest_filter=SaveDataTest.DISABLED_ChildProcess",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SaveDataProcesses, OneProcessSavesAndTheNextLoadsTheSameSlot) {
  const fs::path root = fs::temp_directory_path() / ("zqr_save_processes_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ASSERT_EQ(RunChild("save", root.string()), 0);
  ASSERT_EQ(RunChild("load", root.string()), 0);
  // One profile, one package folder with its metadata, its thumbnail and its save file.
  std::vector<fs::path> packages;
  for (const auto& profile : fs::directory_iterator(root / platform::xam::kContentFolder)) {
    for (const auto& type : fs::directory_iterator(profile.path())) {
      if (!type.is_directory()) continue;  // the profile's player record
      for (const auto& package : fs::directory_iterator(type.path())) packages.push_back(package.path());
    }
  }
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].filename(), test::title_values::StandardLiveValues().saveContentName);
  EXPECT_EQ(test::xam::TempContentStore::Names(packages[0]),
            (std::vector<std::string>{".package", platform::xam::kPackageThumbnailFile, "data.bin"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace title::live
