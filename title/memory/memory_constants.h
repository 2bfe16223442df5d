// Values of the application core and the memory manager that the title image would supply.
// Every value here is ours (chosen for this program); tests override them where they need to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace title::memory {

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

// The four heaps' descriptors come with the title's values (SetHeapDescriptors). A heap's name
// holds at most this many bytes with its terminator.
inline constexpr size_t kHeapNameCapacity = 32;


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

}  // namespace title::memory

namespace title::memory {

// --- application core --------------------------------------------------------------------------

// Title addresses of the core functions that the host shell's overrides replace (the host
// lists its override under the same address and calls ours from there). Ours.
inline constexpr uint32_t kRunFrameAddress = 0x82103A40;
inline constexpr uint32_t kBootSequenceUpdateAddress = 0x82198590;

// The application core's values that come with the title: the stopwatch's fallback scale,
// the frame clock's snap, the title's command-line options and usage text, and the boot
// sequence's names and layout. Read from the title's values file (zqr_title.json, "core") and
// handed over by SetCoreTitleValues; until then every text is empty and every number 0.
inline constexpr size_t kTitleOptionCount = 21;
inline constexpr size_t kTitleUsageLineCount = 20;
// The one place in the usage text's first line and in the boot text's format that receives
// the program name or the message text.
inline constexpr std::string_view kTitleTextArgument = "%s";

struct CoreTitleValues {
  // Microseconds per counter tick when the frequency query fails.
  double stopwatchFallbackScale = 0.0;
  // The tolerance for snapping the carried fraction of a tick.
  float frameClockSnap = 0.0f;
  // The option prefix character, the option texts (option k + 1 at index k, each beginning
  // with the prefix) and the usage text (its first line holds kTitleTextArgument once).
  char optionPrefix = 0;
  std::array<std::string, kTitleOptionCount> optionTexts;
  std::array<std::string, kTitleUsageLineCount> usageLines;
  // The boot sequence: its task's name, the music cue of its sound data, the cue times, the
  // notice text's layout and its format (kTitleTextArgument once, for the message text).
  std::string bootTaskName;
  std::string bootCueName;
  float bootCueIdleTime = 0.0f;
  float bootCueTimeA = 0.0f;
  float bootCueTimeB = 0.0f;
  float bootTextHeight = 0.0f;
  float bootTextCentring = 0.0f;
  float bootTextOpacityScale = 0.0f;
  float bootTextOrigin = 0.0f;
  std::string bootTextFormat;
  // The four heap descriptors (kinds 0, 2, 4 and 6 once each; kind 2 is the class-B heap),
  // their names in heapNames.
  std::array<HeapDescriptor, 4> heaps{};
  std::array<std::string, 4> heapNames;
};

// The title's values (the caller keeps them alive), or null for the empty ones.
namespace detail {
inline const CoreTitleValues* g_core_title_values = nullptr;
}  // namespace detail
inline void SetCoreTitleValues(const CoreTitleValues* values) { detail::g_core_title_values = values; }
inline const CoreTitleValues& CurrentCoreTitleValues() {
  static const CoreTitleValues kNone{};
  return detail::g_core_title_values != nullptr ? *detail::g_core_title_values : kNone;
}

// Task names. Ours.
inline constexpr const char* kDefaultTaskName = "task";
inline constexpr const char* kNoticeDialogTaskName = "notice dialog";

// argv[0] of the title's main. Ours.
inline constexpr const char* kTitleProgramName = "game:\\default.xex";

// The cue time from which the boot's cue plays: fixed by the boot sequence.
inline constexpr float kBootCueThreshold = 0.0f;

}  // namespace title::memory
