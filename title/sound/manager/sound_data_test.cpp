// The sound-data file through the real file layer (request, poll, release, the stream-data
// path, empty, missing and failing files) and the start of a request on a channel's player.
#include <gtest/gtest.h>

#include "testing/sound/sound_fixture.h"
#include "platform/xam/threads.h"
#include "title/live/live.h"

namespace title::sound {
namespace {

using test::sound::SoundTest;

class SoundDataTest : public SoundTest {
 protected:
  // Polls once per frame until the load ends; the frames it took, or -1 past the limit.
  int FramesUntilLoaded(const char* name, int limit = 200) {
    for (int frame = 1; frame <= limit; ++frame) {
      files::PumpFiles();
      const bool busy = files::IsFileBusy(&State().soundData.file) && !files::HasFileFailed(&State().soundData.file);
      const uint32_t poll = PollSoundDataLoad(name);
      EXPECT_EQ(poll != 0, busy) << "frame " << frame;  // the poll follows the file request
      if (poll == 0) return frame;
    }
    return -1;
  }
  size_t SoundErrors() { return capture_.sink().Count("sound", rex::log::Level::kError); }
};

TEST_F(SoundDataTest, ACueSheetLoadsInTheFramesThePumpNeedsAndIsReleased) {
  const std::vector<uint8_t> sheet = {'Z', 'Q', 'C', 'S', 1, 0, 0, 0, 0, 0, 0, 0};
  AddFile("sound/boot.acb", sheet);
  EXPECT_EQ(PollSoundDataLoad("sound/boot.acb"), 0u);  // never requested
  ASSERT_EQ(RequestSoundData("sound/boot.acb"), 1u);
  EXPECT_EQ(RequestSoundData("sound/boot.acb"), 0u);   // already requested
  EXPECT_EQ(RequestSoundData("sound/other.acb"), 0u);  // the one slot is taken
  EXPECT_NE(PollSoundDataLoad("sound/boot.acb"), 0u);  // nothing pumped yet
  EXPECT_GT(FramesUntilLoaded("sound/boot.acb"), 0);
  EXPECT_EQ(PollSoundDataLoad("sound/boot.acb"), 0u);  // and stays done
  ASSERT_EQ(kit_.cue_sheets().size(), 1u);
  const test::audio::TestCueSheet& loaded = kit_.cue_sheets()[0];
  EXPECT_EQ(loaded.size, sheet.size());
  EXPECT_EQ(std::memcmp(loaded.data, sheet.data(), sheet.size()), 0);  // the file's own bytes
  EXPECT_EQ(loaded.stream_path, "game:\\sound/boot.awb");
  EXPECT_EQ(State().soundData.cueSheet, loaded.handle);
  EXPECT_EQ(SoundErrors(), 0u);

  EXPECT_EQ(ReleaseSoundData("sound/other.acb"), 0u);
  EXPECT_EQ(ReleaseSoundData("sound/boot.acb"), 1u);
  EXPECT_TRUE(kit_.cue_sheets()[0].released);
  EXPECT_TRUE(State().soundData.name.empty());
  EXPECT_EQ(files::GetFileData(&State().soundData.file), nullptr);  // the buffer went with it
  EXPECT_EQ(ReleaseSoundData("sound/boot.acb"), 0u);
  // The slot is free for any name again.
  AddFile("sound/other.acb", sheet);
  EXPECT_EQ(RequestSoundData("sound/other.acb"), 1u);
  EXPECT_GT(FramesUntilLoaded("sound/other.acb"), 0);
  EXPECT_EQ(kit_.cue_sheets().size(), 2u);
  EXPECT_EQ(RequestSoundData(nullptr), 0u);
  EXPECT_EQ(PollSoundDataLoad(nullptr), 0u);
  EXPECT_EQ(ReleaseSoundData(nullptr), 0u);
}

TEST_F(SoundDataTest, TheStreamDataPathFollowsTheLastExtension) {
  struct Case {
    const char* name;
    const char* path;  // "" for none
  };
  const Case cases[] = {
      {"sound/boot.acb", "game:\\sound/boot.awb"},
      {"noext", ""},
      {"a.acb/b.acb", "game:\\a.acb/b.awb"},  // only the last occurrence counts
      {"x.ac", "game:\\x.awb"},               // the extension's first three characters
      {".acb", "game:\\.awb"},
      {"x.ab", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamDataPath(c.name), c.path) << c.name;
  // The data root is the last root the storage layer lists.
  EXPECT_EQ(DataRootPath(), files::kMainFileRoot);
  // Without the extension the kit gets no path.
  AddFile("noext", {1, 2, 3});
  ASSERT_EQ(RequestSoundData("noext"), 1u);
  EXPECT_GT(FramesUntilLoaded("noext"), 0);
  EXPECT_EQ(kit_.Lines("LoadCueSheetFromMemory"),
            (std::vector<std::string>{"LoadCueSheetFromMemory(data, 3, 0, null, 0, 0) -> 1"}));
}

TEST_F(SoundDataTest, EmptyMissingAndFailingFilesEndTheLoadWithOneErrorLine) {
  struct Case {
    const char* what;
    bool add;
    std::vector<uint8_t> bytes;
    bool fail_read;
  };
  const Case cases[] = {
      {"empty", true, {}, false},
      {"missing", false, {}, false},
      {"read fails", true, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failure of the file layer is final for its run: each case gets a fresh file system.
    ReleaseSoundData("sound/a.acb");
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    platform::xam::JoinPlatformThreads();
    files::AcquireFileSystem();
    files::StartFileSystem();
    capture_.sink().Clear();
    if (c.add) AddFile("sound/a.acb", c.bytes);
    if (c.fail_read) api_.QueueRead({rex::files::ScriptedFileApi::Outcome::kError});
    ASSERT_EQ(RequestSoundData("sound/a.acb"), 1u);
    EXPECT_GT(FramesUntilLoaded("sound/a.acb"), 0);
    EXPECT_EQ(PollSoundDataLoad("sound/a.acb"), 0u);
    EXPECT_EQ(SoundErrors(), 1u);
    EXPECT_EQ(State().soundData.loaded, 1);
    EXPECT_EQ(State().soundData.cueSheet, 0u);
    EXPECT_EQ(kit_.Count("LoadCueSheetFromMemory"), 0u);
    api_.RemoveFile(std::string(files::kMainFileRoot) + files::kFileRootSeparator + "sound/a.acb");
  }
}

TEST_F(SoundDataTest, StartingARequestSelectsItsSourceVolumeAndSends) {
  struct Case {
    const char* cue;
    uint32_t route;
    float gain, volume;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"bgm_title", 0, 1.0f, 0.5f,
       {"SetPlayerCueByName(1, 0, \"bgm_title\")", "SetPlayerVolume(1, 0.5)", "SetPlayerSendLevel(1, 0, 1)",
        "SetPlayerSendLevel(1, 1, 0)", "SetPlayerSendLevel(1, 2, 0)", "StartPlayback(1)"}},
      // A name holding the file marker is a path under the data root.
      {"voice/v01.wav", 2, 0.5f, 0.5f,
       {"SetPlayerSourceName(1, 0, \"game:\\voice/v01.wav\")", "SetPlayerVolume(1, 0.25)",
        "SetPlayerSendLevel(1, 0, 0)", "SetPlayerSendLevel(1, 1, 0)", "SetPlayerSendLevel(1, 2, 1)",
        "StartPlayback(1)"}},
      // A route outside 0..2 leaves all three sends silent.
      {"se", 3, 1.0f, 1.0f,
       {"SetPlayerCueByName(1, 0, \"se\")", "SetPlayerVolume(1, 1)", "SetPlayerSendLevel(1, 0, 0)",
        "SetPlayerSendLevel(1, 1, 0)", "SetPlayerSendLevel(1, 2, 0)", "StartPlayback(1)"}},
  };
  for (const Case& c : cases) {
    CueRequest r;
    r.requestNumber = 7;
    r.category = 2;
    r.cueName = c.cue;
    r.gain = c.gain;
    r.categoryVolume = c.volume;
    r.fadeFramesLeft = 3;
    r.sendRoute = c.route;
    kit_.ClearJournal();
    EXPECT_EQ(StartRequestOnChannel(&Channel(0), &r), 1u);
    EXPECT_EQ(kit_.Lines(), c.lines) << c.cue;
    EXPECT_EQ(Channel(0).cue.cueName, c.cue);  // every field copied
    EXPECT_EQ(Channel(0).cue.requestNumber, 7u);
    EXPECT_EQ(Channel(0).cue.fadeFramesLeft, 3);
  }
  // An empty request (or none) leaves the channel and its player alone.
  kit_.ClearJournal();
  CueRequest empty;
  EXPECT_EQ(StartRequestOnChannel(&Channel(1), &empty), 1u);
  EXPECT_EQ(StartRequestOnChannel(&Channel(1), nullptr), 1u);
  EXPECT_TRUE(kit_.Lines().empty());
  EXPECT_TRUE(Channel(1).cue.cueName.empty());
}

}  // namespace
}  // namespace title::sound
