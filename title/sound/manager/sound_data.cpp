// The sound-data file (a cue sheet read through the file layer, with a stream-data companion
// the kit reads by path) and the start of a cue request on a channel's player.
#include <cstring>

#include "title/live/live.h"
#include "title/sound/manager/sound_manager.h"

namespace title::sound {

namespace audio = platform::audio;

namespace {

// The storage layer lists a handful of roots; the walk stops here whatever it answers.
constexpr int32_t kDataRootLimit = 16;

bool Ready() {
  const SoundState* s = GetSoundState();
  return s && s->ready;
}

char SeparatorCharacter() {
  const char* separator = CurrentSoundValues().path_separator;
  return separator ? separator[0] : '\0';
}

// Root + separator + name (the separator left out when it is empty).
std::string RootedPath(std::string_view name) {
  std::string path = DataRootPath();
  // Adding a '\0' would end the path early for callers that pass it on as a C string, so an empty
  // separator adds nothing.
  if (const char c = SeparatorCharacter(); c != '\0') path += c;
  path += name;
  return path;
}

}  // namespace

// The last prefix before the first null wins, not the first one. With no roots the result is
// empty.
std::string DataRootPath() {
  const char* root = nullptr;
  for (int32_t i = 0; i < kDataRootLimit; ++i) {
    const char* r = live::GetDataRootPrefix(i);
    if (!r) break;
    root = r;
  }
  return root ? std::string(root) : std::string();
}

// Cuts the name at the last match of the extension's first three characters and adds the suffix.
// With extension ".dat" and suffix "_s.bin", "menu.dat" is cut at ".da" and gives "menu_s.bin"
// under the data root. An empty result means there is no companion path.
std::string StreamDataPath(const std::string& name) {
  const SoundTitleValues& v = CurrentSoundValues();
  const std::string_view extension = v.cue_sheet_extension ? v.cue_sheet_extension : "";
  const std::string_view key = extension.substr(0, 3);
  // An empty key would match at the end of any name, so it has to be ruled out before the search.
  if (key.empty()) return {};
  const size_t p = name.rfind(key);
  if (p == std::string::npos) return {};
  return RootedPath(name.substr(0, p) + (v.stream_data_suffix ? v.stream_data_suffix : ""));
}

// An empty slot name marks the slot free, so it is rejected first; otherwise a request for ""
// would match a free slot.
SoundDataSlot* FindSoundDataSlot(const char* name) {
  SoundState* s = GetSoundState();
  if (!s || !name || s->soundData.name.empty()) return nullptr;
  return s->soundData.name == name ? &s->soundData : nullptr;
}

SoundDataSlot* FindFreeSoundDataSlot() {
  SoundState* s = GetSoundState();
  return s && s->soundData.name.empty() ? &s->soundData : nullptr;
}

uint32_t OpenSoundData(SoundDataSlot* slot, const char* name) {
  // The old sheet was loaded from the file's data, so it is released before the file is closed and
  // reopened.
  if (slot->cueSheet != 0) {
    audio::ReleaseCueSheet(slot->cueSheet);
    slot->cueSheet = 0;
    slot->name.clear();
    slot->loaded = 0;
    files::CloseFile(&slot->file, 1);
  }
  slot->name = name;
  slot->loaded = 0;
  rex::log::Info(kSoundLog, "sound data \"{}\" requested", slot->name);
  files::OpenFileByName(&slot->file, name, kSoundFileFlags);
  return 1;
}

// Returns 1 while the read is still running and 0 once there is nothing left to wait for, failures
// included.
uint32_t FinishSoundDataLoad(SoundDataSlot* slot) {
  if (slot->loaded) return 0;
  if (files::IsFileBusy(&slot->file)) {
    // A read that failed for good never leaves the busy states; the load ends here instead of
    // keeping its waiter waiting (the file layer shows its own disc-error report).
    if (!files::HasFileFailed(&slot->file)) return 1;
    if (files::HasOwnFileFailed(&slot->file)) rex::log::Error(kSoundLog, "sound data \"{}\" could not be read; the game goes on without its cues", slot->name);
    // Marking a failed load as loaded, with no cue sheet, makes later polls return at once without
    // logging again.
    slot->loaded = 1;
    return 0;
  }
  const uint8_t* data = files::GetFileData(&slot->file);
  const uint32_t size = files::GetFileSize(&slot->file);
  if (!data || size == 0) {
    rex::log::Error(kSoundLog, "sound data \"{}\" is empty or could not be opened; the game goes on without its cues",
                    slot->name);
    slot->loaded = 1;
    return 0;
  }
  const std::string path = StreamDataPath(slot->name);
  slot->cueSheet = audio::LoadCueSheetFromMemory(data, size, 0, path.empty() ? nullptr : path.c_str(), 0, 0);
  slot->loaded = 1;
  rex::log::Info(kSoundLog, "sound data \"{}\" loaded: {} bytes{}", slot->name, size,
                 slot->cueSheet ? "" : ", no cue sheet");
  return 0;
}

// Returns 1 only when a load was begun. With a single slot, a second name is refused until
// ReleaseSoundData clears the first; repeating the held name also gives 0.
uint32_t RequestSoundData(const char* name) {
  if (!Ready() || !name) return 0;
  if (FindSoundDataSlot(name)) return 0;
  SoundDataSlot* slot = FindFreeSoundDataSlot();
  if (!slot) return 0;
  return OpenSoundData(slot, name);
}

// 0 also covers an unknown name, so it does not prove that the cues are available.
uint32_t PollSoundDataLoad(const char* name) {
  if (!Ready() || !name) return 0;
  SoundDataSlot* slot = FindSoundDataSlot(name);
  return slot ? FinishSoundDataLoad(slot) : 0;
}

uint32_t ReleaseSoundData(const char* name) {
  if (!Ready() || !name) return 0;
  SoundDataSlot* slot = FindSoundDataSlot(name);
  if (!slot) return 0;
  if (slot->cueSheet != 0) {
    audio::ReleaseCueSheet(slot->cueSheet);
    slot->cueSheet = 0;
  }
  // Clearing the name is what frees the slot for the next request.
  slot->name.clear();
  slot->loaded = 0;
  files::CloseFile(&slot->file, 1);
  return 1;
}

bool IsSoundEntryEmpty(const CueRequest* request) { return request->cueName.empty(); }

// Returns 1 even when there was nothing to start. It neither stops the player first nor writes the
// channel's status; both are left to the caller.
uint32_t StartRequestOnChannel(SoundChannel* channel, const CueRequest* request) {
  if (!request || IsSoundEntryEmpty(request)) return 1;
  channel->cue = *request;
  const audio::KitHandle player = channel->player;
  const std::string& cue = channel->cue.cueName;
  const char* marker = CurrentSoundValues().file_marker;
  // The empty marker is excluded because find would match it in every cue name and send them all
  // down the file path.
  if (marker && marker[0] != '\0' && cue.find(marker) != std::string::npos) {
    audio::SetPlayerSourceName(player, 0, RootedPath(cue).c_str());
  } else {
    audio::SetPlayerCueByName(player, 0, cue.c_str());
  }
  audio::SetPlayerVolume(player, request->gain * request->categoryVolume);
  // Routes to one send at full level. A route other than 0, 1 or 2 leaves all three at 0.0.
  for (uint32_t send = 0; send < 3; ++send) {
    audio::SetPlayerSendLevel(player, send, send == request->sendRoute ? 1.0f : 0.0f);
  }
  // Comes last so that playback begins with the source, volume and sends already set.
  audio::StartPlayback(player);
  return 1;
}

}  // namespace title::sound
