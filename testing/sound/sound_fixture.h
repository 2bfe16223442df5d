// Fixture of the sound manager's tests: the file layer of test::archive::FileLayerTest with the
// sound configuration file in the title folder, the recording test kit installed as the audio
// kit's backend, and the manager's state built (and set up, unless a test asks otherwise).
// Everything is torn down in reverse.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/audio_kit.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/file_layer_fixture.h"
#include "testing/audio/test_audio_kit.h"
#include "title/sound/manager/sound_manager.h"

namespace test::sound {

// The bytes of the configuration file the fixture puts in the title folder.
inline std::vector<uint8_t> ConfigFileBytes() { return {'Z', 'Q', 'R', ' ', 'a', 'c', 'f', '\n'}; }

class SoundTest : public test::archive::FileLayerTest {
 protected:
  // Tests that look at the set-up itself set this before SetUp runs (in their constructor).
  bool init_in_setup_ = true;
  // The standard sound values, its file names among them.
  title::sound::ScopedSoundValues standard_values_{&test::archive::StandardSoundValues()};

  void SetUp() override {
    FileLayerTest::SetUp();
    AddFile(title::sound::CurrentSoundValues().config_file, ConfigFileBytes());
    title::sound::MenuTrackSlot() = title::sound::kStartingMenuTrackSlot;
    title::sound::ConstructSoundState();
    if (init_in_setup_) {
      title::sound::InitSound();
      ASSERT_TRUE(State().ready);
      kit_.ClearJournal();
    }
  }
  void TearDown() override {
    title::sound::ShutdownSound();
    title::sound::DestroySoundState();
    FileLayerTest::TearDown();
  }

  static title::sound::SoundState& State() { return *title::sound::GetSoundState(); }
  static title::sound::SoundChannel& Channel(size_t i) { return State().channels[i]; }
  // The player of channel i (players are made in channel order, from 1).
  static platform::audio::KitHandle PlayerOf(size_t i) { return Channel(i).player; }
  // One frame as the core runs it: the file layer's pump, then the sound update.
  void Frame() {
    title::files::PumpFiles();
    title::sound::UpdateSound();
  }
  std::vector<std::string> KitLines(std::string_view name) const { return kit_.Lines(name); }

  test::audio::TestAudioKit kit_;
  platform::audio::ScopedAudioKitBackend installed_{&kit_};
};

}  // namespace test::sound
