// The per-frame sound update, the music fades and the category volumes. Gains and volumes are
// single precision; a player's volume is its cue's gain times its category volume.
#include "title/sound/manager/sound_manager.h"

#include "title/live/live.h"

namespace title::sound {

namespace audio = platform::audio;

namespace {

bool Usable(const SoundChannel* channel) { return channel->player != 0 && !channel->cue.cueName.empty(); }

}  // namespace

uint32_t ReleaseEndedChannel(SoundChannel* channel) {
  if (!Usable(channel)) return 0;
  // The status is the one read by the previous update's last pass (or by the last reset).
  if (!IsChannelPlaying(channel)) {
    audio::StopPlayer(channel->player);
    ResetChannel(channel);
  }
  return 1;
}

uint32_t UpdateChannelPlayers(SoundChannel* channel) {
  if (!Usable(channel)) return 0;
  CueRequest& cue = channel->cue;
  if (cue.fadeFramesLeft > 0) {
    cue.fadeValue = cue.fadeValue + cue.fadeStep;
    cue.fadeFramesLeft -= 1;
    // The last step lands exactly on the target.
    cue.gain = cue.fadeFramesLeft > 0 ? cue.fadeValue : cue.fadeTarget;
    audio::SetPlayerVolume(channel->player, cue.categoryVolume * cue.gain);
    audio::UpdatePlayerPlaybacks(channel->player);
  }
  channel->status = audio::GetPlayerStatus(channel->player);
  return 1;
}

void UpdateSound() {
  SoundState* s = GetSoundState();
  if (!s || !s->ready) return;
  for (SoundChannel& c : s->channels) ReleaseEndedChannel(&c);
  // Requests start in table order; each sees the channels the earlier ones took.
  for (CueRequest& r : s->pendingCues) {
    if (r.cueName.empty()) continue;
    if (SoundChannel* c = ChooseChannelForCue(&r)) StartRequestOnChannel(c, &r);
    ResetCueEntry(&r);
  }
  for (SoundChannel& c : s->channels) UpdateChannelPlayers(&c);
  audio::ExecuteKitServer();
}

uint32_t StartMusicFade(float target, int32_t frames) {
  SoundState* s = GetSoundState();
  if (!s) return 1;
  const int32_t steps = frames > 0 ? frames : 1;
  for (SoundChannel& c : s->channels) {
    if (!IsChannelPlaying(&c) || c.cue.category != kMusicCategory) continue;
    CueRequest& cue = c.cue;
    cue.fadeFramesLeft = steps;
    cue.fadeTarget = target;
    cue.fadeValue = cue.gain;
    const float difference = target - cue.gain;
    cue.fadeStep = difference / static_cast<float>(steps);
  }
  // A fade within one frame also holds for music queued before it.
  if (frames <= 0) {
    for (CueRequest& r : s->pendingCues) {
      if (r.category == kMusicCategory && !r.cueName.empty()) r.gain = target;
    }
  }
  return 1;
}

void ApplyChannelParameters(int32_t category, float volume) {
  SoundState* s = GetSoundState();
  if (!s) return;
  if (category < 0 || category >= static_cast<int32_t>(kCategoryCount)) {
    rex::log::Debug(kSoundLog, "volume for category {} ignored (categories are 0 to 4)", category);
    return;
  }
  // Not a number gives 0.0 as well: the comparison is false.
  float v = volume > 0.0f ? volume : 0.0f;
  if (v > 1.0f) v = 1.0f;
  s->categoryVolumes[static_cast<size_t>(category)] = v;
  for (SoundChannel& c : s->channels) {
    if (!IsChannelPlaying(&c) || c.cue.category != category || c.player == 0) continue;
    c.cue.categoryVolume = v;
    audio::SetPlayerVolume(c.player, c.cue.gain * v);
    audio::UpdatePlayerPlaybacks(c.player);
  }
}

// The Live layer applies the stored volumes through the categories' gains.
void InstallSoundUpperCalls() { live::InstallLiveUpperServices({.applySoundGain = ApplyChannelParameters}); }

}  // namespace title::sound
