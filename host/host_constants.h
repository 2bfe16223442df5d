// Title addresses and title data layouts the host shell relies on. Where the console image
// would supply a value and none is given, the value here is ours (marked so).
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

// Guest image.
inline constexpr uint32_t kCodeBase = 0x820F0000;
inline constexpr uint32_t kCodeSize = 0x003A9B74;
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x014C0000;
// Ours: the title's process entry.
inline constexpr uint32_t kProcessEntryAddress = 0x82497F30;

// Ours: the file device of the program's own data files (the title names them "zqr/..."),
// mapped to the folder data/ beside the program.
inline constexpr const char* kProgramDataDevice = "zqr";
// The title folder: the title's image in it, and the device the title's files are read through.
inline constexpr const char* kTitleImageName = "default.xex";
inline constexpr const char* kTitleFolderDevicePrefix = "game:\\";
// The message box of a title folder that the program cannot start (ours).
inline constexpr const char* kStartFailureTitle = "zqr_vexo cannot start this title folder";
inline constexpr const char* kStartFailureButton = "OK";
inline constexpr const char* kProgramDataFolderName = "data";
// Ours: how long the end of a run waits for a file read or write the device holds up.
inline constexpr std::chrono::milliseconds kFileWorkerStopLimit{250};

// Functions the overrides replace.
inline constexpr uint32_t kSetVideoModesAddress = 0x82106640;
inline constexpr uint32_t kSetBoardViewportAddress = 0x82152E98;
inline constexpr uint32_t kInitDisplayTargetsAddress = 0x82156748;
inline constexpr uint32_t kBootSequenceUpdateAddress = 0x82198590;
inline constexpr uint32_t kRunFrameAddress = 0x82103A40;                    // ours
inline constexpr uint32_t kSetupFramebufferRenderTargetAddress = 0x8210A2C8;  // ours

// Title data the overrides read (ours: where the image places them).
inline constexpr uint32_t kVideoModeTableAddress = 0x82010A00;   // 16 entries of 12 bytes
inline constexpr uint32_t kVideoModeRecordAddress = 0x8201B3C0;  // index, width, height, aspect, flag
// The video mode the title's start sets when its command line names none.
inline constexpr uint32_t kDefaultVideoModeIndex = 13;
inline constexpr uint32_t kVideoModeRecordWidthOffset = 4;
inline constexpr uint32_t kVideoModeRecordHeightOffset = 8;
inline constexpr uint32_t kVideoModeCount = 16;
inline constexpr uint32_t kVideoModeStride = 12;
inline constexpr uint32_t kFramebufferObjectStride = 420;
// A framebuffer record's default size: its colour attachment's level width and height.
inline constexpr uint32_t kFramebufferDefaultWidthOffset = 20;
inline constexpr uint32_t kFramebufferDefaultHeightOffset = 24;

// Viewport fields of the board display object (bytes from its start, f32 big-endian).
inline constexpr uint32_t kViewportSourceWidth = 244;
inline constexpr uint32_t kViewportSourceHeight = 248;
inline constexpr uint32_t kViewportScaleX = 260;
inline constexpr uint32_t kViewportScaleY = 264;
inline constexpr uint32_t kViewportAspectFactor = 268;
inline constexpr uint32_t kViewportTargetWidth = 272;
inline constexpr uint32_t kViewportTargetHeight = 276;
inline constexpr uint32_t kViewportOffsetX = 280;
inline constexpr uint32_t kViewportOffsetY = 284;
inline constexpr uint32_t kViewportOutputWidth = 288;
inline constexpr uint32_t kViewportOutputHeight = 292;

// The graphics device record, as far as the register-drain workaround touches it.
inline constexpr uint32_t kDeviceWorkaroundBuffer1 = 14184;
inline constexpr uint32_t kDeviceIndirectCommand1 = 14188;
inline constexpr uint32_t kDeviceWorkaroundBlock2 = 14192;
inline constexpr uint32_t kDeviceIndirectCommand2 = 15220;
inline constexpr uint32_t kDeviceIndirectAddress2 = 15224;

// Boot sequence record: its state word (big-endian u32) is the record's first word.
inline constexpr uint32_t kBootTaskStateOffset = 0;
inline constexpr uint32_t kBootStateFirstAfterLogos = 4;
inline constexpr uint32_t kBootStateFastForwardEnd = 18;
inline constexpr uint32_t kBootStateTitleScreen = 22;

}  // namespace host
