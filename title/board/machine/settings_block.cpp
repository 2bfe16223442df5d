// The machine's settings block, its seven setting options and the run record.
#include <cstring>
#include <new>

#include "title/board/board.h"
#include "title/board/machine/machine.h"

namespace title::board {
namespace {

constinit MachineSettingsBlock g_settings{};
constinit MachineRunRecord g_run_record{};
constinit SettingOptionTable g_option_table{};

// Static storage of one option object: built by BindSettingOptions, not at load.
template <class T>
struct OptionSlot {
  // Raw bytes with T's alignment, so no option constructor runs at load; object stays null until
  // the first Build.
  alignas(T) unsigned char storage[sizeof(T)];
  T* object;

  // A repeated binding destroys the previous object and constructs the new one in the same
  // storage, so a pointer from an earlier binding keeps its address but sees the new values.
  T* Build(const SettingOptionValues& d) {
    if (object) object->~T();
    object = ::new (static_cast<void*>(storage)) T(d.defaultValue, d.lowerBound, d.valueCount, d.name);
    return object;
  }
};

constinit OptionSlot<SettingOption30To31> g_option0{};
constinit OptionSlot<SettingOption27To29> g_option1{};
constinit OptionSlot<SettingOption22To23> g_option2{};
constinit OptionSlot<SettingOption21> g_option3{};
constinit OptionSlot<SettingOption19To20> g_option4{};
constinit OptionSlot<SettingOption13To15> g_option5{};
constinit OptionSlot<SettingOption11To12> g_option6{};

// The default, lower bound and value count the binding gives positions 0, 2, 3, 4 and 6.
struct BoundValues {
  size_t position;
  int32_t defaultValue, lowerBound, valueCount;
};
// Positions 1 and 5 have no row, so they keep the title's numbers. Row {2, 1, 0, 4} gives position
// 2 default 1, lower bound 0 and four values.
constexpr BoundValues kBound[] = {{0, 0, 0, 3}, {2, 1, 0, 4}, {3, 1, 0, 2}, {4, 0, 0, 3}, {6, 0, 0, 4}};

constexpr MachineTitleValues NeutralMachineValues() {
  MachineTitleValues v{};
  // Each position takes the field of its own number. Fields must differ between positions: two
  // positions with one field would share one OptionSlot, and the later Build would replace the
  // earlier object.
  for (size_t i = 0; i < kSettingOptionCount; ++i) v.settingOptions[i] = {static_cast<SettingField>(i), 0, 0, 0, ""};
  v.emulationTaskName = "";
  return v;
}
constexpr MachineTitleValues kNeutralMachineValues = NeutralMachineValues();
const MachineTitleValues* g_machine_values = nullptr;

// The object of the option's class, built from its values.
SettingOption* BuildOption(const SettingOptionValues& v) {
  switch (v.field) {
    case SettingField::k30To31: return g_option0.Build(v);
    case SettingField::k27To29: return g_option1.Build(v);
    case SettingField::k22To23: return g_option2.Build(v);
    case SettingField::k21: return g_option3.Build(v);
    case SettingField::k19To20: return g_option4.Build(v);
    case SettingField::k13To15: return g_option5.Build(v);
    case SettingField::k11To12: return g_option6.Build(v);
  }
  // A field value outside the enumerators lands in the first slot, so the result is never null;
  // BindSettingOptions dereferences it unchecked.
  return g_option0.Build(v);
}

}  // namespace

MachineSettingsBlock& GetMachineSettingsBlock() { return g_settings; }
MachineRunRecord& GetMachineRunRecord() { return g_run_record; }
SettingOptionTable& GetSettingOptionTable() { return g_option_table; }

// Only the pointer is kept, so the values must outlive their use. Options already built don't
// change until the next BindSettingOptions.
void SetMachineTitleValues(const MachineTitleValues* values) { g_machine_values = values; }
const MachineTitleValues& CurrentMachineTitleValues() {
  return g_machine_values ? *g_machine_values : kNeutralMachineValues;
}

// The title chooses class and name for each position; the second loop then overwrites the numbers
// of the positions in kBound, so it has to run after the objects exist.
void BindSettingOptions(SettingOptionTable& table) {
  const auto& options = CurrentMachineTitleValues().settingOptions;
  for (size_t i = 0; i < kSettingOptionCount; ++i) table[i] = BuildOption(options[i]);
  for (const BoundValues& b : kBound) {
    SettingOption* o = table[b.position];
    o->defaultValue = b.defaultValue;
    o->lowerBound = b.lowerBound;
    o->valueCount = b.valueCount;
  }
}

// Unbound positions are skipped. The mask keeps the low byte: a default of 0x1FD is passed to Set
// as 0xFD.
void ResetOptionsToDefaults(SettingOptionTable& table) {
  for (SettingOption* o : table)
    if (o) o->Set(static_cast<uint32_t>(o->defaultValue) & 0xFF);
}

// The caller must provide room for three entries; null is ignored. Entry 2 becomes {2, 0, 0, 0,
// 5999, 0, 5998, 0}.
void FillDefaultRecords(StateRecordEntry* first) {
  if (first == nullptr) return;
  for (uint32_t i = 0; i < 3; ++i) first[i].words = {i, 0, 0, 0, 5999, 0, 5998, 0};
}

void InitStateSubBlock(SettingsStateBlock& state) {
  state.header = kStateBlockHeader;
  state.size = kStateBlockSize;
  state.areaA.fill(0);
  state.areaB.fill(0);
  state.areaC.fill(0);
  state.records = {};
  FillDefaultRecords(state.records.data());
}

// The word is zeroed before the defaults go in, because each option replaces just its own bits and
// stale bits elsewhere would survive.
void InitSettingsBlock() {
  g_settings.header = kSettingsBlockHeader;
  g_settings.markerWord = 0xFFFFFFFF;
  g_settings.settingsWord = 0;
  g_settings.secondWord = 0;
  ResetOptionsToDefaults(g_option_table);
  InitStateSubBlock(g_settings.state);
}

void ResetSessionRecord() {
  g_run_record.startTime = CalendarSeconds();
  g_run_record.zero = 0;
  g_run_record.flag = 1;
}

// Binding comes first: InitSettingsBlock stores the defaults through the table, and with null
// entries the settings word would stay 0.
void InitMachineSettings() {
  BindSettingOptions(g_option_table);
  ResetSessionRecord();
  InitSettingsBlock();
}

// Narrower than InitStateSubBlock: areaA, the header, the size and the settings word keep their
// contents, while the run record gets a new start time.
void ResetMachineStateBlock() {
  SettingsStateBlock& state = g_settings.state;
  state.areaC.fill(0);
  state.records = {};
  FillDefaultRecords(state.records.data());
  state.areaB.fill(0);
  ResetSessionRecord();
}

}  // namespace title::board
