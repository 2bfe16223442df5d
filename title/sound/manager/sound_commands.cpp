// The arcade program's sound command words, the menu track slot with its pad stepping, the
// fixed-cue entry points and the start of the music screen's task, with the services the front
// end installs for the last two.
#include "title/base/tasks.h"
#include "title/base/upper_table.h"
#include "title/sound/manager/sound_manager.h"

namespace title::sound {

namespace {

// Highest valid slot: the clamp limit and also the slot reached when stepping back from 0.
constexpr int32_t kLastTrackSlot = static_cast<int32_t>(kMenuTrackSlots) - 1;
// Compared with a code whose low byte has been cleared; that byte carries the fade length in
// frames.
constexpr uint32_t kFadeClass = 0x00A00300;
constexpr uint32_t kStopCodeCategory = 2;
// The stop codes, in the order of their cue names.
constexpr uint32_t kStopCodes[kStopCodeCues] = {0x00AE1401, 0x00AE1404, 0x00AE1405, 0x00AE1413,
                                                0x00AE1417, 0x00AE141D, 0x00AE141F, 0x00AE1421};
constexpr uint32_t kCueCodeA = 0x00AE130B;
constexpr uint32_t kCueCodeB = 0x00AE1302;
constexpr uint32_t kBackButton = 0x10;
constexpr uint32_t kForwardButton = 0x20;

// Null while no services are installed. The wrappers below test both this pointer and the single
// entry, so a partly filled table works too.
constinit const SoundUpperServices* g_upper = nullptr;
constexpr base::UpperSlot<SoundUpperServices> kUpperSlots[] = {
    ZQR_UPPER_SLOT(SoundUpperServices, isSettingsMusicFlagSet), ZQR_UPPER_SLOT(SoundUpperServices, findSidePressingButtons),
    ZQR_UPPER_SLOT(SoundUpperServices, musicScreenTask), ZQR_UPPER_SLOT(SoundUpperServices, setMusicScreenWord)};
static_assert(base::NamesEverySlot<SoundUpperServices>(kUpperSlots));

// Without the service the answer is 0, which lets UpdateMenuMusic go on stepping.
uint8_t IsSettingsMusicFlagSet(int32_t which) {
  return g_upper != nullptr && g_upper->isSettingsMusicFlagSet != nullptr ? g_upper->isSettingsMusicFlagSet(which)
                                                                           : 0;
}

int32_t FindSidePressingButtons(uint32_t mask) {
  return g_upper != nullptr && g_upper->findSidePressingButtons != nullptr ? g_upper->findSidePressingButtons(mask, 0)
                                                                            : -1;
}

base::Task* MusicScreenTask() {
  return g_upper != nullptr && g_upper->musicScreenTask != nullptr ? g_upper->musicScreenTask() : nullptr;
}

void SetMusicScreenWord(uint32_t word) {
  if (g_upper != nullptr && g_upper->setMusicScreenWord != nullptr) g_upper->setMusicScreenWord(word);
}

// Steps 2 and 3 of the translation: the table entry of exactly this code plays its cue.
void PlayCommandTableEntry(uint32_t code) {
  const std::span<const SoundCommandEntry> table = CurrentSoundValues().command_table;
  const SoundCommandEntry* first = table.data();
  const SoundCommandEntry* end = first + table.size();
  // The lookup returns the first entry not below the code, which can be the end or a larger code,
  // so the end test must come before the entry is read and the code compared for equality.
  const SoundCommandEntry* entry = LookupMusicTrack(first, end, &code);
  if (entry == end || entry->code != code || !entry->cue) return;
  // Music takes PlayMusicCue so that a track already audible keeps playing instead of being queued
  // again.
  if (entry->category == kMusicCategory) {
    PlayMusicCue(entry->cue);
  } else {
    PlayCueNoFlags(entry->category, entry->cue);
  }
}

int32_t ClampedSlot(int32_t slot) { return slot < 0 ? 0 : slot > kLastTrackSlot ? kLastTrackSlot : slot; }

// Indexes the table without a range check, so the slot must already be clamped; both callers do
// that.
void PlayTrackSlot(int32_t slot) {
  const int32_t command = CurrentSoundValues().menu_track_codes[static_cast<size_t>(slot)];
  if (command == kSilentTrack) {
    StopMusic();
  } else {
    PlayMenuMusic(static_cast<uint32_t>(command));
  }
}

}  // namespace

// Binary search that needs the table in ascending unsigned code order. With codes 3, 5, 9 and key
// 5, the middle entry 5 is not below the key, so count becomes 1; then 3 is below it, first moves
// to index 1 and count reaches 0. An empty table returns end.
const SoundCommandEntry* LookupMusicTrack(const SoundCommandEntry* first, const SoundCommandEntry* end,
                                          const uint32_t* code) {
  ptrdiff_t count = end - first;
  while (count > 0) {
    const ptrdiff_t half = count / 2;
    if (first[half].code < *code) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// Fixed codes, stop codes and fades are tried before the table, so a table entry with one of those
// codes has no effect here.
void PlayMenuMusic(uint32_t code) {
  switch (code) {
    case 0x00000000:
    case 0x00A00000:
      return;
    case 0x00A00001:
      StopCategory(kStopCodeCategory);
      StopMusic();
      return;
    case 0x00A00002:
      StopMusic();
      return;
    case 0x00A00003:
      StopCategory(kStopCodeCategory);
      return;
    default:
      break;
  }
  // The two arrays are paired by index: the code at i stops the title's cue name at i, so their
  // orders must match.
  for (size_t i = 0; i < kStopCodeCues; ++i) {
    if (code == kStopCodes[i]) {
      StopCueByName(kStopCodeCategory, CurrentSoundValues().stop_code_cues[i]);
      return;
    }
  }
  // 0x00A00310 masks to 0x00A00300 and fades over 0x10 = 16 frames; 0x00A00400 does not match and
  // goes to the table.
  if ((code & ~0xFFu) == kFadeClass) {
    StartMusicFade(0.0f, static_cast<int32_t>(code & 0xFFu));
    return;
  }
  PlayCommandTableEntry(code);
}

void PlayMusicCueA() { PlayCommandTableEntry(kCueCodeA); }

void PlayMusicCueB() { PlayCommandTableEntry(kCueCodeB); }

// Keeps the pointer, not a copy, so the table must stay alive while installed. Null removes the
// services.
void SetSoundUpperServices(const SoundUpperServices* services) { g_upper = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("SoundUpperServices", g_upper, kUpperSlots, unfilled);
}

// Stores the clamped slot back and plays its command even if the slot did not change.
void ResumeMenuMusic() {
  int32_t& slot = MenuTrackSlot();
  slot = ClampedSlot(slot);
  PlayTrackSlot(slot);
}

void UpdateMenuMusic() {
  if (IsSettingsMusicFlagSet(0) != 0) return;
  // A slot outside 0..18 (only a caller's store can make one) is brought back into range.
  const int32_t old_slot = ClampedSlot(MenuTrackSlot());
  int32_t slot = old_slot;
  // Back is tested first and wins when both buttons are pressed, even from different sides.
  if (FindSidePressingButtons(kBackButton) >= 0) {
    slot = slot == 0 ? kLastTrackSlot : slot - 1;
  } else if (FindSidePressingButtons(kForwardButton) >= 0) {
    slot = slot + 1 > kLastTrackSlot ? 0 : slot + 1;
  }
  MenuTrackSlot() = slot;
  // Compares with the clamped slot, so bringing 25 back to 18 without a press stores 18 but plays
  // nothing.
  if (slot == old_slot) return;
  PlayTrackSlot(slot);
}

// Leaves the slot alone, so ResumeMenuMusic can return to the same track.
void StopMenuMusic() { StopMusic(); }

void StopMenuMusicAndReset() {
  StopMusic();
  MenuTrackSlot() = 0;
}

base::Task* StartMusicTask(uint32_t word) {
  base::Task* task = MusicScreenTask();
  if (!task) {
    rex::log::Warning(kSoundLog, "the music screen has no task object; it is not started");
    return nullptr;
  }
  // Set before the start so the task finds it in place; it stays set if the start is refused and
  // null is returned.
  SetMusicScreenWord(word);
  return base::StartTask(*task, CurrentSoundValues().music_task_name) ? task : nullptr;
}

}  // namespace title::sound
