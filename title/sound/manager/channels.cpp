// Cue requests, the 32 channels and the rule that chooses a channel for a request; the play,
// stop and pause entry points.
#include <cmath>

#include "title/sound/manager/sound_manager.h"

namespace title::sound {

namespace audio = platform::audio;

namespace {

bool Ready(const SoundState* s) { return s && s->ready; }

bool InUse(const SoundChannel& c) { return !c.cue.cueName.empty(); }

bool ValidCategory(int32_t category) { return category >= 0 && category < static_cast<int32_t>(kCategoryCount); }

// Stops and frees every channel, and discards every pending request, whose category passes.
template <class Test>
void StopCategoriesWhere(Test passes) {
  SoundState* s = GetSoundState();
  if (!Ready(s)) return;
  for (SoundChannel& c : s->channels) {
    if (!InUse(c) || !passes(c.cue.category)) continue;
    audio::StopPlayer(c.player);
    ResetChannel(&c);
  }
  for (CueRequest& r : s->pendingCues) {
    if (passes(r.category)) ResetCueEntry(&r);
  }
}

// The channel with the smallest request number among those `pick` accepts; between equal
// numbers the higher index wins when `later_wins`, else the lower.
template <class Pick>
SoundChannel* OldestChannel(SoundState* s, bool later_wins, Pick pick) {
  SoundChannel* best = nullptr;
  for (SoundChannel& c : s->channels) {
    if (!pick(c)) continue;
    const uint32_t n = c.cue.requestNumber;
    if (!best || n < best->cue.requestNumber || (later_wins && n == best->cue.requestNumber)) best = &c;
  }
  return best;
}

}  // namespace

void ResetCueEntry(CueRequest* request) {
  request->requestNumber = 0;
  request->category = kFreeCategory;
  request->cueName.clear();
  request->gain = 0.0f;
  request->categoryVolume = 0.0f;
  request->fadeTarget = 0.0f;
  request->fadeFramesLeft = 0;
  request->fadeValue = 0.0f;
  request->fadeStep = 0.0f;
  request->sendRoute = 0;
}

bool IsChannelPlaying(const SoundChannel* channel) {
  return channel->status != audio::kPlayerStopped && channel->status != audio::kPlayerEnded;
}

void ResetChannel(SoundChannel* channel) {
  ResetCueEntry(&channel->cue);
  audio::ResetPlayerParameters(channel->player);
  audio::PausePlayer(channel->player, 0);
  channel->status = audio::GetPlayerStatus(channel->player);
}

uint32_t PlayCueOnCategory(int32_t category, const char* cue, uint32_t send_route) {
  SoundState* s = GetSoundState();
  if (!Ready(s) || !cue) return 0;
  if (!ValidCategory(category) || s->categoryEnabled[static_cast<size_t>(category)] == 0) return 0;
  CueRequest* free_entry = nullptr;
  for (CueRequest& r : s->pendingCues) {
    if (r.cueName.empty()) {
      if (!free_entry) free_entry = &r;
    } else if (r.category == category && r.cueName == cue) {
      return 0;  // the pending request stands
    }
  }
  if (!free_entry) return 0;
  free_entry->requestNumber = s->nextRequestNumber;
  free_entry->category = category;
  free_entry->cueName = cue;
  free_entry->gain = 1.0f;
  free_entry->categoryVolume = s->categoryVolumes[static_cast<size_t>(category)];
  free_entry->sendRoute = send_route;
  if (++s->nextRequestNumber == 0) s->nextRequestNumber = 1;
  return free_entry->requestNumber;
}

uint32_t PlayCueCategoryOne(const char* cue) { return PlayCueOnCategory(1, cue, 0); }

uint32_t PlayCueNoFlags(int32_t category, const char* cue) { return PlayCueOnCategory(category, cue, 0); }

SoundChannel* FindPlayingChannel(int32_t category, const char* cue) {
  SoundState* s = GetSoundState();
  if (!s || !cue) return nullptr;
  for (SoundChannel& c : s->channels) {
    if (InUse(c) && c.cue.category == category && c.cue.cueName == cue) return &c;
  }
  return nullptr;
}

uint32_t PlayMusicCue(const char* name) {
  if (SoundChannel* c = FindPlayingChannel(kMusicCategory, name)) {
    if (std::abs(c->cue.gain) > CurrentSoundValues().audibility_threshold) return 1;
    // Faded out (or not a number): the cue starts again from its beginning at full gain.
    StopChannelPlayer(c, 1);
    ResetChannel(c);
  }
  PlayCueOnCategory(kMusicCategory, name, 0);
  return 1;
}

uint32_t StopChannelPlayer(SoundChannel* channel, uint8_t immediate) {
  if (!InUse(*channel)) return 0;
  if (immediate) {
    audio::StopPlayer(channel->player);
  } else {
    audio::StopPlayerWithRelease(channel->player);
  }
  return 1;
}

uint32_t StopCueByName(int32_t category, const char* cue) {
  SoundState* s = GetSoundState();
  if (!Ready(s)) return 0;
  if (!cue) return 1;
  if (SoundChannel* c = FindPlayingChannel(category, cue)) StopChannelPlayer(c, 0);
  for (CueRequest& r : s->pendingCues) {
    if (r.category == category && !r.cueName.empty() && r.cueName == cue) ResetCueEntry(&r);
  }
  return 1;
}

void StopCategory(int32_t category) {
  StopCategoriesWhere([category](int32_t c) { return c == category; });
}

uint32_t StopMusic() {
  StopCategory(kMusicCategory);
  return 1;
}

void StopEffectCategories() {
  StopCategory(1);
  StopCategory(2);
  StopCategory(3);
}

void StopAllExceptCategoryZero() {
  // A free request's category (5) passes as well; resetting it again changes nothing.
  StopCategoriesWhere([](int32_t c) { return c != 0; });
}

void StopSoundChannels() {
  StopAllExceptCategoryZero();
  StopMusic();
}

void PauseCategoryChannels(int32_t category, uint8_t pause) {
  SoundState* s = GetSoundState();
  if (!s) return;
  for (SoundChannel& c : s->channels) {
    if (!IsChannelPlaying(&c) || c.cue.category != category || c.player == 0) continue;
    audio::PausePlayer(c.player, pause != 0 ? 1u : 0u);
    audio::UpdatePlayerPlaybacks(c.player);
  }
}

void PauseMusicChannels(uint8_t pause) { PauseCategoryChannels(kMusicCategory, pause); }

SoundChannel* ChooseChannelForCue(const CueRequest* request) {
  SoundState* s = GetSoundState();
  if (!s || !request) return nullptr;
  for (SoundChannel& c : s->channels) {
    if (!InUse(c)) return &c;  // a free channel needs no take-over
  }
  // Every channel is in use: take over the oldest channel holding the name ...
  SoundChannel* taken = OldestChannel(s, true, [&](const SoundChannel& c) { return c.cue.cueName == request->cueName; });
  // ... or the oldest of the request's category, or the oldest that is not music.
  if (!taken) {
    taken = OldestChannel(s, false, [&](const SoundChannel& c) { return c.cue.category == request->category; });
  }
  if (!taken) {
    taken = OldestChannel(s, false, [](const SoundChannel& c) { return c.cue.category != kMusicCategory; });
  }
  if (!taken) return nullptr;  // only music left for an effect: the request is discarded
  audio::StopPlayer(taken->player);
  ResetChannel(taken);
  return taken;
}

}  // namespace title::sound
