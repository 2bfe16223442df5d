// Values of the save-data task that the title's image would supply; all of them are ours. The
// save package's names and the device-full marker come with the title (live_values.h).
#pragma once

#include <cstdint>

namespace title::live {

// The save screens' resources archive, one of the program's own data files (data/ beside the
// game program, built from data/save_screens.farc here): entry 0 is the package thumbnail, a
// 64 x 64 PNG of ours.
inline constexpr const char* kSaveResourcesPath = "zqr/save_screens.farc";
// The save-data task's names for a save, a load and a device choice.
inline constexpr const char* kSaveTaskName = "SaveDataSave";
inline constexpr const char* kLoadTaskName = "SaveDataLoad";
inline constexpr const char* kCheckTaskName = "SaveDataCheck";
// The largest save file read; a larger one is corrupt (a save is 4,220 bytes).
inline constexpr uint32_t kMaxSaveFileSize = 64 * 1024;

// The selector's content flags for a load.
inline constexpr uint32_t kSelectorFlagsLoad = 0x100;

// Message-text ids of the machine.
inline constexpr int32_t kTextOk = 669;
inline constexpr int32_t kTextYes = 667;
inline constexpr int32_t kTextNo = 668;
inline constexpr int32_t kTextRetryLoadOfferNew = 630;
inline constexpr int32_t kTextRetryLoad = 631;
inline constexpr int32_t kTextRetryChooseDevice = 632;
inline constexpr int32_t kTextOverwrite = 633;
inline constexpr int32_t kTextCreateNew = 635;
inline constexpr int32_t kTextDeviceChosen = 645;
inline constexpr int32_t kTextSaving = 174;
inline constexpr int32_t kTextLoading = 173;

// The progress display: minimum times in milliseconds (the status icon, the window, and the
// shortest showing of an auto save), and the window's node priority.
inline constexpr uint32_t kStatusIconMinimumMs = 3000;
inline constexpr uint32_t kProgressWindowMinimumMs = 3500;
inline constexpr uint32_t kAutoSaveQuickMs = 1000;
// How long a save or load waits for its progress window to open, or for its animation to end,
// before it goes on without it (our value).
inline constexpr uint32_t kProgressWindowOpenWaitMs = 5000;
// How long the end of a run waits for a save under way to be written and closed (our value:
// the end stays within two seconds with the file layer's own wait).
inline constexpr uint32_t kSaveFinishAtEndMs = 800;

}  // namespace title::live
