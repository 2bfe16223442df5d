// Values of the application core and the memory manager that the title image would supply.
// Every value here is ours (chosen for this program); tests override them where they need to.
#pragma once

#include <cstdint>

#include "title/sound/sound_constants.h"

namespace title::core {

// --- heaps -----------------------------------------------------------------------------------

// One heap descriptor: the even kind whose pair of table entries the heap fills, its size,
// its default alignment and its name.
struct HeapDescriptor {
  uint32_t kind;
  uint32_t size;
  uint32_t default_alignment;
  const char* name;
};

// Names that make a heap of class A take write-combined (first two) or uncached (third)
// memory. Ours.
inline constexpr const char* kWriteCombinedHeapName = "heap.physical.wc";
inline constexpr const char* kWriteCombinedHeapName2 = "heap.gpu.wc";
inline constexpr const char* kUncachedHeapName = "heap.gpu.uncached";

// The four heaps, in the order the memory manager builds them. Sizes are ours, kept small
// enough that a test builds all four quickly; kind 2 is the class-B (physical) heap.
inline constexpr HeapDescriptor kHeapDescriptors[4] = {
    {0, 16u << 20, 32, "heap.system"},
    {2, 64u << 20, 32, kWriteCombinedHeapName},
    {4, 16u << 20, 128, "heap.gpu"},
    {6, 96u << 20, 32, "heap.main"},
};

// Tags and labels stored with blocks. Ours; any distinct constants serve.
inline constexpr uint32_t kDefaultAllocationTag = 0x4D454D30;  // "MEM0"
inline constexpr uint32_t kWarmUpAllocationTag = 0x4D454D57;   // "MEMW"
inline constexpr uint32_t kNewAllocationTag = 0x4E455730;      // "NEW0"
inline constexpr uint32_t kRenderAllocationTag = 0x524E4452;   // "RNDR"
inline constexpr uint32_t kFreeBlockLabel = 0x46524545;        // "FREE"
inline constexpr uint32_t kBoundaryBlockLabel = 0x424F554E;    // "BOUN"
inline constexpr uint32_t kPaddingLabel = 0x50414444;          // "PADD"
inline constexpr uint32_t kRemainderLabel = 0x52454D41;        // "REMA"

// A heap lock wait gives up after this long (logged), so a lost lock cannot hang the title.
inline constexpr uint32_t kHeapLockTimeoutMs = 10000;
inline constexpr uint32_t kHeapLockWaitSliceMs = 100;

}  // namespace title::core

namespace title::core {

// --- application core --------------------------------------------------------------------------

// Title addresses of the core functions that the host shell's overrides replace (the host
// lists its override under the same address and calls ours from there). Ours.
inline constexpr uint32_t kRunFrameAddress = 0x82103A40;
inline constexpr uint32_t kBootSequenceUpdateAddress = 0x82198590;

// Frame clock: the tolerance for snapping the carried fraction of a tick. Ours.
inline constexpr float kFrameClockSnap = 0.001f;
// Microseconds per counter tick when the frequency query fails. Ours.
inline constexpr double kStopwatchFallbackScale = 0.02;

// Task names. Ours.
inline constexpr const char* kDefaultTaskName = "task";
inline constexpr const char* kNoticeDialogTaskName = "notice dialog";

// The title's command-line options: prefix '/', texts of the lengths the title uses. Ours.
inline constexpr char kTitleOptionPrefix = '/';
inline constexpr const char* kTitleOptionTexts[21] = {
    "/usage",     // 1: usage text
    "/debug",     // 2: option flag A
    "/x",         // 3: first integer option
    "/y",         // 4: second integer option
    "/vs",        // 5: option flag B
    "/fc",        // 6: option flag C
    "/ow",        // 7: option word
    "/480",       // 8: video mode 1
    "/480w",      // 9: video mode 2
    "/576",       // 10: video mode 3
    "/576w",      // 11: video modes 4 and 3
    "/720p",      // 12: video mode 6
    "/768p",      // 13: video mode 7
    "/1080i",     // 14: video mode 8
    "/1080",      // 15: video mode 9
    "/1080only",  // 16: video modes 9 and 9
    "/1080p",     // 17: video mode 10
    "/wxga60",    // 18: video mode 14
    "/wuxga60p",  // 19: video mode 15
    "/lt",        // 20: text option
    "/ltdf",      // 21: text option, flag D and option word
};
// The usage text: 20 lines; the first takes the program name. Ours.
inline constexpr const char* kTitleUsageLines[20] = {
    "usage: {} [options]\n",
    "  /usage        print this text and quit\n",
    "  /debug        debug flag\n",
    "  /x <n>        first integer option\n",
    "  /y <n>        second integer option\n",
    "  /vs           flag B\n",
    "  /fc           flag C\n",
    "  /ow           option word\n",
    "  /480          video mode 1\n",
    "  /480w         video mode 2\n",
    "  /576          video mode 3\n",
    "  /576w         video modes 4 and 3\n",
    "  /720p         video mode 6\n",
    "  /768p         video mode 7\n",
    "  /1080i        video mode 8\n",
    "  /1080         video mode 9\n",
    "  /1080only     video modes 9 and 9\n",
    "  /1080p, /wxga60, /wuxga60p   video modes 10, 14, 15\n",
    "  /lt <text>    text option\n",
    "  /ltdf <text>  text option with flag D\n",
};
// argv[0] of the title's main. Ours.
inline constexpr const char* kTitleProgramName = "game:\\default.xex";

// Boot sequence constants. Ours.
inline constexpr const char* kBootTaskName = "boot sequence";
inline constexpr const char* kBootCueName = "title_jingle";
inline constexpr float kBootCueThreshold = 0.0f;
inline constexpr float kBootCueIdleTime = -1.0f;
inline constexpr float kBootCueTimeA = 2.5f;
inline constexpr float kBootCueTimeB = 3.5f;
inline constexpr float kBootTextHeight = 24.0f;
inline constexpr float kBootTextCentring = 0.5f;
inline constexpr float kBootTextOpacityScale = 255.0f;
inline constexpr float kBootTextOrigin = 0.0f;
inline constexpr const char* kBootTextFormat = "%s";

}  // namespace title::core
