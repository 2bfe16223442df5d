// Runs every hook of the arcade program on what the input chooses: the registers, the play
// mode, the scripted answers of the calls outside their objects' lifetime, the game's pointer words and bytes in work RAM, and the
// instruction displaced at the site. Whatever the pointers hold, the hooks may touch only the
// work RAM, the program image and the title's own records (the sanitizers watch every access).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/board/upper_services.h"
#include "testing/i960/cpu_harness.h"
#include "testing/live/live_records.h"
#include "testing/title_values/title_values_builder.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/input/board_input.h"
#include "title/board/machine/machine.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/render/render.h"
#include "title/frontend/frontend.h"
#include "testing/journal/call_journal.h"

namespace {

using namespace title::board;

constexpr uint32_t kSiteBase = 0x2000;

// The answers the hooks ask for of objects this program does not build.
constexpr const char* kAnswerKeys[] = {
    "IsMatchActiveAndReady", "GetSharedMatchValue", "IsNetGameRunning", "IsMatchHoldOver",
    "IsMatchActiveAndCounting", "IsNetGameFlagBit6",
};
// The game's words and bytes the hooks read, and the player objects' neighbourhood.
constexpr uint32_t kGameAddresses[] = {
    0x500000, 0x500020, 0x500024, 0x50002B, 0x50004C, 0x500054, 0x500064, 0x500068,
    0x50016C, 0x500248, 0x500704, 0x500804, 0x500808, 0x540000, 0x5401B0, 0x5FFFFC,
};

constexpr title::memory::HeapDescriptor kFuzzHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};

HookTable g_table;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  rex::log::SetConsoleEnabled(false);
  static rex::memory::ScopedGuestArena arena;
  rex::kernel::ResetKernelForTest();
  title::memory::ResetMemoryManager();
  title::render::ResetRenderAllocator();
  title::memory::SetHeapDescriptors(kFuzzHeaps);
  title::memory::SeedRandomStreams();
  title::memory::InitEventChannels();
  title::memory::SetEventSystemReady();
  test::board::InstallUpperServices();
  g_table = test::title_values::StandardHookTable(kSiteBase);
}

// Reads the input front to back; past its end everything reads 0.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Word() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{Byte()} << (8 * k);
    return v;
  }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  Input in{data, size};
  MainCpuState& cpu = MainCpu();
  // A bare processor over the board's memory; only the work RAM and the backup RAM start over
  // (the hooks touch no other storage of the board).
  ClearMainCpuState(cpu);
  cpu.FetchBase = GetProgramImageBase();
  cpu.LowRamBase = GetLowRamBase();
  cpu.WorkRamBase = GetWorkRamBase();
  // The work RAM cleared with one memset (the array's fill is a byte loop in this build).
  std::memset(cpu.WorkRamBase.data(), 0, cpu.WorkRamBase.size());
  ResetIoPorts();
  ResetHooks();
  ClearBoardStateRecord();
  ResetBoardInput();
  test::live::ResetLiveState();
  test::journal::ResetJournal();
  StartBoardFrameStopwatch();

  const uint32_t row = in.Byte() % kHookCount;
  const uint8_t mode = in.Byte() & 3;
  if (mode == kPlayModeNone) {
    ResetPlayMode();
  } else {
    BeginPlayMode(mode, PlayModeRecord{{in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte()}});
  }
  for (const char* key : kAnswerKeys) test::journal::SetResult(key, in.Word());
  test::board::ForceTopMenuAnswers(in.Byte() & 1, in.Byte() & 1);
  SetSideSlotMap(static_cast<int32_t>(in.Byte() % 3) - 1, 1);
  title::live::GetOnlineState().region_class = in.Byte() % 3;
  title::live::GetSigninGlobals().active_user = static_cast<int8_t>(in.Byte()) % 5;
  // What the award record of a play event reads: who is signed in, whose slot records awards,
  // and the awards the slots hold already.
  title::live::GetSigninState().signed_in_mask = in.Byte();
  title::live::StorageState& storage = title::live::GetStorageState();
  for (uint32_t slot = 0; slot < 2; ++slot) {
    storage.slot_user[slot] = static_cast<int8_t>(in.Byte()) % 6;
    storage.award_recording[slot] = in.Byte() & 1;
    storage.slots[slot].SetAwardWord(0, in.Word());
  }
  // The instruction the hook displaces, and the game's state.
  const uint32_t site = kSiteBase + 8 * row;
  GetProgramImageBase().SetLe32(site, in.Word());
  GetProgramImageBase().SetLe32(site + 4, in.Word());
  GetProgramImageBase().SetU8(0xDC0E4 + in.Byte(), in.Byte());
  for (uint32_t address : kGameAddresses) WriteEmulatedWord(address, in.Word());
  SideToggleFlags() = {in.Byte(), in.Byte()};
  SetHookTable(&g_table);
  InstallHooks();
  for (uint32_t n = 0; n < 32; ++n) SetCpuRegister(cpu, n, in.Word());
  // Frames in work RAM most of the time, anywhere otherwise.
  if ((in.Byte() & 3) != 0) test::i960::ApplyRegisters(cpu, "pfp=0x500401 sp=0x500440 fp=0x500400");
  cpu.IMSK = in.Word();

  SetIp(cpu, site);
  (void)RunHook(row);
  SetHookTable(nullptr);
  SetHookRunner(nullptr, nullptr);
  return 0;
}
