// The real sound manager for tests of its callers: the state built and set up over a recording
// test kit (calls named at construction also go into the stub journal as "kit:Name", see
// JournalBridgeKit), torn down at the end of the scope. The configuration file is read if a
// file system holds it; without one set-up goes on without it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/sound/journal_bridge_kit.h"
#include "title/sound/manager/sound_manager.h"

namespace test::sound {

class ScopedSoundManager {
 public:
  explicit ScopedSoundManager(std::set<std::string, std::less<>> bridged = {},
                              const title::sound::SoundTitleValues* values = nullptr)
      : bridge_(std::move(bridged)), values_(values ? values : &test::archive::StandardSoundValues()) {
    title::sound::ConstructSoundState();
    // Set-up without a file system says so in the log; the callers' tests need not hear it.
    rex::log::ScopedCapture quiet;
    title::sound::InitSound();
  }
  ~ScopedSoundManager() {
    title::sound::ShutdownSound();
    title::sound::DestroySoundState();
  }
  ScopedSoundManager(const ScopedSoundManager&) = delete;
  ScopedSoundManager& operator=(const ScopedSoundManager&) = delete;

  test::audio::TestAudioKit& kit() { return bridge_.kit(); }
  // The pending cue requests and the cues on channels in use, as "category:name".
  static std::vector<std::string> Pending() { return Names(true); }
  static std::vector<std::string> Playing() { return Names(false); }

 private:
  static std::vector<std::string> Names(bool pending) {
    std::vector<std::string> out;
    const title::sound::SoundState* s = title::sound::GetSoundState();
    if (!s) return out;
    auto add = [&](const title::sound::CueRequest& r) {
      if (!r.cueName.empty()) out.push_back(std::to_string(r.category) + ":" + r.cueName);
    };
    if (pending) {
      for (const auto& r : s->pendingCues) add(r);
    } else {
      for (const auto& c : s->channels) add(c.cue);
    }
    return out;
  }

  JournalBridgeKit bridge_;
  platform::audio::ScopedAudioKitBackend installed_{&bridge_};
  title::sound::ScopedSoundValues values_;
};

}  // namespace test::sound
