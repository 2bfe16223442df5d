/*
 * Routes the audio kit's free functions to the one installed backend and works out itself what
 * status a player shows. With no backend installed, calls do nothing or answer with a failure or
 * "none" value, though callbacks are still remembered. Each backend owns a KitState: selecting a
 * sound marks the player playable or not, starting it gives the playback a number, and stops
 * change the status at once or mark a release. Natural ends arrive only as events, so a sounding
 * player stays sounding until ExecuteKitServer runs and applies them.
 */
#include "platform/audio/audio_kit.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/audio/audio_log.h"

namespace platform::audio {
namespace detail {

// What the kit layer keeps per backend: the status of each player it made.
struct KitState {
  // Decides whether StartPlayback must produce the end itself: for kNone and kUnplayable it queues
  // one in own_events, for kPlayable it leaves the end to the backend's events.
  enum class Selection { kNone, kPlayable, kUnplayable };
  struct Player {
    int32_t status = kPlayerStopped;
    uint32_t playback = 0;   // number of the current (or last) playback
    bool active = false;     // the current playback may still report
    bool releasing = false;  // stopped with release, the release not yet over
    Selection selection = Selection::kNone;
  };

  std::unordered_map<KitHandle, Player> players;
  // One counter for all players of the backend, so a late event for a destroyed player does not
  // match a playback started on a new player that got the same handle.
  uint32_t next_playback = 1;
  // Cue names already reported as unknown, so that a cue selected again and again gives one error
  // per backend and not one per call.
  std::set<std::string, std::less<>> reported_names;
  // Ends this layer produces itself (nothing to play), applied at the next server step.
  std::vector<KitEvent> own_events;
  std::vector<KitEvent> events;  // reused buffer of each server step

  static KitState& Of(AudioKitBackend& backend) { return *backend.kit_state_; }

  // The pointer is into the map, so it must not be used after the player is erased.
  Player* Find(KitHandle player) {
    if (player == kNoHandle) return nullptr;
    auto it = players.find(player);
    return it == players.end() ? nullptr : &it->second;
  }

  // Ends a playback at most once: the first matching event clears `active`, and a second one for
  // the same number is ignored.
  void Apply(const KitEvent& event) {
    Player* p = Find(event.player);
    // If a player is started as playback 5 and again as 6 before the server step, the end of 5
    // arrives with 6 current; without the number check it would end the new sound.
    if (!p || !p->active || p->playback != event.playback) return;  // an earlier playback
    p->active = false;
    // A player stopped with release finishes as stopped even if its sound ran out first and the
    // event says kEnded; only an end nobody asked for gives kPlayerEnded.
    if (event.kind == KitEventKind::kReleaseEnded || p->releasing) {
      p->status = kPlayerStopped;
    } else {
      p->status = kPlayerEnded;
    }
    p->releasing = false;
  }
};

}  // namespace detail

namespace {

using detail::KitState;

std::atomic<AudioKitBackend*> g_backend{nullptr};

struct Callbacks {
  KitErrorCallback error = nullptr;
  uint32_t error_word = 0;
  KitAllocFunction alloc = nullptr;
  uint32_t alloc_word = 0;
  KitFreeFunction free = nullptr;
  uint32_t free_word = 0;
};
Callbacks g_callbacks;

// The acquire pairs with the exchange in InstallAudioKitBackend: a thread that sees the new
// pointer also sees what was written before the install.
AudioKitBackend* Backend() { return g_backend.load(std::memory_order_acquire); }

}  // namespace

AudioKitBackend::AudioKitBackend() : kit_state_(std::make_unique<detail::KitState>()) {}
// Uninstalls the backend only if it is still the installed one, so destroying an old backend after
// its successor was installed leaves the successor in place. `self` is a separate variable because
// a failed compare-exchange overwrites it with the pointer it found.
AudioKitBackend::~AudioKitBackend() {
  AudioKitBackend* self = this;
  g_backend.compare_exchange_strong(self, nullptr);
}

// Returns the backend that was installed before, or null; ownership does not pass through here.
// Callbacks set earlier are not sent to the new backend by this call, but the Current... functions
// below give them out.
AudioKitBackend* InstallAudioKitBackend(AudioKitBackend* backend) {
  return g_backend.exchange(backend, std::memory_order_acq_rel);
}
AudioKitBackend* InstalledAudioKitBackend() { return Backend(); }

// Reads at most `limit` bytes, so the text needs no terminator within them: a 70-byte cue name
// with a limit of 64 becomes its first 64 bytes. The view points into the caller's memory and need
// not be followed by a NUL, so it must not outlive the text or be used as a C string.
std::string_view BoundedKitText(const char* text, size_t limit) {
  if (!text) return {};
  return std::string_view(text, ::strnlen(text, limit));
}

KitErrorCallback CurrentKitErrorCallback() { return g_callbacks.error; }
KitAllocFunction CurrentKitAllocFunction() { return g_callbacks.alloc; }
uint32_t CurrentKitAllocWord() { return g_callbacks.alloc_word; }
KitFreeFunction CurrentKitFreeFunction() { return g_callbacks.free; }
uint32_t CurrentKitFreeWord() { return g_callbacks.free_word; }

// Logs first, so the message is kept even when no error callback is set.
void ReportKitError(std::string_view message) {
  rex::log::Debug(kAudioLog, "kit error: {}", message);
  if (g_callbacks.error) g_callbacks.error(g_callbacks.error_word, message);
}

// --- set-up -----------------------------------------------------------------------------------------

void SetKitErrorCallback(KitErrorCallback function, uint32_t word) {
  g_callbacks.error = function;
  g_callbacks.error_word = word;
  if (auto* b = Backend()) b->SetKitErrorCallback(function, word);
}

void SetKitAllocFunction(KitAllocFunction function, uint32_t word) {
  g_callbacks.alloc = function;
  g_callbacks.alloc_word = word;
  if (auto* b = Backend()) b->SetKitAllocFunction(function, word);
}

void SetKitFreeFunction(KitFreeFunction function, uint32_t word) {
  g_callbacks.free = function;
  g_callbacks.free_word = word;
  if (auto* b = Backend()) b->SetKitFreeFunction(function, word);
}

// Leaves `*engine` null on every failing path, and a status that is not negative always comes with
// an engine.
int32_t CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t processor_mask) {
  if (engine) *engine = nullptr;
  auto* b = Backend();
  if (!b) {
    rex::log::Error(kAudioLog, "no audio kit backend is installed: no audio engine");
    return kKitEngineFailure;
  }
  AudioEngine* made = nullptr;
  int32_t status = b->CreateAudioEngine(&made, flags, processor_mask);
  // A failing status wins over whatever pointer the backend wrote, so the caller cannot receive an
  // engine together with an error.
  if (status < 0) {
    made = nullptr;
  } else if (!made) {
    rex::log::Error(kAudioLog, "the audio kit backend made no engine");
    status = kKitEngineFailure;
  }
  if (engine) {
    *engine = made;
  } else if (made) {
    // The caller gave nowhere to put the engine, so the reference just made is given back here.
    made->Release();
  }
  return status;
}

void ReleaseAudioEngine(AudioEngine* engine) {
  if (engine) engine->Release();
}

void SetKitAudioEngine(AudioEngine* engine) {
  if (auto* b = Backend()) b->SetKitAudioEngine(engine);
}

void InitializeAudioKit(const KitConfigRecord* record, uint32_t work, uint32_t work_size) {
  if (auto* b = Backend()) b->InitializeAudioKit(record, work, work_size);
}

void FinalizeAudioKit() {
  if (auto* b = Backend()) b->FinalizeAudioKit();
}

void RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work, uint32_t work_size) {
  if (auto* b = Backend()) b->RegisterKitGlobalSettings(data, size, work, work_size);
}

void UnregisterKitGlobalSettings() {
  if (auto* b = Backend()) b->UnregisterKitGlobalSettings();
}

void AttachMixerSetting(const char* name, uint32_t work, uint32_t work_size) {
  if (auto* b = Backend()) b->AttachMixerSetting(BoundedKitText(name, kKitNameLength), work, work_size);
}

void DetachMixerSetting() {
  if (auto* b = Backend()) b->DetachMixerSetting();
}

uint32_t CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) {
  auto* b = Backend();
  return b ? b->CalculateKitWorkSize(channels, sample_rate) : 0;
}

int32_t CreateKitStreamPool(const StreamPoolRecord* record, uint32_t work, uint32_t work_size) {
  auto* b = Backend();
  if (!b) return kNoStreamPool;
  const int32_t pool = b->CreateKitStreamPool(record, work, work_size);
  // Folds every negative answer into kNoStreamPool, so callers have one value to compare with.
  return pool < 0 ? kNoStreamPool : pool;
}

void DestroyKitStreamPool(int32_t pool) {
  if (auto* b = Backend()) b->DestroyKitStreamPool(pool);
}

KitHandle CreateVoicePoolA(const VoicePoolRecord* record, uint32_t work, uint32_t work_size) {
  auto* b = Backend();
  return b ? b->CreateVoicePool(VoicePoolKind::kA, record, work, work_size) : kNoHandle;
}

KitHandle CreateVoicePoolB(const VoicePoolRecord* record, uint32_t work, uint32_t work_size) {
  auto* b = Backend();
  return b ? b->CreateVoicePool(VoicePoolKind::kB, record, work, work_size) : kNoHandle;
}

void DestroyVoicePool(KitHandle pool) {
  if (auto* b = Backend()) b->DestroyVoicePool(pool);
}

KitHandle CreatePlayer(const PlayerRecord* record, uint32_t work, uint32_t work_size) {
  auto* b = Backend();
  if (!b) return kNoHandle;
  const KitHandle player = b->CreatePlayer(record, work, work_size);
  // Assigning, rather than inserting if absent, resets the record when the backend hands out a
  // handle that is already in the map.
  if (player != kNoHandle) KitState::Of(*b).players[player] = KitState::Player{};
  return player;
}

void DestroyPlayer(KitHandle player) {
  auto* b = Backend();
  if (!b) return;
  b->DestroyPlayer(player);
  // Once the record is gone, events still on their way for this player find nothing in Apply and
  // are dropped.
  if (player != kNoHandle) KitState::Of(*b).players.erase(player);
}

// --- cue sheets and sources --------------------------------------------------------------------------

KitHandle LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                 const char* stream_path, uint32_t reserved1, uint32_t reserved2) {
  auto* b = Backend();
  if (!b) return kNoHandle;
  // Keeps a null path apart from an empty one: null reaches the backend as nullopt, while
  // BoundedKitText alone would turn both into an empty view.
  std::optional<std::string_view> path;
  if (stream_path) path = BoundedKitText(stream_path, kKitPathLength);
  return b->LoadCueSheetFromMemory(data, size, work, path, reserved1, reserved2);
}

void ReleaseCueSheet(KitHandle cue_sheet) {
  if (auto* b = Backend()) b->ReleaseCueSheet(cue_sheet);
}

void SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, const char* name) {
  auto* b = Backend();
  if (!b) return;
  const std::string_view text = BoundedKitText(name, kKitNameLength);
  const bool playable = b->SetPlayerCueByName(player, cue_sheet, text);
  KitState& state = KitState::Of(*b);
  KitState::Player* p = state.Find(player);
  // The backend has had the call by now, but an unknown player has no selection to record and
  // causes no error report.
  if (!p) return;
  p->selection = playable ? KitState::Selection::kPlayable : KitState::Selection::kUnplayable;
  if (!playable && state.reported_names.emplace(text).second) {
    std::string message = "unknown cue '";
    message.append(text);
    message.append("'");
    ReportKitError(message);
  }
}

void SetPlayerSourceName(KitHandle player, uint32_t reserved, const char* path) {
  auto* b = Backend();
  if (!b) return;
  b->SetPlayerSourceName(player, reserved, BoundedKitText(path, kKitPathLength));
  // Nothing here checks the path, so the selection counts as playable and the end of the playback
  // must come from the backend's events or a stop.
  if (KitState::Player* p = KitState::Of(*b).Find(player)) p->selection = KitState::Selection::kPlayable;
}

// --- parameters ---------------------------------------------------------------------------------------

void SetPlayerVolume(KitHandle player, float volume) {
  if (auto* b = Backend()) b->SetPlayerVolume(player, volume);
}

void SetPlayerSendLevel(KitHandle player, uint32_t index, float level) {
  if (auto* b = Backend()) b->SetPlayerSendLevel(player, index, level);
}

void ResetPlayerParameters(KitHandle player) {
  if (auto* b = Backend()) b->ResetPlayerParameters(player);
}

// --- playback and status --------------------------------------------------------------------------------

uint32_t StartPlayback(KitHandle player) {
  auto* b = Backend();
  if (!b) return kNoPlayback;
  KitState& state = KitState::Of(*b);
  KitState::Player* p = state.Find(player);
  if (!p) {
    // The backend still hears of a start on an unknown player, with kNoPlayback as its number.
    b->StartPlayback(player, kNoPlayback);
    return kNoPlayback;
  }
  uint32_t number = state.next_playback++;
  // When the counter wraps or meets kNoPlayback, this playback takes number 1 and the next gets 2,
  // so neither 0 nor kNoPlayback is given to a playback.
  if (number == kNoPlayback || number == 0) {
    state.next_playback = 2;
    number = 1;
  }
  p->playback = number;
  p->status = kPlayerSounding;
  p->active = true;
  // Restarting during a release drops the release; otherwise the natural end of the new playback
  // would show as stopped instead of ended.
  p->releasing = false;
  if (p->selection != KitState::Selection::kPlayable) {
    if (p->selection == KitState::Selection::kNone) {
      ReportKitError(fmt::format("player {} started with no sound selected", player));
    }
    // With nothing to play, the player still reads as sounding until the next server step turns it
    // to ended, so callers see the same course as for a very short sound.
    state.own_events.push_back(KitEvent{player, number, KitEventKind::kEnded});
  }
  b->StartPlayback(player, number);
  return number;
}

int32_t GetPlayerStatus(KitHandle player) {
  const int32_t status = PeekPlayerStatus(player);
  // Tells the backend what the caller was shown; PeekPlayerStatus gives the same answer without
  // this note.
  if (auto* b = Backend()) b->NotePlayerStatusRead(player, status);
  return status;
}

int32_t PeekPlayerStatus(KitHandle player) {
  auto* b = Backend();
  if (!b) return kNoPlayer;
  const KitState::Player* p = KitState::Of(*b).Find(player);
  return p ? p->status : kNoPlayer;
}

void PausePlayer(KitHandle player, uint32_t flag) {
  if (auto* b = Backend()) b->PausePlayer(player, flag);
}

void UpdatePlayerPlaybacks(KitHandle player) {
  if (auto* b = Backend()) b->UpdatePlayerPlaybacks(player);
}

void StopPlayer(KitHandle player) {
  auto* b = Backend();
  if (!b) return;
  b->StopPlayer(player);
  if (KitState::Player* p = KitState::Of(*b).Find(player)) {
    p->status = kPlayerStopped;
    // Clearing `active` makes Apply ignore a late end of this playback, which would otherwise
    // change stopped to ended.
    p->active = false;
    p->releasing = false;
  }
}

void StopPlayerWithRelease(KitHandle player) {
  auto* b = Backend();
  if (!b) return;
  b->StopPlayerWithRelease(player);
  if (KitState::Player* p = KitState::Of(*b).Find(player)) {
    // A sounding player keeps its status while it fades, and Apply sets it to stopped when the end
    // event comes. One that is not sounding has no end to wait for and is stopped at once.
    if (p->active && p->status == kPlayerSounding) {
      p->releasing = true;
    } else {
      p->status = kPlayerStopped;
      p->active = false;
    }
  }
}

void ExecuteKitServer() {
  auto* b = Backend();
  if (!b) return;
  KitState& state = KitState::Of(*b);
  // The buffer is emptied before the backend fills it, since events left from the last step would
  // be applied again.
  state.events.clear();
  b->ExecuteKitServer(state.events);
  for (const KitEvent& event : state.own_events) state.Apply(event);
  state.own_events.clear();
  for (const KitEvent& event : state.events) state.Apply(event);
  // Comes last, so the backend is told only after the statuses reflect this step's events.
  b->ServerStepDone();
}

}  // namespace platform::audio
