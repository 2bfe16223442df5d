/*
 * Calls on the main thread change player records and queue commands; ExecuteKitServer moves the
 * commands into a ring, and Render applies them to voices on the device thread before it mixes.
 * Ends of sounds come back through a second ring and are collected at a server step. A worker
 * thread reads files, and its results join at the server step too. Voices and clips the device may
 * still use wait in retired_ until processed_ shows that the command which drops them has run.
 * Without an output, the server step applies the commands itself.
 */
#include "platform/audio/software_mixer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_constants.h"
#include "platform/audio/audio_log.h"
#include "platform/audio/cue_sheet.h"
#include "platform/audio/wave_reader.h"
#include "rex/files/file_api.h"

namespace platform::audio {
namespace {

// The mixing loops: samples scaled by g and added into interleaved stereo output.
void MixMono(float* __restrict out, const float* __restrict src, size_t n, float g) {
  // The output alternates left and right, so source sample i goes to places 2i and 2i + 1 at the
  // same level.
  for (size_t i = 0; i < n; ++i) {
    const float s = src[i] * g;
    out[2 * i] += s;
    out[2 * i + 1] += s;
  }
}

void MixStereo(float* __restrict out, const float* __restrict src, size_t n, float g) {
  for (size_t i = 0; i < 2 * n; ++i) {
    const float s = src[i] * g;
    out[i] += s;
  }
}

float Level(float value) {
  if (!(value > 0.0f)) return 0.0f;  // also not a number
  return value > 1.0f ? 1.0f : value;
}

}  // namespace

// --- files by path ------------------------------------------------------------------------------------

rex::Result<ClipRef> ReadWaveFile(std::string_view path) {
  namespace files = rex::files;
  files::FileApi& api = files::CurrentFileApi();
  const files::Handle file = api.OpenFileHandle(path, files::kGenericRead, files::kFileShareRead,
                                                files::kOpenExisting, files::kFileAttributeNormal);
  if (file == files::kInvalidHandle) {
    // Read at once, before another file call can replace the code.
    const uint32_t code = files::FileApi::GetLastErrorCode();
    return rex::MakeError(code == files::kErrorFileNotFound || code == files::kErrorPathNotFound ? rex::ErrorKind::kNotFound
                                                                                                 : rex::ErrorKind::kIo,
                          files::DescribeOpenError(code));
  }
  // Closes the file on every return below, the early error returns included.
  struct Closer {
    files::FileApi& api;
    files::Handle file;
    ~Closer() { api.CloseObjectHandle(file); }
  } closer{api, file};
  files::FileInformation info;
  if (!api.QueryFileInformation(file, &info)) {
    return rex::MakeError(rex::ErrorKind::kIo, fmt::format("no size (error {})", files::FileApi::GetLastErrorCode()));
  }
  // A high half other than 0 means 4 GiB or more. Past this check the size fits the 32-bit
  // counters of the read loop.
  if (info.size_high != 0 || info.size_low > kMaxSoundFileBytes) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument, "larger than the largest sound file");
  }
  std::vector<uint8_t> bytes(info.size_low);
  uint32_t got = 0;
  // Each read either moves on or ends the loop.
  while (got < bytes.size()) {
    uint32_t n = 0;
    if (!api.ReadFileData(file, bytes.data() + got, static_cast<uint32_t>(bytes.size()) - got, &n, nullptr)) {
      return rex::MakeError(rex::ErrorKind::kIo, fmt::format("read failed (error {})", files::FileApi::GetLastErrorCode()));
    }
    // The file ended before its reported size; the check after the loop turns that into an error.
    if (n == 0) break;
    got += n;
  }
  if (got != bytes.size()) {
    return rex::MakeError(rex::ErrorKind::kIo, fmt::format("{} of {} bytes read", got, bytes.size()));
  }
  auto clip = DecodeWave(rex::ByteView(bytes.data(), bytes.size()));
  if (!clip) return rex::unexpected<rex::Error>(clip.error());
  // Shared, so that a player and retired_ can hold the same samples while the voice reads them
  // through a plain pointer.
  return std::make_shared<const Clip>(std::move(*clip));
}

// --- the records of the main thread ---------------------------------------------------------------------

struct SoftwareMixer::Player {
  enum class Source : uint8_t { kNone, kClip, kFile };
  KitHandle handle = 0;
  float volume = kDefaultPlayerVolume;
  std::array<float, kSendCount> sends = kDefaultSendLevels;
  Source source = Source::kNone;
  // What the next StartPlayback will play. It can differ from device_clip, which belongs to the
  // sound already sent.
  ClipRef selected;  // kClip
  KitString path;    // kFile
  // The number of the newest start; TakeFileReads uses it to turn away reads made for an earlier
  // one.
  uint32_t playback = 0;
  bool awaiting_file = false;
  bool paused = false;
  Voice* voice = nullptr;  // the mixer's own memory
  ClipRef device_clip;     // the clip last sent to the voice

  // Each factor is limited to 0..1 before the sum, so the gain lies between 0 and 3: volume 0.5
  // with sends 1, 1 and 0 gives 1.0. Render limits the final mix.
  float Gain() const { return Level(volume) * (Level(sends[0]) + Level(sends[1]) + Level(sends[2])); }
};

struct SoftwareMixer::CueEntry {
  KitString name;
  ClipRef clip;
};

struct SoftwareMixer::CueSheet {
  KitHandle handle = 0;
  std::vector<CueEntry, KitAllocator<CueEntry>> entries;
};

class SoftwareMixer::Engine final : public AudioEngine {
 public:
  explicit Engine(SoftwareMixer* mixer) : mixer_(mixer) {}
  void Release() override {
    // A second Release of the same engine must not lower live_engines_ again. The object itself
    // stays in engines_ afterwards.
    if (released_) return;
    released_ = true;
    mixer_->ReleaseEngine(this);
  }

 private:
  SoftwareMixer* mixer_;
  bool released_ = false;
};

// Reads files on its own thread; results are taken by the main thread.
class SoftwareMixer::FileWorker {
 public:
  struct Job {
    KitHandle player = 0;
    uint32_t playback = 0;
    // An ordinary string rather than a KitString, because kit memory belongs to the main thread
    // and this one is used and freed on the worker.
    std::string path;
  };
  struct Done {
    KitHandle player = 0;
    uint32_t playback = 0;
    std::string path;
    rex::Result<ClipRef> clip;
  };

  FileWorker() : thread_([this] { Loop(); }) {}
  // Jobs still in the queue are dropped, but a read in progress finishes first, so the join can
  // take as long as that read.
  ~FileWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Enqueue(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  std::vector<Done> Take() {
    std::lock_guard lock(mutex_);
    std::vector<Done> out;
    // The swap empties done_ under the lock, so each result is handed out once.
    out.swap(done_);
    return out;
  }

  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: busy_ covers the time between a job leaving the queue and its
    // result arriving. False means the timeout came first.
    return idle_.wait_for(lock, timeout, [&] { return jobs_.empty() && !busy_; });
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // Tested before the queue, so stopping wins over jobs that are still waiting.
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      // The read runs without the lock; otherwise Enqueue and Take on the main thread would wait
      // for the disk.
      lock.unlock();
      Done done{job.player, job.playback, job.path, ReadWaveFile(job.path)};
      lock.lock();
      // The result is stored and busy_ cleared under one lock, so once WaitIdle returns true, Take
      // finds every finished read.
      done_.push_back(std::move(done));
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  bool busy_ = false;
  bool stop_ = false;
  // Declared last, because the thread starts during construction and uses the members above right
  // away.
  std::thread thread_;
};

// --- life cycle ---------------------------------------------------------------------------------------------

SoftwareMixer::SoftwareMixer(OutputOpener open_output)
    : open_output_(std::move(open_output)),
      worker_(std::make_unique<FileWorker>()),
      commands_(kCommandRingSlots),
      events_(kEventRingSlots) {}

SoftwareMixer::~SoftwareMixer() {
  // Comes first, since Render must not run while the voices below are deleted. This relies on no
  // render being in progress once SetRenderer(nullptr) returns.
  if (output_) output_->SetRenderer(nullptr);
  output_ = nullptr;
  worker_.reset();
  // Nothing renders any more: every voice and clip can go at once.
  for (auto& [handle, player] : players_) {
    delete player->voice;
    KitDelete(player);
  }
  players_.clear();
  for (CueSheet* sheet : sheets_) KitDelete(sheet);
  sheets_.clear();
  active_ = nullptr;
  backlog_.clear();
  retired_.clear();
}

// Does for each player what DestroyPlayer does, then frees the sheets. The voices cannot be
// deleted here while the device may still mix them, so they go through retired_; the kit memory is
// returned at once.
void SoftwareMixer::FreeBookkeeping() {
  for (auto& [handle, player] : players_) {
    Command c;
    c.kind = Command::Kind::kRetire;
    c.voice = player->voice;
    Send(c);
    Retire(next_seq_, std::unique_ptr<Voice>(player->voice), std::move(player->device_clip));
    KitDelete(player);
  }
  players_.clear();
  for (CueSheet* sheet : sheets_) KitDelete(sheet);
  // Swapping with an empty container returns the capacity as well, which clear() would keep.
  decltype(sheets_)().swap(sheets_);
}

// Hands out the counter's value and skips kNoHandle and 0xFFFFFFFF. When the counter reaches
// 0xFFFFFFFF, the call returns 1 and leaves 2 for the next, so numbers come round again and may
// still be in use.
KitHandle SoftwareMixer::NextHandle(KitHandle& counter) {
  KitHandle h = counter++;
  if (h == kNoHandle || h == 0xFFFFFFFFu) {
    counter = 2;
    h = 1;
  }
  return h;
}

SoftwareMixer::Player* SoftwareMixer::Find(KitHandle player) {
  auto it = players_.find(player);
  return it == players_.end() ? nullptr : it->second;
}

// --- set-up ---------------------------------------------------------------------------------------------------

int32_t SoftwareMixer::CreateAudioEngine(AudioEngine** engine, uint32_t, uint32_t) {
  // The first engine opens the output and later ones share it. After the last release output_ is
  // null, and the next engine opens it anew.
  if (!output_) {
    if (!open_output_) {
      rex::log::Error(kAudioLog, "no audio output to render to: no audio engine");
      return kKitEngineFailure;
    }
    auto opened = open_output_();
    // Two failures are possible: the opener reports an error, or it succeeds with a null output.
    if (!opened || !*opened) {
      rex::log::Error(kAudioLog, "no audio output to render to ({}): no audio engine",
                      opened ? std::string("none") : opened.error().message);
      return kKitEngineFailure;
    }
    output_ = *opened;
    // From here on the output's thread takes the commands (until now the server step did).
    output_->SetRenderer(this);
    rex::log::Info(kAudioLog, "the mixer renders through the {} output", output_->DriverName());
  }
  engines_.push_back(std::make_unique<Engine>(this));
  ++live_engines_;
  *engine = engines_.back().get();
  return 0;
}

void SoftwareMixer::ReleaseEngine(Engine*) {
  // Only the release of the last live engine detaches the output. From then on ExecuteKitServer
  // applies the commands, so the ring must have lost its other reader by the time output_ is null.
  if (live_engines_ == 0 || --live_engines_ != 0 || !output_) return;
  output_->SetRenderer(nullptr);
  output_ = nullptr;
}

void SoftwareMixer::SetKitAudioEngine(AudioEngine*) {}
void SoftwareMixer::InitializeAudioKit(const KitConfigRecord*, uint32_t, uint32_t) {}

void SoftwareMixer::FinalizeAudioKit() {
  // What the title left behind goes back to its heap while the heap is still there.
  FreeBookkeeping();
  // Frees only what the device has already let go of. The retire commands sent just above are
  // still in the backlog, so their voices wait for a later server step or the destructor.
  FreeRetired();
}

void SoftwareMixer::RegisterKitGlobalSettings(const void*, uint32_t size, uint32_t, uint32_t) {
  rex::log::Debug(kAudioLog, "sound configuration of {} bytes (not read)", size);
}
void SoftwareMixer::UnregisterKitGlobalSettings() {}
void SoftwareMixer::AttachMixerSetting(std::string_view, uint32_t, uint32_t) {}
void SoftwareMixer::DetachMixerSetting() {}

uint32_t SoftwareMixer::CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) {
  return KitWorkSize(channels, sample_rate);
}

int32_t SoftwareMixer::CreateKitStreamPool(const StreamPoolRecord*, uint32_t, uint32_t) {
  if (next_stream_pool_ < 1) next_stream_pool_ = 1;
  return next_stream_pool_++;
}
void SoftwareMixer::DestroyKitStreamPool(int32_t) {}

KitHandle SoftwareMixer::CreateVoicePool(VoicePoolKind, const VoicePoolRecord*, uint32_t, uint32_t) {
  // A voice pool is only a number here: players get their own voice in CreatePlayer and draw on no
  // pool.
  return NextHandle(next_voice_pool_);
}
void SoftwareMixer::DestroyVoicePool(KitHandle) {}

KitHandle SoftwareMixer::CreatePlayer(const PlayerRecord*, uint32_t, uint32_t) {
  KitHandle handle = NextHandle(next_player_);
  // Once the counter has wrapped, a number can belong to a player that still exists, so up to 16
  // further ones are tried before the call gives up.
  for (int guard = 0; players_.count(handle) != 0 && guard < 16; ++guard) handle = NextHandle(next_player_);
  if (players_.count(handle) != 0) return kNoHandle;
  Player* p = nullptr;
  try {
    p = KitNew<Player>();
    if (!p) throw std::bad_alloc();
    p->handle = handle;
    p->voice = new Voice();
    p->voice->player = handle;
    players_.emplace(handle, p);
  } catch (const std::bad_alloc&) {
    if (p) {
      // If the allocation of the voice was what failed, the pointer is still null and delete does
      // nothing.
      delete p->voice;
      KitDelete(p);
    }
    ReportKitError("no memory for a player");
    return kNoHandle;
  }
  return handle;
}

void SoftwareMixer::DestroyPlayer(KitHandle player) {
  auto it = players_.find(player);
  if (it == players_.end()) return;
  Player* p = it->second;
  Command c;
  c.kind = Command::Kind::kRetire;
  c.voice = p->voice;
  // The record goes now, but the voice may be in the device's list. It moves to retired_ under the
  // number Send has just given the retire command, together with the clip it may be reading.
  Send(c);
  Retire(next_seq_, std::unique_ptr<Voice>(p->voice), std::move(p->device_clip));
  players_.erase(it);
  KitDelete(p);
}

// --- cue sheets -----------------------------------------------------------------------------------------------

KitHandle SoftwareMixer::LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t,
                                                std::optional<std::string_view>, uint32_t, uint32_t) {
  if (!data || size == 0) {
    ReportKitError("a cue sheet without data");
    return kNoHandle;
  }
  const rex::ByteView image(static_cast<const uint8_t*>(data), size);
  std::vector<NamedClip> clips;
  if (IsCueSheetContainer(image)) {
    auto parsed = ParseCueSheet(image);
    if (!parsed) {
      rex::log::Warning(kAudioLog, "{}", parsed.error().message);
      ReportKitError(parsed.error().message);
      return kNoHandle;
    }
    clips = std::move(*parsed);
  } else {
    // Data of another kind still gets a sheet and a handle. The sheet has no entries, so lookups
    // by name find nothing in it, while ReleaseCueSheet works as usual.
    rex::log::Info(kAudioLog, "a cue sheet of {} bytes that is not ours: it names no cues", size);
  }
  CueSheet* sheet = nullptr;
  try {
    sheet = KitNew<CueSheet>();
    if (!sheet) throw std::bad_alloc();
    sheet->handle = NextHandle(next_sheet_);
    sheet->entries.reserve(clips.size());
    for (NamedClip& c : clips) {
      // The name, the entry and the clip each need memory. If one cannot be had, the catch below
      // deletes the sheet with the entries made so far.
      sheet->entries.push_back(CueEntry{KitString(c.name.data(), c.name.size()),
                                        std::make_shared<const Clip>(std::move(c.clip))});
    }
    sheets_.push_back(sheet);
  } catch (const std::bad_alloc&) {
    // The pointer is null when KitNew itself failed, which KitDelete ignores.
    KitDelete(sheet);
    ReportKitError("no memory for a cue sheet");
    return kNoHandle;
  }
  return sheet->handle;
}

void SoftwareMixer::ReleaseCueSheet(KitHandle cue_sheet) {
  auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](CueSheet* s) { return s->handle == cue_sheet; });
  if (it == sheets_.end()) return;
  // Players that play or selected its clips keep them.
  KitDelete(*it);
  sheets_.erase(it);
  if (sheets_.empty()) decltype(sheets_)().swap(sheets_);  // its storage goes back too
}

ClipRef SoftwareMixer::FindClip(KitHandle cue_sheet, std::string_view name) const {
  for (const CueSheet* sheet : sheets_) {
    // kNoHandle searches all sheets in the order they were loaded. With a name in several sheets,
    // or twice in one, the first match wins; names must match exactly.
    if (cue_sheet != kNoHandle && sheet->handle != cue_sheet) continue;
    for (const CueEntry& e : sheet->entries) {
      if (std::string_view(e.name) == name) return e.clip;
    }
  }
  return nullptr;
}

bool SoftwareMixer::SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, std::string_view name) {
  // The choice counts from the next StartPlayback, and a sound in progress keeps its clip. An
  // unknown name also clears the earlier choice, so a start after it stops the voice.
  ClipRef clip = FindClip(cue_sheet, name);
  if (Player* p = Find(player)) {
    p->source = clip ? Player::Source::kClip : Player::Source::kNone;
    p->selected = clip;
    p->path.clear();
  }
  return clip != nullptr;
}

void SoftwareMixer::SetPlayerSourceName(KitHandle player, uint32_t, std::string_view path) {
  if (Player* p = Find(player)) {
    // The path is neither checked nor opened here. A missing file shows up only after
    // StartPlayback, at the server step that takes the failed read.
    p->source = Player::Source::kFile;
    p->selected.reset();
    p->path.assign(path.data(), path.size());
  }
}

// --- parameters ------------------------------------------------------------------------------------------------

void SoftwareMixer::SetPlayerVolume(KitHandle player, float volume) {
  // Stored as given and limited later in Gain. A sound in progress changes only after
  // UpdatePlayerPlaybacks; a new start picks the value up by itself.
  if (Player* p = Find(player)) p->volume = volume;
}

void SoftwareMixer::SetPlayerSendLevel(KitHandle player, uint32_t index, float level) {
  if (Player* p = Find(player); p && index < kSendCount) p->sends[index] = level;
}

void SoftwareMixer::ResetPlayerParameters(KitHandle player) {
  if (Player* p = Find(player)) {
    p->volume = kDefaultPlayerVolume;
    p->sends = kDefaultSendLevels;
  }
}

void SoftwareMixer::UpdatePlayerPlaybacks(KitHandle player) {
  if (Player* p = Find(player)) {
    Command c;
    c.kind = Command::Kind::kGain;
    c.voice = p->voice;
    c.gain = p->Gain();
    Send(c);
  }
}

// --- playback --------------------------------------------------------------------------------------------------

void SoftwareMixer::Send(Command command) {
  // Numbers rise by one in queue order, so one processed number also covers all commands before
  // it. Nothing reaches the ring until ExecuteKitServer, however many calls are made in between.
  command.seq = ++next_seq_;
  backlog_.push_back(command);
}

void SoftwareMixer::Retire(uint64_t seq, std::unique_ptr<Voice> voice, ClipRef clip) {
  if (!voice && !clip) return;
  // `seq` names the command after which the device no longer touches the voice or clip. The
  // callers pass next_seq_ directly after Send, which also keeps retired_ in rising order for
  // FreeRetired.
  retired_.push_back(Retired{seq, std::move(voice), std::move(clip)});
}

void SoftwareMixer::SendPlay(Player& p, ClipRef clip) {
  Command c;
  c.kind = Command::Kind::kStart;
  c.voice = p.voice;
  c.clip = clip.get();
  c.playback = p.playback;
  c.gain = p.Gain();
  // Carries over a pause that was set while the file was still being read.
  c.flag = p.paused;
  Send(c);
  // Until the start command runs, the voice may read the old clip, so that clip waits for this
  // number. A restart of the same clip has nothing to retire.
  if (p.device_clip != clip) Retire(next_seq_, nullptr, std::move(p.device_clip));
  p.device_clip = std::move(clip);
}

void SoftwareMixer::SendStop(Player& p) {
  Command c;
  c.kind = Command::Kind::kStop;
  c.voice = p.voice;
  Send(c);
  // The clip must live until the stop has run on the device. If nothing was sent before, it is
  // null and Retire ignores it.
  Retire(next_seq_, nullptr, std::move(p.device_clip));
  p.device_clip.reset();
}

void SoftwareMixer::StartPlayback(KitHandle player, uint32_t playback) {
  Player* p = Find(player);
  if (!p) return;
  p->playback = playback;
  p->paused = false;
  p->awaiting_file = false;
  switch (p->source) {
    case Player::Source::kClip:
      SendPlay(*p, p->selected);
      break;
    case Player::Source::kFile:
      // Silences the previous sound now; otherwise it would go on for as long as the read takes.
      SendStop(*p);
      p->awaiting_file = true;
      worker_->Enqueue(FileWorker::Job{player, playback, std::string(p->path)});
      break;
    case Player::Source::kNone:
      SendStop(*p);  // the kit layer ends this playback
      break;
  }
}

void SoftwareMixer::PausePlayer(KitHandle player, uint32_t flag) {
  if (Player* p = Find(player)) {
    // Remembered here as well as sent, because a start that follows a file read sets the voice's
    // pause state again from the record.
    p->paused = flag != 0;
    Command c;
    c.kind = Command::Kind::kPause;
    c.voice = p->voice;
    c.flag = p->paused;
    Send(c);
  }
}

void SoftwareMixer::StopPlayer(KitHandle player) {
  if (Player* p = Find(player)) {
    // A read in progress is not cancelled; with the flag off, TakeFileReads throws its result
    // away.
    p->awaiting_file = false;
    SendStop(*p);
  }
}

void SoftwareMixer::StopPlayerWithRelease(KitHandle player) {
  Player* p = Find(player);
  if (!p) return;
  if (p->awaiting_file) {
    // Nothing sounds yet: the release is over at once.
    p->awaiting_file = false;
    // Goes into main_events_ because the events_ ring has a single producer, the side that
    // renders.
    main_events_.push_back(KitEvent{player, p->playback, KitEventKind::kReleaseEnded});
    return;
  }
  Command c;
  c.kind = Command::Kind::kRelease;
  c.voice = p->voice;
  Send(c);
}

// --- the server step --------------------------------------------------------------------------------------------

void SoftwareMixer::TakeFileReads() {
  for (FileWorker::Done& done : worker_->Take()) {
    Player* p = Find(done.player);
    if (!p || !p->awaiting_file || p->playback != done.playback) continue;  // stopped or restarted meanwhile
    p->awaiting_file = false;
    if (done.clip) {
      // Uses the volume, sends and pause state of this moment, not those at the time of
      // StartPlayback.
      SendPlay(*p, std::move(*done.clip));
    } else {
      rex::log::Warning(kAudioLog, "cannot play '{}': {}", done.path, done.clip.error().message);
      // A file that cannot be played ends its playback like a clip that ran out, so the player
      // does not stay sounding for ever.
      main_events_.push_back(KitEvent{done.player, done.playback, KitEventKind::kEnded});
    }
  }
}

void SoftwareMixer::FreeRetired() {
  // Pairs with the release store in RunCommands: what the device did with a voice or clip is
  // complete before it is freed here. The oldest entries come first, so the loop can stop at the
  // first one not yet reached.
  const uint64_t processed = processed_.load(std::memory_order_acquire);
  while (!retired_.empty() && retired_.front().seq <= processed) retired_.pop_front();
}

void SoftwareMixer::ExecuteKitServer(std::vector<KitEvent>& events) {
  // Comes first, so that start commands for files just read go out in this same step.
  TakeFileReads();
  while (!backlog_.empty() && commands_.Push(backlog_.front())) backlog_.pop_front();
  if (backlog_.empty()) {
    backlog_warned_ = false;
  } else if (backlog_.size() >= kCommandBacklogWarning && !backlog_warned_) {
    // One warning per jam: the flag is cleared only when the backlog has emptied completely.
    backlog_warned_ = true;
    rex::log::Warning(kAudioLog, "the audio device takes no commands; {} are waiting", backlog_.size());
  }
  // Without an output nothing renders: the commands are applied here.
  if (!output_) RunCommands();
  // Events from the rendering side come first, followed by those the main thread raised itself.
  KitEvent event;
  while (events_.Pop(event)) events.push_back(event);
  events.insert(events.end(), main_events_.begin(), main_events_.end());
  main_events_.clear();
  // Last, because RunCommands above may just have raised the processed number.
  FreeRetired();
}

bool SoftwareMixer::WaitForFileReads(std::chrono::milliseconds timeout) { return worker_->WaitIdle(timeout); }

// --- the device side ---------------------------------------------------------------------------------------------

void SoftwareMixer::Link(Voice& v) noexcept {
  // A restarted voice is still in the list; linking it twice would make the list circular.
  if (v.linked) return;
  v.prev = nullptr;
  v.next = active_;
  if (active_) active_->prev = &v;
  active_ = &v;
  v.linked = true;
}

void SoftwareMixer::Unlink(Voice& v) noexcept {
  if (!v.linked) return;
  // Without a predecessor the voice is the head of the list, so active_ has to move on.
  if (v.prev) v.prev->next = v.next; else active_ = v.next;
  if (v.next) v.next->prev = v.prev;
  v.prev = v.next = nullptr;
  v.linked = false;
}

void SoftwareMixer::Apply(const Command& c) noexcept {
  Voice& v = *c.voice;
  switch (c.kind) {
    case Command::Kind::kStart:
      v.clip = c.clip;
      v.position = 0;
      v.playback = c.playback;
      v.gain = c.gain;
      v.paused = c.flag;
      v.releasing = false;
      v.release_level = 1.0f;
      // An end that was still waiting to be reported belongs to the playback being replaced, so it
      // is dropped.
      v.report_pending = false;
      Link(v);
      break;
    case Command::Kind::kGain:
      v.gain = c.gain;
      break;
    case Command::Kind::kPause:
      v.paused = c.flag;
      break;
    case Command::Kind::kRelease:
      // A voice that is not in the list, or has ended and only waits to report it, has nothing to
      // fade.
      if (v.linked && !v.report_pending) v.releasing = true;
      break;
    case Command::Kind::kStop:
    case Command::Kind::kRetire:
      // No event is posted for a stop or a retire. Afterwards the mixing side holds no pointer to
      // the clip and the voice is out of the list, which is what lets FreeRetired delete them.
      Unlink(v);
      v.clip = nullptr;
      v.report_pending = false;
      break;
  }
}

void SoftwareMixer::RunCommands() noexcept {
  Command c;
  uint64_t last = 0;
  while (commands_.Pop(c)) {
    Apply(c);
    last = c.seq;
  }
  // Published once after the whole batch, with release order, so the main thread sees the
  // unlinking done before it frees anything. An empty ring leaves the old number in place.
  if (last != 0) processed_.store(last, std::memory_order_release);
}

void SoftwareMixer::Finish(Voice& v, KitEventKind kind) noexcept {
  // The device thread cannot wait for room in the ring. If it is full, the voice stays linked so
  // that MixVoice can try again in each later block.
  if (events_.Push(KitEvent{v.player, v.playback, kind})) {
    Unlink(v);
  } else {
    v.report_pending = true;  // silent, reported at a later block
    v.report = kind;
  }
}

void SoftwareMixer::MixVoice(Voice& v, float* out, uint32_t frames) noexcept {
  if (v.report_pending) {
    if (events_.Push(KitEvent{v.player, v.playback, v.report})) {
      v.report_pending = false;
      Unlink(v);
    }
    return;
  }
  // A paused voice keeps its position and adds nothing; a release ends it at once instead of
  // waiting for the pause to be lifted.
  if (v.paused) {
    // A paused playback has nothing left to fade.
    if (v.releasing) Finish(v, KitEventKind::kReleaseEnded);
    return;
  }
  const Clip* clip = v.clip;
  // Also covers a clip without frames, which ends in its first block.
  if (!clip || v.position >= clip->frames) {
    Finish(v, KitEventKind::kEnded);
    return;
  }
  // Never reads past the clip: with 480 frames asked for, 1000 in the clip and position 960, n is
  // 40 and the rest of the block gets nothing from this voice.
  const uint32_t n = std::min(frames, clip->frames - v.position);
  const float* src = clip->samples.data() + size_t{v.position} * clip->channels;
  const bool stereo = clip->channels == 2;
  uint32_t i = 0;
  if (!v.releasing) {
    if (stereo) {
      MixStereo(out, src, n, v.gain);
    } else {
      MixMono(out, src, n, v.gain);
    }
    v.position += n;
    // Reported in the block that plays the last frame, so no extra silent block is needed to
    // notice the end.
    if (v.position >= clip->frames) Finish(v, KitEventKind::kEnded);
    return;
  }
  // The level falls by this much per frame, in a straight line from 1 to 0 over about
  // kReleaseFrames frames. It is kept in the voice, so a fade longer than one block carries on in
  // the next.
  constexpr float kStep = 1.0f / static_cast<float>(kReleaseFrames);
  for (; i < n; ++i) {
    if (v.release_level <= 0.0f) break;
    const float g = v.gain * v.release_level;
    if (stereo) {
      const float l = src[2 * i] * g;
      const float r = src[2 * i + 1] * g;
      out[2 * i] += l;
      out[2 * i + 1] += r;
    } else {
      const float s = src[i] * g;
      out[2 * i] += s;
      out[2 * i + 1] += s;
    }
    v.release_level -= kStep;
  }
  v.position += i;
  // The fade is over when the level or the clip runs out, whichever comes first. Either way the
  // event is a finished release, not a natural end.
  if (v.release_level <= 0.0f || v.position >= clip->frames) Finish(v, KitEventKind::kReleaseEnded);
}

void SoftwareMixer::Render(float* out, uint32_t frames) noexcept {
  // Commands run before the mix, so a start or stop taken here counts from the first frame of this
  // block.
  RunCommands();
  const size_t samples = size_t{frames} * rex::audio::kOutputChannels;
  std::fill(out, out + samples, 0.0f);
  for (Voice* v = active_; v;) {
    // Saved beforehand, because MixVoice can unlink the voice, which clears its next pointer.
    Voice* next = v->next;
    MixVoice(*v, out, frames);
    v = next;
  }
  // Voices add up without a limit, so only the finished mix is held to -1..1: two voices at 0.8
  // give 1.6, which goes out as 1.0.
  for (size_t i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace platform::audio
