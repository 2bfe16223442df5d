// The hook table, the installation of the trap words and the dispatch from a trap to its
// handler.
#include <cstring>

#include "rex/base/log.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_log.h"

namespace title::board {
namespace {

// No table until the title's values set one.
constinit const HookTable kNoHookTable{};
constinit const HookTable* g_table = nullptr;
constinit const HookDataTables kNoHookDataTables{};
constinit const HookDataTables* g_data_tables = nullptr;
constinit DisplacedInstructionTable g_displaced{};
constinit bool g_installed = false;
constinit std::array<uint8_t, 2> g_side_toggles{};

uint32_t RunHookTrap(MainCpuState&, uint32_t index, void*) { return static_cast<uint32_t>(RunHook(index)); }

}  // namespace

void SetHookTable(const HookTable* table) { g_table = table; }
void SetHookDataTables(const HookDataTables* tables) { g_data_tables = tables; }
const HookDataTables& CurrentHookDataTables() { return g_data_tables ? *g_data_tables : kNoHookDataTables; }
const HookTable& CurrentHookTable() { return g_table ? *g_table : kNoHookTable; }
uint32_t GetHookCount() { return g_table ? kHookCount : 0; }

const HookEntry& GetHookEntry(uint32_t index) { return CurrentHookTable()[index < kHookTableRows ? index : 0]; }

DisplacedInstructionTable& GetDisplacedInstructionTable() { return g_displaced; }
std::array<uint8_t, 2>& SideToggleFlags() { return g_side_toggles; }

void RegisterHookRunner() { SetHookRunner(&RunHookTrap, nullptr); }

void NoteProgramImageLoaded() { g_installed = false; }

void InstallHooks() {
  if (g_installed) {
    // The image already holds trap words: saving them as displaced instructions would lose the
    // program's own.
    rex::log::Error(kBoardHooksLog, "the hooks are already installed in this program image; not installed again");
    return;
  }
  const rex::MutableByteView image = GetProgramImageBase();
  const uint32_t count = GetHookCount();
  if (count == 0) rex::log::Error(kBoardHooksLog, "no hook table: the title's values name none; no hook installed");
  uint32_t installed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t site = GetHookEntry(i).site;
    std::array<uint8_t, 8>& slot = g_displaced.slots[i];
    if (site > kProgramRomSize - slot.size()) {
      slot.fill(0);
      rex::log::Warning(kBoardHooksLog, "hook {} at 0x{:X} lies outside the program image; skipped", i, site);
      continue;
    }
    std::memmove(slot.data(), image.data() + site, slot.size());
    image.SetLe32(site, HookTrapWord(i));
    ForgetDecodedInstructions(image.data() + site, 4);
    ++installed;
  }
  g_installed = true;
  RegisterHookRunner();
  rex::log::Debug(kBoardHooksLog, "{} hooks installed", installed);
}

int32_t RunHook(uint32_t index) {
  if (index >= GetHookCount()) return 4;
  const HookHandler handler = GetHookEntry(index).handler;
  return handler ? handler(index) : 4;
}

int32_t ExecuteDisplacedInstruction(uint32_t index) {
  if (index >= kDisplacedSlotCount) return 4;
  const std::array<uint8_t, 8>& slot = g_displaced.slots[index];
  const rex::ByteView instruction(slot.data(), slot.size());
  if (DecodeInstruction(instruction.Le32(0)) == &ExecuteHookTrap) {
    // A trap word saved as the program's own (a site patched twice) would call its hook again
    // without end; it is passed over instead.
    static bool logged = false;
    if (!logged) {
      logged = true;
      rex::log::Error(kBoardHooksLog, "hook {}: the instruction it displaced is itself a hook trap; passed over", index);
    }
    return 4;
  }
  return static_cast<int32_t>(DecodeAndExecuteAt(MainCpu(), instruction));
}

int32_t DisplacedInstructionLength(uint32_t index) {
  if (index >= kDisplacedSlotCount) return 4;
  const std::array<uint8_t, 8>& slot = g_displaced.slots[index];
  if (slot[3] < 0x80) return 4;  // CTRL, COBR and REG formats
  // MEM format: bits 10-13 of the word. MEMB modes 5 and 12-15 carry a displacement word.
  const uint32_t mode = (slot[1] >> 2) & 0xF;
  return mode == 5 || mode >= 12 ? 8 : 4;
}

void ResetHooks() {
  g_table = nullptr;
  g_displaced = DisplacedInstructionTable{};
  g_installed = false;
  g_side_toggles.fill(0);
  ResetRecordHooks();
}

}  // namespace title::board
