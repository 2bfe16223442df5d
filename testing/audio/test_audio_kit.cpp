/*
 * Journals each backend call as text and keeps a small model of players, cue sheets and pools that
 * tests can read back. Calls on a player are journalled first and then change its model only while
 * that player is live, so a call on a missing or destroyed player still shows in the journal.
 * Device-side endings collect in one queue, which ExecuteKitServer hands to its caller;
 * ServerStepDone then closes the frame and adds a timeline row for each live player. Playback
 * status is not stored here but read through PeekPlayerStatus.
 */
#include "testing/audio/test_audio_kit.h"

#include <algorithm>

#include <fmt/format.h>

namespace test::audio {

using platform::audio::KitEvent;
using platform::audio::KitEventKind;
using platform::audio::KitHandle;

namespace {

// Takes any array length, so one template serves every record type. A record of 0, 1, 128, 1 gives
// "[0, 1, 128, 1]".
template <size_t N>
std::string RecordText(const std::array<uint32_t, N>* record) {
  if (!record) return "null";
  return fmt::format("[{}]", fmt::join(*record, ", "));
}

std::string Quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// An address can differ from run to run, so a line that tests compare as text says only whether
// the pointer was null.
std::string Pointer(const void* p) { return p ? "data" : "null"; }

template <class Fn>
std::string FunctionText(Fn fn) {
  return fn ? "fn" : "null";
}

}  // namespace

// The kit owns its engines through engines_, and Release deletes nothing, so the pointer stays
// valid and EngineName still finds it until the kit itself is destroyed. Being nested, the class
// may use the kit's private Record and setup_.
class TestAudioKit::Engine final : public platform::audio::AudioEngine {
 public:
  Engine(TestAudioKit* kit, uint32_t number) : kit_(kit), number_(number) {}
  void Release() override {
    kit_->Record("ReleaseAudioEngine", fmt::format("engine#{}", number_));
    // A repeated Release is journalled again but counted once, so engines_released cannot pass
    // engines_made.
    if (!released_) ++kit_->setup_.engines_released;
    released_ = true;
  }
  uint32_t number() const { return number_; }

 private:
  TestAudioKit* kit_;
  uint32_t number_;
  bool released_ = false;
};

std::string KitCall::Text() const {
  std::string text = fmt::format("{}({})", name, args);
  if (!result.empty()) text += " -> " + result;
  return text;
}

// Constructor and destructor are defined here because the header only declares Engine, and
// destroying a unique_ptr to it needs the complete type.
TestAudioKit::TestAudioKit() = default;
TestAudioKit::~TestAudioKit() = default;

// The frame stamp is the number of finished server steps. It advances in ServerStepDone, so an
// ExecuteKitServer line carries the number of the frame it ends.
void TestAudioKit::Record(std::string name, std::string args, std::string result) {
  journal_.push_back(KitCall{std::move(name), std::move(args), std::move(result), frame_});
}

// Compares addresses and never follows the given pointer, so an engine this kit did not make is
// harmlessly written as "engine#?".
std::string TestAudioKit::EngineName(const platform::audio::AudioEngine* engine) const {
  if (!engine) return "null";
  for (const auto& e : engines_) {
    if (e.get() == engine) return fmt::format("engine#{}", e->number());
  }
  return "engine#?";
}

std::vector<std::string> TestAudioKit::Lines() const {
  std::vector<std::string> out;
  for (const KitCall& call : journal_) out.push_back(call.Text());
  return out;
}

std::vector<std::string> TestAudioKit::Lines(std::string_view name) const {
  std::vector<std::string> out;
  for (const KitCall& call : journal_) {
    if (call.name == name) out.push_back(call.Text());
  }
  return out;
}

// Frame 0 holds everything called before the first server step is done, set-up included.
std::vector<std::string> TestAudioKit::LinesOfFrame(uint32_t frame) const {
  std::vector<std::string> out;
  for (const KitCall& call : journal_) {
    if (call.frame == frame && call.name != "ExecuteKitServer") out.push_back(call.Text());
  }
  return out;
}

size_t TestAudioKit::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(journal_.begin(), journal_.end(),
                                           [&](const KitCall& c) { return c.name == name; }));
}

// Also finds destroyed players, whose last state stays readable; null means the handle was never
// made. Entries are never erased from the map, so the pointer holds for the life of the kit.
const TestPlayer* TestAudioKit::Player(KitHandle player) const {
  auto it = players_.find(player);
  return it == players_.end() ? nullptr : &it->second;
}

TestPlayer* TestAudioKit::LivePlayer(KitHandle player) {
  auto it = players_.find(player);
  if (it == players_.end() || it->second.destroyed) return nullptr;
  return &it->second;
}

// Walks player_order_ to keep creation order. The at() lookup always succeeds because CreatePlayer
// fills both containers together.
std::vector<KitHandle> TestAudioKit::LivePlayers() const {
  std::vector<KitHandle> out;
  for (KitHandle h : player_order_) {
    if (!players_.at(h).destroyed) out.push_back(h);
  }
  return out;
}

// The event takes the playback number current at this moment. If the player restarts before the
// next server step, the event still names the earlier playback, so the receiver can tell the two
// apart.
void TestAudioKit::EndCue(KitHandle player) {
  if (const TestPlayer* p = LivePlayer(player)) {
    device_events_.push_back(KitEvent{player, p->playback, KitEventKind::kEnded});
  }
}

void TestAudioKit::EndRelease(KitHandle player) {
  // Does nothing unless a release is running. Clearing the release here keeps the countdown in
  // ExecuteKitServer from queuing a second end for it.
  if (TestPlayer* p = LivePlayer(player); p && p->releasing) {
    p->releasing = false;
    p->release_steps_left = 0;
    device_events_.push_back(KitEvent{player, p->playback, KitEventKind::kReleaseEnded});
  }
}

std::vector<TimelineRow> TestAudioKit::Timeline(KitHandle player) const {
  std::vector<TimelineRow> out;
  for (const TimelineRow& row : timeline_) {
    if (row.player == player) out.push_back(row);
  }
  return out;
}

bool TestAudioKit::Knows(KitHandle cue_sheet, std::string_view name) const {
  // Names are checked once a cue list is set, even with no sheet loaded, or while an unreleased
  // sheet carries a list. Otherwise every name is known.
  const bool strict = cue_list_.has_value() ||
                      std::any_of(cue_sheets_.begin(), cue_sheets_.end(),
                                  [](const TestCueSheet& s) { return !s.released && s.cues.has_value(); });
  if (!strict) return true;
  for (const TestCueSheet& sheet : cue_sheets_) {
    // Sheet 0 searches all unreleased sheets; another handle narrows the search to that one. Say
    // sheet 1 was loaded without a list and sheet 2 with only "a": "b" is known for sheet 0,
    // through sheet 1, but unknown for sheet 2.
    if (sheet.released || (cue_sheet != 0 && sheet.handle != cue_sheet)) continue;
    if (!sheet.cues) return true;
    if (std::find(sheet.cues->begin(), sheet.cues->end(), name) != sheet.cues->end()) return true;
  }
  return false;
}

// --- set-up ---------------------------------------------------------------------------------------

void TestAudioKit::SetKitErrorCallback(platform::audio::KitErrorCallback function, uint32_t word) {
  Record("SetKitErrorCallback", fmt::format("{}, {}", FunctionText(function), word));
  setup_.error_callback = function;
  setup_.error_word = word;
}

void TestAudioKit::SetKitAllocFunction(platform::audio::KitAllocFunction function, uint32_t word) {
  Record("SetKitAllocFunction", fmt::format("{}, {}", FunctionText(function), word));
  setup_.alloc = function;
  setup_.alloc_word = word;
}

void TestAudioKit::SetKitFreeFunction(platform::audio::KitFreeFunction function, uint32_t word) {
  Record("SetKitFreeFunction", fmt::format("{}, {}", FunctionText(function), word));
  setup_.free = function;
  setup_.free_word = word;
}

int32_t TestAudioKit::CreateAudioEngine(platform::audio::AudioEngine** engine, uint32_t flags,
                                        uint32_t processor_mask) {
  std::string args = fmt::format("{}, {}", flags, processor_mask);
  // A negative status leaves the caller's pointer untouched and uses up no engine number. Zero or
  // a positive status makes an engine.
  if (engine_status_ < 0) {
    Record("CreateAudioEngine", args, fmt::format("{}", engine_status_));
    return engine_status_;
  }
  engines_.push_back(std::make_unique<Engine>(this, ++setup_.engines_made));
  *engine = engines_.back().get();
  Record("CreateAudioEngine", args, fmt::format("{} engine#{}", engine_status_, setup_.engines_made));
  return engine_status_;
}

void TestAudioKit::SetKitAudioEngine(platform::audio::AudioEngine* engine) {
  Record("SetKitAudioEngine", EngineName(engine));
  setup_.kit_engine = engine;
}

void TestAudioKit::InitializeAudioKit(const platform::audio::KitConfigRecord* record, uint32_t work,
                                      uint32_t work_size) {
  Record("InitializeAudioKit", fmt::format("{}, {}, {}", RecordText(record), work, work_size));
  // A null record keeps the configuration of an earlier call, yet the kit still counts as
  // initialized.
  if (record) setup_.config = *record;
  setup_.initialized = true;
}

void TestAudioKit::FinalizeAudioKit() {
  Record("FinalizeAudioKit", "");
  setup_.initialized = false;
}

void TestAudioKit::RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work,
                                             uint32_t work_size) {
  Record("RegisterKitGlobalSettings", fmt::format("{}, {}, {}, {}", Pointer(data), size, work, work_size));
  // Only the pointer is kept, not the bytes, so the caller's data must outlive any read through
  // setup(). Unregistering leaves pointer and size in place.
  setup_.settings_data = data;
  setup_.settings_size = size;
  setup_.settings_registered = true;
}

void TestAudioKit::UnregisterKitGlobalSettings() {
  Record("UnregisterKitGlobalSettings", "");
  setup_.settings_registered = false;
}

void TestAudioKit::AttachMixerSetting(std::string_view name, uint32_t work, uint32_t work_size) {
  Record("AttachMixerSetting", fmt::format("{}, {}, {}", Quoted(name), work, work_size));
  setup_.mixer_setting = std::string(name);
  setup_.mixer_attached = true;
}

void TestAudioKit::DetachMixerSetting() {
  Record("DetachMixerSetting", "");
  setup_.mixer_attached = false;
}

uint32_t TestAudioKit::CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) {
  // The override is an optional, so a set size of 0 is answered as 0 and does not fall back to the
  // computed size.
  const uint32_t size = work_size_ ? *work_size_ : platform::audio::KitWorkSize(channels, sample_rate);
  Record("CalculateKitWorkSize", fmt::format("{}, {}", channels, sample_rate), fmt::format("{}", size));
  return size;
}

int32_t TestAudioKit::CreateKitStreamPool(const platform::audio::StreamPoolRecord* record, uint32_t work,
                                          uint32_t work_size) {
  // The record is kept even when the pool is made to fail. A failure uses up no pool number.
  setup_.stream_pools.push_back(record ? std::optional(*record) : std::nullopt);
  const int32_t pool = fail_stream_pool_ ? platform::audio::kNoStreamPool : next_stream_pool_++;
  Record("CreateKitStreamPool", fmt::format("{}, {}, {}", RecordText(record), work, work_size),
         fmt::format("{}", pool));
  return pool;
}

void TestAudioKit::DestroyKitStreamPool(int32_t pool) { Record("DestroyKitStreamPool", fmt::format("{}", pool)); }

KitHandle TestAudioKit::CreateVoicePool(platform::audio::VoicePoolKind kind,
                                        const platform::audio::VoicePoolRecord* record, uint32_t work,
                                        uint32_t work_size) {
  const char* name = kind == platform::audio::VoicePoolKind::kA ? "CreateVoicePoolA" : "CreateVoicePoolB";
  ++voice_pools_made_;
  KitHandle pool = 0;
  // The count includes failed attempts and starts at 1, so a switch of 0 never matches. With the
  // switch at 2, three calls answer 1, 0 and 2, and the failed one leaves no entry in voice_pools.
  if (voice_pools_made_ != fail_voice_pool_) {
    pool = next_voice_pool_++;
    setup_.voice_pools.push_back(TestVoicePool{pool, kind, record ? std::optional(*record) : std::nullopt, false});
  }
  Record(name, fmt::format("{}, {}, {}", RecordText(record), work, work_size), fmt::format("{}", pool));
  return pool;
}

void TestAudioKit::DestroyVoicePool(KitHandle pool) {
  Record("DestroyVoicePool", fmt::format("{}", pool));
  for (TestVoicePool& p : setup_.voice_pools) {
    if (p.handle == pool) p.destroyed = true;
  }
}

KitHandle TestAudioKit::CreatePlayer(const platform::audio::PlayerRecord* record, uint32_t work,
                                     uint32_t work_size) {
  ++players_asked_;
  player_records_.push_back(record ? std::optional(*record) : std::nullopt);
  KitHandle handle = 0;
  // Counts from the kit's first CreatePlayer, not from when the switch was set. Handles start at
  // 1, so 0 never names a player.
  if (players_asked_ != fail_player_) {
    handle = next_player_++;
    TestPlayer p;
    p.handle = handle;
    if (record) p.record = *record;
    players_[handle] = p;
    player_order_.push_back(handle);
  }
  Record("CreatePlayer", fmt::format("{}, {}, {}", RecordText(record), work, work_size), fmt::format("{}", handle));
  return handle;
}

void TestAudioKit::DestroyPlayer(KitHandle player) {
  Record("DestroyPlayer", fmt::format("{}", player));
  if (TestPlayer* p = LivePlayer(player)) p->destroyed = true;
}

// --- cue sheets and sources --------------------------------------------------------------------------

KitHandle TestAudioKit::LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                               std::optional<std::string_view> stream_path,
                                               uint32_t reserved1, uint32_t reserved2) {
  TestCueSheet sheet;
  sheet.handle = next_cue_sheet_++;
  sheet.data = data;
  sheet.size = size;
  if (stream_path) sheet.stream_path = std::string(*stream_path);
  // The list is copied at load time, so a later SetCueList or ClearCueList does not change what
  // this sheet holds.
  sheet.cues = cue_list_;
  cue_sheets_.push_back(sheet);
  Record("LoadCueSheetFromMemory",
         fmt::format("{}, {}, {}, {}, {}, {}", Pointer(data), size, work,
                     stream_path ? Quoted(*stream_path) : std::string("null"), reserved1, reserved2),
         fmt::format("{}", sheet.handle));
  return sheet.handle;
}

void TestAudioKit::ReleaseCueSheet(KitHandle cue_sheet) {
  Record("ReleaseCueSheet", fmt::format("{}", cue_sheet));
  for (TestCueSheet& sheet : cue_sheets_) {
    if (sheet.handle == cue_sheet) sheet.released = true;
  }
}

bool TestAudioKit::SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, std::string_view name) {
  Record("SetPlayerCueByName", fmt::format("{}, {}, {}", player, cue_sheet, Quoted(name)));
  // The source changes even when the name turns out to be unknown; only the return value tells the
  // difference.
  if (TestPlayer* p = LivePlayer(player)) p->source = "cue:" + std::string(name);
  return Knows(cue_sheet, name);
}

void TestAudioKit::SetPlayerSourceName(KitHandle player, uint32_t reserved, std::string_view path) {
  Record("SetPlayerSourceName", fmt::format("{}, {}, {}", player, reserved, Quoted(path)));
  if (TestPlayer* p = LivePlayer(player)) p->source = "file:" + std::string(path);
}

// --- parameters -----------------------------------------------------------------------------------------

void TestAudioKit::SetPlayerVolume(KitHandle player, float volume) {
  Record("SetPlayerVolume", fmt::format("{}, {}", player, volume));
  // Changes the parameter only. Set 0.5, start, then set 0.25: timeline rows keep showing 0.5
  // until UpdatePlayerPlaybacks or another start.
  if (TestPlayer* p = LivePlayer(player)) p->volume = volume;
}

void TestAudioKit::SetPlayerSendLevel(KitHandle player, uint32_t index, float level) {
  Record("SetPlayerSendLevel", fmt::format("{}, {}, {}", player, index, level));
  // An index past the last send is journalled but stores nothing.
  if (TestPlayer* p = LivePlayer(player); p && index < p->sends.size()) p->sends[index] = level;
}

void TestAudioKit::ResetPlayerParameters(KitHandle player) {
  Record("ResetPlayerParameters", fmt::format("{}", player));
  // Source, pause and the playing volume are left alone, so a running playback keeps its volume
  // until the next update.
  if (TestPlayer* p = LivePlayer(player)) {
    p->volume = platform::audio::kDefaultPlayerVolume;
    p->sends = platform::audio::kDefaultSendLevels;
  }
}

// --- playback -----------------------------------------------------------------------------------------------

void TestAudioKit::StartPlayback(KitHandle player, uint32_t playback) {
  // The playback number is left out of the line and kept in the model instead.
  Record("StartPlayback", fmt::format("{}", player));
  if (TestPlayer* p = LivePlayer(player)) {
    ++p->start_count;
    p->playback = playback;
    p->paused = false;
    // Drops a release still counting down from the earlier playback; otherwise its end would be
    // queued under the new playback's number.
    p->releasing = false;
    p->release_steps_left = 0;
    p->playing_volume = p->volume;
  }
}

void TestAudioKit::NotePlayerStatusRead(KitHandle player, int32_t status) {
  Record("GetPlayerStatus", fmt::format("{}", player), fmt::format("{}", status));
}

void TestAudioKit::PausePlayer(KitHandle player, uint32_t flag) {
  Record("PausePlayer", fmt::format("{}, {}", player, flag));
  if (TestPlayer* p = LivePlayer(player)) p->paused = flag != 0;
}

void TestAudioKit::UpdatePlayerPlaybacks(KitHandle player) {
  Record("UpdatePlayerPlaybacks", fmt::format("{}", player));
  if (TestPlayer* p = LivePlayer(player)) p->playing_volume = p->volume;
}

void TestAudioKit::StopPlayer(KitHandle player) {
  Record("StopPlayer", fmt::format("{}", player));
  if (TestPlayer* p = LivePlayer(player)) {
    // Cancels the countdown only. Events already queued are still delivered at the next server
    // step.
    p->releasing = false;
    p->release_steps_left = 0;
  }
}

void TestAudioKit::StopPlayerWithRelease(KitHandle player) {
  Record("StopPlayerWithRelease", fmt::format("{}", player));
  TestPlayer* p = LivePlayer(player);
  // A player that is not sounding has nothing to release, so no countdown starts and no release
  // end is queued.
  if (!p || platform::audio::PeekPlayerStatus(player) != platform::audio::kPlayerSounding) return;
  p->releasing = true;
  // Zero steps leaves the release open until EndRelease. A second call during a release starts the
  // count again.
  p->release_steps_left = release_steps_;
}

void TestAudioKit::ExecuteKitServer(std::vector<KitEvent>& events) {
  Record("ExecuteKitServer", "");
  for (KitHandle h : player_order_) {
    TestPlayer& p = players_.at(h);
    // Skipping a count of 0 keeps open-ended releases waiting; decrementing it would wrap the
    // unsigned value round to its maximum.
    if (p.destroyed || !p.releasing || p.release_steps_left == 0) continue;
    // The countdown runs before the queue is handed over, so a release of 1 step ends in the very
    // next server step. With 2, the first step leaves 1 and the second queues the end and delivers
    // it.
    if (--p.release_steps_left == 0) {
      p.releasing = false;
      device_events_.push_back(KitEvent{h, p.playback, KitEventKind::kReleaseEnded});
    }
  }
  // Appends after whatever the caller already holds, then empties the queue so each event is
  // delivered once.
  events.insert(events.end(), device_events_.begin(), device_events_.end());
  device_events_.clear();
}

void TestAudioKit::ServerStepDone() {
  // Advancing first numbers the first step's rows 1, while the calls journalled before that step
  // carry frame 0.
  ++frame_;
  for (KitHandle h : LivePlayers()) {
    const TestPlayer& p = players_.at(h);
    timeline_.push_back(TimelineRow{frame_, h, p.source, p.playing_volume, p.paused,
                                    platform::audio::PeekPlayerStatus(h)});
  }
}

}  // namespace test::audio
