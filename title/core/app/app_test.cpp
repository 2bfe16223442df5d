// Stopwatch, frame clock, options, the run loop with its phases and frame stages, and the
// global objects' table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "testing/core/flow_tables.h"
#include "testing/core/runtime_quit.h"
#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include "testing/clock/fake_clock.h"
#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "testing/title_values/core_values.h"
#include "testing/core/app_fixture.h"
#include "title/core/flow/flow.h"
#include "title/display/board/board_display.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/overlay/overlay.h"
#include "testing/render/render_fixture.h"
#include "testing/xam/fake_services.h"
#include "title/live/live.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/matchmaking/notice_overlay.h"
#include "title/memory/memory.h"
#include "title/net/net.h"
#include "title/net/session/match_session.h"
#include "title/render/render.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_manager.h"
#include "testing/sound/journal_bridge_kit.h"
#include "title/sound/manager/sound_manager.h"

namespace title::core {
namespace {

using test::journal::Journal;
using test::journal::JournalOf;

// --- stopwatch --------------------------------------------------------------------------------

TEST(Stopwatch, MeasuresOnTheCounterAndSaturates) {
  rex::FakeClockSource clock(1000);
  base::Stopwatch sw;
  base::StartStopwatch(sw);
  EXPECT_DOUBLE_EQ(sw.micros_per_tick, 0.02);  // 50 MHz
  EXPECT_EQ(base::ElapsedMicros(sw), 0);
  clock.Advance(50'000'000);
  EXPECT_EQ(base::ElapsedMicros(sw), 1'000'000);
  EXPECT_EQ(base::ElapsedMicros(sw), 1'000'000);  // reads leave it alone
  clock.Set(500);
  EXPECT_EQ(base::ElapsedMicros(sw), -10);  // below the start
  struct Case {
    double scale;
    uint64_t ticks;
    int64_t expect;
  };
  for (Case c : {Case{1e12, 1u << 30, std::numeric_limits<int64_t>::max()},
                 Case{-1e12, 1u << 30, std::numeric_limits<int64_t>::min()},
                 Case{std::nan(""), 5, std::numeric_limits<int64_t>::min()}, Case{0.5, 7, 3}}) {
    base::Stopwatch s{0, c.scale};
    clock.Set(c.ticks);
    int64_t out = 0;
    EXPECT_EQ(base::ReadElapsedMicros(&out, s), c.expect) << c.scale;
    EXPECT_EQ(out, c.expect);
  }
  // A counter whose low word reads 0 is read again.
  clock.Set(0x100000000ull);
  uint64_t ticks = 1;
  base::ReadTickCounter(&ticks);
  EXPECT_EQ(ticks, 0x100000000ull);
  base::StartStopwatch(sw);
  EXPECT_EQ(sw.start, 0x100000000ull);  // a restart replaces the start
}

// --- frame clock ------------------------------------------------------------------------------

TEST_F(CoreTest, FrameClockFactors) {
  struct Case {
    float factor;
    std::vector<int32_t> ticks;
  };
  for (const Case& c : {Case{1.0f, {1, 1, 1}}, Case{0.5f, {0, 1, 0, 1}}, Case{0.75f, {0, 1, 1, 1, 0, 1}},
                        Case{2.0f, {2, 2}}, Case{0.9995f, {1, 1}}, Case{1.0005f, {1, 1}}}) {
    base::InitFrameTiming();
    base::StoreTimingFactor(c.factor);
    EXPECT_EQ(base::GetFrameStep(), 1.0f);  // the old step until the next update
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      base::UpdateFrameTiming();
      EXPECT_EQ(base::GetFrameTimingCounter(), c.ticks[i]) << c.factor << " frame " << i;
    }
  }
  // A pause request keeps the ticks of the last frame.
  base::InitFrameTiming();
  base::StoreTimingFactor(2.0f);
  base::UpdateFrameTiming();
  base::GlobalFrameTiming().pause_request = 1;
  base::StoreTimingFactor(0.5f);
  base::UpdateFrameTiming();
  EXPECT_EQ(base::GetFrameTimingCounter(), 2);
  EXPECT_EQ(base::GetFrameStep(), 0.5f);
  // The snap is the title's: without one, a step just below a tick carries its fraction.
  memory::CoreTitleValues exact = test::title_values::StandardCoreTitleValues();
  exact.frameClockSnap = 0.0f;
  memory::SetCoreTitleValues(&exact);
  base::InitFrameTiming();
  base::StoreTimingFactor(0.9995f);
  base::UpdateFrameTiming();
  EXPECT_EQ(base::GetFrameTimingCounter(), 0);
  memory::SetCoreTitleValues(&InstalledTitleValues()->core);
}

TEST_F(CoreTest, FrameRecordRequestsCountsAndPeaks) {
  base::RequestExit();
  base::RequestExit();
  EXPECT_EQ(base::IsExitRequested(), 1);
  base::GlobalFrameTiming().frame_count = 0xFFFFFFFF;
  base::GlobalFrameTiming().frame_peak = 99;
  test::render::RecordingDevices devices;
  title::render::ConstructRenderGlobals();
  ASSERT_EQ(title::render::CreateRenderDevice(), 1u);
  const uint32_t frames = devices.draw()->frame_count();
  RunTimedPresentStage();
  EXPECT_EQ(base::GetFrameCount(), 0u);  // wraps
  EXPECT_EQ(devices.draw()->frame_count(), frames + 1);  // one present
  base::GlobalFrameTiming().frame_peak = 99;
  base::ResetTimingEvery120Frames();
  EXPECT_EQ(base::GlobalFrameTiming().frame_peak, 0);
  base::GlobalFrameTiming().frame_count = 121;
  base::GlobalFrameTiming().frame_peak = 99;
  base::ResetTimingEvery120Frames();
  EXPECT_EQ(base::GlobalFrameTiming().frame_peak, 99);
  base::InitFrameTiming();
  EXPECT_EQ(base::IsExitRequested(), 0);
  EXPECT_EQ(base::GetFrameTimingCounter(), 0);
}

// In frames whose presented count is a multiple of 300 every peak restarts from the last value
// measured (signed: a negative last leaves the restarted peak at 0); in every other frame a peak
// keeps the largest value seen. Records differ, so a row that reads another row's values shows.
TEST_F(CoreTest, StageTimePeaksRestartEvery300Frames) {
  struct Case {
    uint32_t frame;
    int64_t last, peak, want;
  } cases[] = {
      {299, 5, 9, 9},     {299, 12, 9, 12},   {300, 5, 9, 5},     {300, 12, 9, 12},
      {300, -3, 9, 0},    {301, 5, 9, 9},     {301, -3, -8, -3},  {0, 4, 8, 4},
      {600, 7, 100, 7},   {900, 0, 1, 0},     {4294967295u, 4, 8, 8},  // 2^32-1 is no multiple of 300
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " last " << c.last << " peak " << c.peak);
    AppBlock block;
    for (int64_t r = 0; r < 7; ++r) block.stage_times[r] = {c.last + 1000 * r, c.peak + 1000 * r};
    base::GlobalFrameTiming().frame_count = c.frame;
    ResetStageTimesEvery300Frames(block);
    for (int64_t r = 0; r < 7; ++r) {
      int64_t want = c.want == 0 && c.last < 0 ? std::max<int64_t>(0, c.last + 1000 * r) : c.want + 1000 * r;
      EXPECT_EQ(block.stage_times[r].peak, want) << "record " << r + 1;
      EXPECT_EQ(block.stage_times[r].last, c.last + 1000 * r) << "record " << r + 1;
    }
  }
  // Several steps within one presented frame (fast boot): in frame 300 each step restarts the
  // peaks from its own last values, in frame 301 they keep the largest.
  for (uint32_t frame : {300u, 301u}) {
    AppBlock block;
    base::GlobalFrameTiming().frame_count = frame;
    for (int64_t last : {50, 20, 7}) {
      for (auto& t : block.stage_times) t.last = last;
      ResetStageTimesEvery300Frames(block);
      for (const auto& t : block.stage_times) EXPECT_EQ(t.peak, frame == 300 ? last : 50) << frame << " " << last;
    }
  }
}

// --- command-line options ---------------------------------------------------------------------

class OptionsTest : public CoreTest {
 protected:
  // Builds argv (program name first) in guest memory.
  uint32_t Argv(const std::vector<std::string>& args) {
    constexpr uint32_t kAt = 0x30000000;
    arena().Commit(kAt, 0x10000);
    uint32_t text = kAt + 4 * static_cast<uint32_t>(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
      arena().StoreBe32(kAt + 4 * static_cast<uint32_t>(i), text);
      std::memcpy(arena().ToHost(text), args[i].c_str(), args[i].size() + 1);
      text += static_cast<uint32_t>(args[i].size() + 1);
    }
    return kAt;
  }
  AppBlock& Parse(const std::vector<std::string>& args) {
    DestroyAppBlock();
    ConstructAppBlock();
    GlobalAppBlock()->first_video_mode = 13;
    ParseCommandLine(static_cast<int32_t>(args.size()), Argv(args));
    return *GlobalAppBlock();
  }
};

TEST_F(OptionsTest, OptionTable) {
  struct Case {
    std::vector<std::string> args;
    int32_t first, second;
  };
  const Case modes[] = {
      {{"p"}, 13, 16},
      {{"p", "/480"}, 1, 16},          {{"p", "/480w"}, 2, 16},     {{"p", "/576"}, 3, 16},
      {{"p", "/576w"}, 4, 3},          {{"p", "/720p"}, 6, 16},     {{"p", "/768p"}, 7, 16},
      {{"p", "/1080i"}, 8, 16},        {{"p", "/1080"}, 9, 16},     {{"p", "/1080only"}, 9, 9},
      {{"p", "/1080p"}, 10, 16},       {{"p", "/wxga60"}, 14, 16},  {{"p", "/wuxga60p"}, 15, 16},
      {{"p", "/576w", "/480"}, 1, 3},  {{"p", "/480x"}, 13, 16},    {{"p", "480"}, 13, 16},
      {{"p", "/x", "/480"}, 13, 16},   // the value is consumed even when it looks like an option
  };
  for (const Case& c : modes) {
    AppBlock& b = Parse(c.args);
    EXPECT_EQ(b.first_video_mode, c.first) << c.args.back();
    EXPECT_EQ(b.second_video_mode, c.second) << c.args.back();
  }
  AppBlock& b = Parse({"p", "/debug", "/x", "-42", "/y", "7z", "/vs", "/fc", "/lt", "first", "/lt", "second"});
  EXPECT_EQ(b.flag_a, 1);
  EXPECT_EQ(b.first_integer, -42);
  EXPECT_EQ(b.second_integer, 7);
  EXPECT_EQ(b.flag_b, 1);
  EXPECT_EQ(b.flag_c, 1);
  EXPECT_EQ(b.option_word, 0u);
  EXPECT_EQ(std::string(b.text_option.c_str()), "second");
  EXPECT_EQ(b.text_given, 1);
  EXPECT_EQ(b.flag_d, 0);
  AppBlock& d = Parse({"p", "/ltdf", "a much longer text than fits inline", "/ow"});
  EXPECT_EQ(d.flag_d, 1);
  EXPECT_EQ(d.option_word, 1u);
  EXPECT_GE(d.text_option.capacity(), 16u);  // its buffer comes from the title's heap
  AppBlock& e = Parse({"p", "/x"});             // a value option at the end changes nothing
  EXPECT_EQ(e.first_integer, -1);
  ParseCommandLine(3, 0);  // no vector: nothing
}

// A text is read up to its NUL but at most 64 KB of it, and never past the end of committed
// memory (a text without its NUL there ends where the memory ends).
TEST_F(OptionsTest, TextsStopAt64KbAndAtTheEndOfCommittedMemory) {
  constexpr uint32_t kAt = 0x30000000;
  constexpr uint32_t kEnd = kAt + 0x30000;
  arena().Commit(kAt, kEnd - kAt);
  auto put = [&](uint32_t at, const std::string& text, bool nul) {
    std::memcpy(arena().ToHost(at), text.data(), text.size());
    if (nul) arena().ToHost(at)[text.size()] = 0;
  };
  put(kAt + 0x100, "p", true);
  put(kAt + 0x110, "/lt", true);
  put(kAt + 0x200, std::string(70000, 'x'), true);
  put(kEnd - 100, std::string(100, 'y'), false);
  for (auto [text, length] : {std::pair<uint32_t, size_t>{kAt + 0x200, 0x10000}, {kEnd - 100, 100}}) {
    arena().StoreBe32(kAt, kAt + 0x100);
    arena().StoreBe32(kAt + 4, kAt + 0x110);
    arena().StoreBe32(kAt + 8, text);
    DestroyAppBlock();
    ConstructAppBlock();
    ParseCommandLine(3, kAt);
    EXPECT_EQ(GlobalAppBlock()->text_option.size(), length);
    EXPECT_EQ(GlobalAppBlock()->text_given, 1);
  }
}

TEST_F(OptionsTest, UsageEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(Parse({"game", "/480", "/usage", "/1080"}), ::testing::ExitedWithCode(0), "usage: game \\[options\\]");
}

// The options and the usage text are the title's: another title's prefix and texts are read,
// and ours are then no options.
TEST_F(OptionsTest, TheOptionsAreTheTitleValuesOnes) {
  memory::CoreTitleValues other = test::title_values::StandardCoreTitleValues();
  other.optionPrefix = '-';
  for (std::string& text : other.optionTexts) text[0] = '-';
  other.optionTexts[7] = "-sd";  // video mode 1
  other.usageLines[0] = "run %s with care\n";
  memory::SetCoreTitleValues(&other);
  EXPECT_EQ(Parse({"p", "-sd"}).first_video_mode, 1);
  EXPECT_EQ(Parse({"p", "/480"}).first_video_mode, 13);
  EXPECT_EQ(Parse({"p", "-480"}).first_video_mode, 13);
  EXPECT_EQ(Parse({"p", "-debug"}).flag_a, 1);
  EXPECT_EXIT(Parse({"game", "-usage"}), ::testing::ExitedWithCode(0), "run game with care");
  memory::SetCoreTitleValues(&InstalledTitleValues()->core);
}

// --- run loop, phases and frames ---------------------------------------------------------------

class RunLoopTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    memory::InitMemoryManager();
    title::files::AcquireFileSystem();  // as the global objects' first row does
    title::render::ConstructRenderGlobals();
    title::render::InitShaderSetState();  // a set an earlier test's game start loaded lived in its heaps
    devices_ = std::make_unique<test::render::RecordingDevices>();
    title::sound::ConstructSoundState();  // as its row of the global objects does
    title::net::InstallBoardNetServices();  // as the network game's installer does: the input stage's match logic
  }
  void TearDown() override {
    // What a game start made in this test's heaps goes with them.
    title::display::DestroyCamera();
    title::render::DestroyDisplaySingleton();
    rex::app::RunExitFunctions();  // the render-target set's release
    title::render::DestroyTextureManager();
    devices_.reset();
    title::sound::ShutdownSound();
    title::sound::DestroySoundState();
    title::files::ReleaseFileSystemGuard();
    CoreTest::TearDown();
  }
  // The render device, as the platform start-up makes it (for frames run without Init).
  platform::d3d::RecordingDevice& MakeRenderDevice() {
    EXPECT_EQ(title::render::CreateRenderDevice(), 1u);
    return *devices_->draw();
  }
  std::unique_ptr<test::render::RecordingDevices> devices_;
  // The sound manager's kit: its set-up, frame step and releases show in the journal.
  test::sound::JournalBridgeKit kit_{{"CreateAudioEngine", "FinalizeAudioKit", "ExecuteKitServer", "ReleaseCueSheet"}};
  platform::audio::ScopedAudioKitBackend installed_{&kit_};
};

TEST_F(RunLoopTest, InitTraceAndStartOfTheTitle) {
  GameApplication app(1, 0);
  ASSERT_EQ(app.Init(), 1u);
  EXPECT_TRUE(Journal().empty());  // the Live start-up is real: nothing is recorded
  // The Live start-up ran on the local services: user 0 is signed in and active, both
  // listeners are open.
  EXPECT_EQ(title::live::GetSigninState().signed_in_mask, 1u);
  EXPECT_NE(title::live::GetSigninState().listener, 0u);
  EXPECT_NE(title::live::GetOnlineState().second_listener, 0xFFFFFFFFu);
  EXPECT_EQ(title::live::GetProfileSyncRequest().network_start_failed, 0);
  // The storage state started with its defaults.
  EXPECT_EQ(title::live::GetAutoSaveSetting().Value(), 1);
  EXPECT_EQ(title::live::GetStorageState().slot_user[0], -1);
  EXPECT_EQ(title::live::GetOnlineState().online_initialised, 1);
  // The platform start-up on the render layer: the device with its black first frame, then a
  // white clear of colour and depth and one present.
  platform::d3d::RecordingDevice* d = devices_->draw();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->clears().size(), 2u);
  EXPECT_EQ(d->clears()[0].colour, 0u);
  EXPECT_EQ(d->clears()[1].flags, 0x1Fu);
  EXPECT_EQ(d->clears()[1].colour, 0xFFFFFFFFu);
  EXPECT_EQ(d->swaps().size(), 2u);
  // The video modes of the default index (13) in both records.
  EXPECT_EQ(title::render::GetDisplayModeRecord().index, 13);
  EXPECT_EQ(title::render::GetSecondModeRecord().index, 13);
  EXPECT_EQ(files_.service_starts, 1);  // the file system started its read service
  EXPECT_TRUE(memory::GlobalEventChannels().dispatching());
  EXPECT_TRUE(memory::GlobalEventChannels().started());
  EXPECT_NE(memory::RandomStreams(), nullptr);
  EXPECT_EQ(CurrentPhase(), &PhaseStart);
  EXPECT_EQ(CurrentFrameFunction(), nullptr);
  EXPECT_EQ(GlobalCoreState().title_main_entered, 1);
  // No frame function yet: the loop pass clears and presents.
  test::journal::ClearJournal();
  d->ClearRecords();
  app.BeginFrame();
  app.Frame();
  app.Present();
  EXPECT_TRUE(Journal().empty());
  ASSERT_EQ(d->clears().size(), 1u);
  EXPECT_EQ(d->clears()[0].flags, 0x3Fu);
  EXPECT_EQ(d->swaps().size(), 1u);
  // The first update starts the game; the shader set comes from the archive beside the program.
  {
    std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
    ASSERT_TRUE(archive) << ZQR_SHADER_ARCHIVE;
    files_.AddFile("zqr:\\shaders.farc", std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
  }
  title::board::SetActiveSides(5);  // both sides off, so the start's input set-up shows
  // The tables of calls up that rows of the global objects install, as those rows do (the
  // storage state's, the music task's, the hub's, the draw queue's): the start finds every
  // table whole.
  title::live::InstallLiveUpperCalls();
  title::live::ConstructStorageObjects();
  title::frontend::InstallSoundServices();
  title::frontend::InstallBoardFrontendServices();
  title::frontend::InstallOverlayPassServices();
  title::frontend::BuildDrawQueue();
  test::journal::ClearJournal();
  ResetGameFlow();
  EXPECT_EQ(app.Update(), 1u);
  EXPECT_EQ(UnfilledUpperSlots(), std::vector<std::string>{});
  EXPECT_EQ(base::IsExitRequested(), 0);
  const std::vector<std::string> start = {
      "kit:CreateAudioEngine",
      "StartNoticeOverlay"};
  EXPECT_EQ(Journal(), start);
  EXPECT_NE(title::display::CurrentCamera(), nullptr);
  // The board display is made and published, and the light state was reset.
  ASSERT_NE(title::display::PublishedBoardDisplayObject(), nullptr);
  EXPECT_EQ(title::display::GlobalLightViewState().lights[0].enabled, 1u);
  // The display singleton draws its passes (its clear among them).
  d->ClearRecords();
  title::render::DrawDisplayPasses();
  EXPECT_EQ(d->clears().size(), 1u);
  // The texture manager exists, and the shader set was loaded: its composite entry binds.
  EXPECT_NE(title::render::TextureManagerInstance(), nullptr);
  EXPECT_EQ(title::render::SelectShaderProgram(4), 0);
  title::render::UnbindShaderPrograms();
  // The game flow was set up: mode 0 at its first step, the list's second step next.
  EXPECT_EQ(GetGameFlow().current_mode, 0);
  EXPECT_EQ(GetGameFlow().current_step, CurrentFlowTables().modes[0].steps[0]);
  EXPECT_EQ(GetGameFlow().requested_step, CurrentFlowTables().modes[0].steps[1]);
  // The board's input set-up ran: both sides take input, side s on controller s.
  EXPECT_EQ(title::board::IsSideActive(0), 1);
  EXPECT_EQ(title::board::IsSideActive(1), 1);
  EXPECT_EQ(title::board::GetSidePadIndex(1), 1);
  // The resource tables and the bank registry were read from the title folder.
  EXPECT_EQ(title::files::GetResourceGroups().size(), std::size(test::archive::kBootGroups));
  EXPECT_EQ(title::files::GetBankTable().size(), std::size(test::archive::kBootBanks));
  EXPECT_EQ(CurrentPhase(), &PhaseRunning);
  EXPECT_EQ(CurrentFrameFunction(), &FrameTick);
  app.Shutdown();
  EXPECT_FALSE(memory::GlobalEventChannels().dispatching());
  EXPECT_EQ(memory::RandomStreams(), nullptr);
  title::frontend::DestroyDrawQueue();
  title::live::DestroyStorageObjects();
}

// Every table of calls up is one the start's check reads: each table emptied in turn is named by
// the check, and the start's installers leave no slot of any table empty.
TEST(UpperTablesTest, TheStartChecksEveryTableAndItsInstallersFillThem) {
  struct Table {
    std::string_view name;
    void (*empty)();  // null for the Live layer's, which only ever gains slots
  };
  const Table tables[] = {
      {"MemoryUpperCalls", [] { memory::SetRenderAllocatorSink(nullptr); }},
      {"LiveFileServices", [] { title::files::SetLiveFileServices(nullptr); }},
      {"ResourceTextureServices", [] { title::files::SetResourceTextureServices(nullptr); }},
      {"LiveUpperServices", nullptr},
      {"BoardPictureServices", [] { title::render::SetBoardPictureServices(nullptr); }},
      {"OverlayPassServices", [] { title::render::SetOverlayPassServices(nullptr); }},
      {"SoundUpperServices", [] { title::sound::SetSoundUpperServices(nullptr); }},
      {"BoardDisplayServices", [] { title::board::SetBoardDisplayServices(nullptr); }},
      {"BoardFrontendServices", [] { title::board::SetBoardFrontendServices(nullptr); }},
      {"BoardNetServices", [] { title::board::SetBoardNetServices(nullptr); }},
      {"BoardFlowServices", [] { title::board::SetBoardFlowServices(nullptr); }},
      {"FrontendUpperServices", [] { title::frontend::SetFrontendUpperServices(nullptr); }},
      {"NetUpperServices", [] { title::net::SetNetUpperServices(nullptr); }},
      {"FlowUpperServices", [] { SetFlowUpperServices(nullptr); }},
  };
  auto names_table = [](std::string_view table) {
    for (const std::string& slot : UnfilledUpperSlots())
      if (slot.starts_with(std::string(table) + ".")) return true;
    return false;
  };
  // The check's lines name these tables and no others.
  std::vector<std::string> listed;
  for (const UpperTableCheck& check : UpperTableChecks()) {
    std::string_view names = check.table;
    while (!names.empty()) {
      const size_t end = std::min(names.find(", "), names.size());
      listed.emplace_back(names.substr(0, end));
      names.remove_prefix(std::min(end + 2, names.size()));
    }
  }
  std::vector<std::string> expected;
  for (const Table& t : tables) expected.emplace_back(t.name);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  InstallUpperCalls();
  EXPECT_EQ(UnfilledUpperSlots(), std::vector<std::string>{});
  for (const Table& t : tables) {
    if (t.empty == nullptr) continue;
    SCOPED_TRACE(t.name);
    t.empty();
    EXPECT_TRUE(names_table(t.name));
    InstallUpperCalls();
    EXPECT_FALSE(names_table(t.name));
  }
}

// A table of calls up with a slot no area filled ends the start: one error line names the table
// and the slot, and the exit is requested; a table nobody installed names each of its slots.
TEST_F(RunLoopTest, AnEmptySlotOfATableOfCallsUpEndsTheStart) {
  auto unfilled_of = [](std::string_view table) {
    std::vector<std::string> of;
    for (const std::string& slot : UnfilledUpperSlots())
      if (slot.starts_with(std::string(table) + ".")) of.push_back(slot);
    return of;
  };
  static constexpr title::net::NetUpperServices kPartial{.isOnlineBackdropActive = IsFlowTaskActive,
                                                         .isMatchFlowTaskAlive = IsMatchFlowTaskAlive};
  title::net::SetNetUpperServices(&kPartial);
  EXPECT_EQ(unfilled_of("NetUpperServices"), std::vector<std::string>{"NetUpperServices.endLeaveWatch"});
  {
    rex::log::ScopedCapture capture;
    EXPECT_FALSE(CheckUpperTables());
    const std::vector<std::string> lines = capture.sink().Messages("title");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the title cannot start: no area fills the call up NetUpperServices.endLeaveWatch"),
              lines.end());
    EXPECT_EQ(base::IsExitRequested(), 1);
  }
  title::net::SetNetUpperServices(nullptr);
  EXPECT_EQ(unfilled_of("NetUpperServices"),
            (std::vector<std::string>{"NetUpperServices.isOnlineBackdropActive", "NetUpperServices.isMatchFlowTaskAlive",
                                      "NetUpperServices.endLeaveWatch"}));
}

// The game flow's stage, as a step handler that shows it in the journal.
bool RecordFlowStage() {
  test::journal::RecordCall("UpdateGameFlow");
  return false;
}

// Runs the game flow on one mode with one step (whose update is RecordFlowStage) while it lives.
struct OneStepFlow {
  OneStepFlow() {
    modes[0].steps.fill(kNoFlowStep);
    modes[0].steps[0] = 0;
    test::core::UseFlowTables(&tables);
    SetFlowMode(0, kNoFlowStep);
  }
  ~OneStepFlow() {
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
  }
  FlowStepDescriptor steps[1] = {{0, 0, nullptr, RecordFlowStage, nullptr}};
  FlowModeDescriptor modes[1] = {{0, nullptr, nullptr, nullptr, {}, 0}};
  FlowTables tables{modes, steps, {}};
};

TEST_F(RunLoopTest, FramesInBothPauseAnswers) {
  GameApplication app(1, 0);
  OneStepFlow flow;
  std::vector<std::string> log;
  ScriptTask task("t", &log);
  base::StartTask(task, "t");
  base::UpdateFrameTiming();
  const std::initializer_list<std::string_view> stages = {"RunMatchFrameLogic", "UpdateGameFlow", "kit:ExecuteKitServer"};
  struct Case {
    uint8_t pause;
    uint32_t pausable;
    std::vector<std::string> calls;
    std::string tasks;
  };
  const Case cases[] = {
      {0, 1, {"RunMatchFrameLogic", "UpdateGameFlow", "kit:ExecuteKitServer"},
       "t.start t.update t.draw t.late"},
      // Paused in a pausable step: game flow and tasks skipped, no late calls.
      {1, 1, {"RunMatchFrameLogic", "kit:ExecuteKitServer"},
       "t.draw"},
      // Paused in a step that is not pausable: they run, but the late calls stay out.
      {1, 0, {"RunMatchFrameLogic", "UpdateGameFlow", "kit:ExecuteKitServer"},
       "t.update t.draw"},
  };
  // Every frame pumps the file requests, paused or not: a group requested before the frames
  // is loaded by them.
  title::files::StartFileSystem();
  title::files::InitResourceTables();
  title::files::RequestResourceGroup(0);
  title::sound::InitSound();  // the sound update reaches the kit once set up
  platform::d3d::RecordingDevice& d = MakeRenderDevice();
  title::render::InitSecondModeRecord();
  title::render::InstallResourceTextureServices();
  title::render::CreateTextureManager();
  title::render::CreateDisplaySingleton();
  title::display::InstallDisplayUpperCalls();
  title::display::CreateBoardDisplay();
  title::display::BoardDisplayObject* board_display = title::display::PublishedBoardDisplayObject();
  ASSERT_NE(board_display, nullptr);
  title::display::CreateCamera();
  title::display::CameraState* camera = title::display::CurrentCamera();
  ASSERT_NE(camera, nullptr);
  // An overlay item queued before the end stage is destroyed by its clear, paused or not.
  title::frontend::InstallOverlayPassServices();
  title::frontend::BuildDrawQueue();
  for (const Case& c : cases) {
    d.ClearRecords();
    base::GlobalFrameTiming().pause_request = c.pause;
    flow.steps[0].pausable = static_cast<uint8_t>(c.pausable);
    test::journal::ClearJournal();
    title::frontend::QueueRectItem({}, 0, 0, -1);
    // The end stage empties the board display's batches of the frame before, paused or not.
    board_display->StoreParameterBlock({});
    EXPECT_EQ(board_display->batches.batches.size(), 1u);
    camera->screen.matrix[0] = 0.0f;  // the end stage rebuilds the camera, paused or not
    FrameTick(app);
    EXPECT_NE(camera->screen.matrix[0], 0.0f);
    EXPECT_EQ(board_display->batches.batches.size(), 0u);
    EXPECT_EQ(JournalOf(stages), c.calls) << int(c.pause) << c.pausable;
    EXPECT_EQ(d.swaps().size(), 1u);  // every frame ends with one present
    EXPECT_EQ(d.draws().size(), 1u);  // the composite of the display passes
    EXPECT_EQ(Joined(log), c.tasks);
    EXPECT_EQ(title::frontend::CountQueuedItems(), 0u);
  }
  title::frontend::DestroyDrawQueue();
  title::display::DestroyCamera();
  title::display::ReleaseBoardDisplay();
  EXPECT_EQ(base::GetFrameCount(), 3u);
  for (int i = 0; i < 100 && title::files::PollResourceGroup(0) != 0; ++i) FrameTick(app);
  EXPECT_EQ(title::files::PollResourceGroup(0), 0u);
  EXPECT_NE(title::files::FindGroupRecord(100), nullptr);
  title::files::ReleaseResourceGroup(0);
  title::files::ShutdownResourceTables();
  title::files::StopFileSystem();
  EXPECT_EQ(GlobalAppBlock()->stage_times[6].last, 0);
  EXPECT_EQ(GlobalAppBlock()->stage_times[6].peak, 0);
}

TEST_F(RunLoopTest, RunFrameGoesThroughItsTitleAddress) {
  rex::ppc::ScopedFunctionRegistry registry;
  static int wrapped = 0;
  wrapped = 0;
  // A wrapper in the host's place: runs the stages twice per frame.
  rex::ppc::RegisterFunction(memory::kRunFrameAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    ++wrapped;
    CoreGuestFunctions()[0].host_function(ctx, base);
    CoreGuestFunctions()[0].host_function(ctx, base);
  });
  GameApplication* app = memory::TitleNew<GameApplication>(1, 0);
  title::sound::InitSound();
  platform::d3d::RecordingDevice& d = MakeRenderDevice();
  title::render::InitSecondModeRecord();
  title::render::InstallResourceTextureServices();
  title::render::CreateTextureManager();
  title::render::CreateDisplaySingleton();
  d.ClearRecords();
  test::journal::ClearJournal();
  FrameTick(*app);
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(test::journal::CallCount("RunMatchFrameLogic"), 2u);
  EXPECT_EQ(test::journal::CallCount("kit:ExecuteKitServer"), 2u);
  EXPECT_EQ(d.clears().size(), 1u);  // the display passes ran once
  EXPECT_EQ(d.swaps().size(), 1u);  // the end of the frame presents once
  memory::TitleDelete(app);
}

// Loads the message table from the synthetic title folder (bounded).
void LoadMessageTexts() {
  title::frontend::StartMessageTextLoad();
  for (int i = 0; i < 100 && title::frontend::PollMessageTextLoad() != 0; ++i) title::files::PumpFiles();
  ASSERT_NE(title::frontend::GetMessageText(561), nullptr);
}

TEST_F(RunLoopTest, StopWaitsForEndingTasksAndReleasesOnce) {
  std::vector<std::string> log;
  ScriptTask slow("slow", &log);
  slow.end_after = 2;  // three passes to end
  title::files::StartFileSystem();
  StartGameModules();
  // The boot's sound data, loaded, so that its release reaches the kit.
  title::sound::InitSound();
  ASSERT_EQ(title::sound::RequestSoundData(title::sound::SoundDataName()), 1u);
  for (int i = 0; i < 100 && title::sound::PollSoundDataLoad(title::sound::SoundDataName()) != 0; ++i) title::files::PumpFiles();
  ASSERT_EQ(title::sound::PollSoundDataLoad(title::sound::SoundDataName()), 0u);
  LoadMessageTexts();
  base::StartTask(slow, "slow");
  base::RunTasks();
  SetPhase(PhaseRunning);
  PhaseRunning();
  EXPECT_EQ(CurrentPhase(), &PhaseRunning);  // no exit request: nothing changes
  title::render::InstallResourceTextureServices();
  title::render::CreateTextureManager();  // as the start makes them
  title::render::CreateDisplaySingleton();
  title::display::CreateCamera();
  base::RequestExit();
  PhaseRunning();
  EXPECT_EQ(CurrentPhase(), &PhaseStopping);
  test::journal::ClearJournal();
  int updates = 0;
  while (CurrentPhase() != nullptr && updates < 10) {
    PhaseStopping();
    ++updates;
  }
  EXPECT_EQ(updates, 4);  // three end passes, then the pass that drops the task
  const std::vector<std::string> release = {
      "KillNoticeOverlay",
      "kit:ReleaseCueSheet", "kit:FinalizeAudioKit"};
  EXPECT_EQ(Journal(), release);
  EXPECT_EQ(title::display::CurrentCamera(), nullptr);
  title::display::BoardDisplayRef board_display;
  title::display::GetSharedDisplayRef(&board_display);
  EXPECT_EQ(board_display.display, nullptr);  // released
  EXPECT_EQ(title::frontend::GetMessageText(561), nullptr);  // the message table was freed
  EXPECT_EQ(title::render::TextureManagerInstance(), nullptr);  // destroyed last
  title::render::DrawDisplayPasses();  // the singleton is gone: nothing to draw
  // The file layer's part of the release: the tables and the registry are empty.
  EXPECT_TRUE(title::files::GetResourceGroups().empty());
  EXPECT_TRUE(title::files::GetBankTable().empty());
  EXPECT_EQ(Joined(log), "slow.start slow.update slow.end slow.end slow.end");
  test::journal::ClearJournal();
  LoadMessageTexts();
  StopGameModules();  // released again only while started: the flag stays set
  EXPECT_EQ(title::frontend::GetMessageText(561), nullptr);
  EXPECT_EQ(test::journal::CallCount("kit:ReleaseCueSheet"), 0u);  // the sound data went the first time
  title::files::StopFileSystem();
}

TEST_F(RunLoopTest, RunLoopOrderAndEndings) {
  struct Probe final : PlatformApplication {
    std::vector<std::string>* log;
    int updates_left;
    uint32_t Init() override { log->push_back("Init"); return 1; }
    uint32_t IsReady() override { log->push_back("IsReady"); return ready_after-- <= 0; }
    uint32_t Update() override { log->push_back("Update"); return updates_left-- > 0; }
    void BeginFrame() override { log->push_back("Begin"); }
    void Frame() override { log->push_back("Frame"); }
    void Present() override { log->push_back("Present"); }
    uint32_t Shutdown() override { log->push_back("Shutdown"); return 1; }
    int ready_after = 1;
  };
  std::vector<std::string> log;
  Probe p;
  p.log = &log;
  p.updates_left = 1;
  p.Run();
  EXPECT_EQ(Joined(log), "Init IsReady IsReady Update Begin Frame Present Update Shutdown");
  p.updates_left = 0;
  p.ready_after = 0;
  p.Run();
  EXPECT_EQ(Joined(log), "Init IsReady Update Shutdown");

  // Once the end is decided (the exit request of the second update) no frame is drawn: the
  // updates that end the tasks follow one another until the last, then the shutdown.
  struct Ending final : PlatformApplication {
    std::vector<std::string>* log;
    int updates = 0;
    uint32_t Init() override { return 1; }
    uint32_t IsReady() override { return 1; }
    uint32_t Update() override {
      log->push_back("Update");
      if (++updates == 2) base::RequestExit();
      return updates < 5;
    }
    void BeginFrame() override { log->push_back("Begin"); }
    void Frame() override { log->push_back("Frame"); }
    void Present() override { log->push_back("Present"); }
    uint32_t Shutdown() override { log->push_back("Shutdown"); return 1; }
  };
  base::InitFrameTiming();
  Ending e;
  e.log = &log;
  e.Run();
  EXPECT_EQ(Joined(log), "Update Begin Frame Present Update Update Update Update Shutdown");
  base::InitFrameTiming();
}

TEST_F(RunLoopTest, StartThatThrowsFallsBackToTheEmptyPhase) {
  // No application block: the start finds none; make the start throw instead by a failing
  // allocation inside it (the argument list of the option parser).
  memory::OperatorDelete(memory::OperatorNew(8));
  GameApplication app(2, 0);
  DestroyAppBlock();
  ConstructAppBlock();
  memory::SetAllocHook([](uint32_t, uint32_t) -> uint32_t { return 0; });
  rex::log::ScopedCapture capture;
  // Argument vector with one option, so the parser allocates its list.
  arena().Commit(0x30000000, 0x1000);
  arena().StoreBe32(0x30000000, 0x30000100);
  arena().StoreBe32(0x30000004, 0x30000100);
  GlobalCoreState().saved_argc = 2;
  GlobalCoreState().saved_argv = 0x30000000;
  EnterTitleMain();
  memory::SetAllocHook(memory::NewHookAllocate);
  EXPECT_EQ(CurrentPhase(), &EmptyPhase);
  EXPECT_EQ(CurrentFrameFunction(), nullptr);
  EXPECT_EQ(GlobalCoreState().title_main_entered, 0);
  ASSERT_EQ(capture.sink().Messages("title").size(), 1u);
  EXPECT_NE(capture.sink().Messages("title")[0].find("title start failed: std::bad_alloc"), std::string::npos);
  EXPECT_EQ(app.Update(), 1u);  // the loop goes on with the empty phase
  EXPECT_EQ(app.Update(), 1u);
  // The runtime's quit request (a closed window, SIGTERM) ends the loop at the next update:
  // nothing was started that would need stopping, and the empty phase never looks at the
  // exit request.
  test::core::SetRuntimeQuitProbe([] { return true; });
  EXPECT_EQ(app.Update(), 0u);
  EXPECT_EQ(CurrentPhase(), nullptr);
  test::core::SetRuntimeQuitProbe(nullptr);
}

TEST_F(RunLoopTest, ARuntimeQuitAfterANormalStartIsTheExitRequest) {
  GameApplication app(1, 0);
  base::InitFrameTiming();
  GlobalCoreState().title_main_entered = 1;
  SetPhase(&PhaseRunning);
  test::core::SetRuntimeQuitProbe([] { return true; });
  EXPECT_EQ(app.Update(), 1u);  // the running phase sees the request and moves on to the stop
  EXPECT_EQ(base::IsExitRequested(), 1);
  EXPECT_EQ(CurrentPhase(), &PhaseStopping);
  test::core::SetRuntimeQuitProbe(nullptr);
}

// --- global objects ---------------------------------------------------------------------------

class GlobalsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The table builds these itself.
    DestroyAppBlock();
    base::ReleaseTaskManager();
  }
};

TEST_F(GlobalsTest, BuiltInRowOrderAndTornDownInReverse) {
  ASSERT_EQ(rex::app::PendingExitFunctions(), 0u);
  // A grid left built by an earlier start: row 47 clears its positions (and only those).
  title::display::BuildPageGrid(3);
  const title::display::PageGrid& grid = *title::display::GetPageGrid(3);
  const auto attributes = grid.attributes;
  ASSERT_TRUE(std::any_of(grid.positions.begin(), grid.positions.end(), [](float f) { return f != 0.0f; }));
  bool first = true;
  for (const auto& row : TitleInitializers()) {
    row.init();
    if (first) {
      // Row 1 builds the file system before anything else.
      EXPECT_NE(title::files::GetFileSystem(), nullptr);
      EXPECT_TRUE(Journal().empty());
      first = false;
    }
    if (std::string_view(row.name) == "BootSequenceTask") {
      EXPECT_EQ(base::TaskManagerUseCount(), 20);
    }
  }
  EXPECT_EQ(base::TaskManagerUseCount(), 23);
  ASSERT_NE(title::sound::GetSoundState(), nullptr);  // row 77 built the sound manager's state
  EXPECT_EQ(title::files::FileSystemUseCount(), 13);
  // Row 9 stores the default screen background colour.
  uint32_t background = 1;
  title::render::GetBackgroundColorWord(&background);
  EXPECT_EQ(background, title::render::kDefaultBackgroundColor);
  // Row 84 builds the message table's file request.
  // Row 108 builds the save notice, the game flow's notice dialog.
  EXPECT_EQ(title::frontend::GetSaveNoticeDialogObject().countdown, 0);
  // Rows 91 and 93 build the message-box task and the sign-in check task with its setting ids;
  // row 92 the save-data request task (idle).
  ASSERT_NE(title::live::MessageBoxTaskObject(), nullptr);
  ASSERT_NE(title::live::SaveDataRequestTaskObject(), nullptr);
  EXPECT_EQ(title::live::IsSaveDataTaskIdle(), 1);
  ASSERT_NE(title::live::SignInCheckTaskObject(), nullptr);
  // Row 95 builds the award task, finished until the first awards are handed to it.
  ASSERT_NE(title::live::ProfileSyncTaskObject(), nullptr);
  EXPECT_EQ(title::live::ProfileSyncTaskObject()->sync_state, title::live::kProfileSyncDone);
  // Rows 18, 35 and 72 build the character-info screen, the text roll and the session flow.
  ASSERT_NE(title::frontend::CharacterInfoScreenObject(), nullptr);
  ASSERT_NE(title::frontend::TextRollScreenObject(), nullptr);
  ASSERT_NE(title::frontend::SessionFlowTaskObject(), nullptr);
  // Rows 25 and 26 build the main menu and the stand-alone settings screen.
  ASSERT_NE(title::frontend::MainMenuScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::MainMenuScreenObject()->side, 2);
  ASSERT_NE(title::frontend::SettingsScreenObject(), nullptr);
  // Rows 55 and 56 build the hub and its match-type screen.
  ASSERT_NE(title::frontend::HubScreenObject(), nullptr);
  ASSERT_NE(title::frontend::HubDialogScreenObject(), nullptr);
  // Rows 62 to 67 build the screens of online play, none of them started.
  ASSERT_NE(title::frontend::OnlineLobbyBackdropObject(), nullptr);
  ASSERT_NE(title::frontend::TimedNoticeObject(), nullptr);
  ASSERT_NE(title::frontend::OnlineLobbyMenuObject(), nullptr);
  ASSERT_NE(title::frontend::MatchNameOverlayObject(), nullptr);
  ASSERT_NE(title::frontend::MatchQuitPromptObject(), nullptr);
  ASSERT_NE(title::frontend::PostMatchMenuObject(), nullptr);
  EXPECT_EQ(title::core::IsFlowTaskActive(), 0);
  EXPECT_TRUE(title::core::IsTimedNoticeDone());
  EXPECT_EQ(title::frontend::MusicScreenTask(), title::frontend::TextRollScreenObject());
  // Row 59 builds the game flow's message box, idle.
  EXPECT_EQ(base::IsTaskListed(title::core::FlowDialog()), 0);
  EXPECT_EQ(title::frontend::GetDialogAnswer(title::core::FlowDialog()), -1);
  // Rows 28 and 30 build the online dialog task and the online menu.
  ASSERT_NE(title::frontend::OnlineDialogTaskObject(), nullptr);
  ASSERT_NE(title::frontend::OnlineMenuScreenObject(), nullptr);
  EXPECT_EQ(title::live::SignInCheckTaskObject()->setting_ids[0], 0x10040015u);
  EXPECT_EQ(title::live::SignInCheckTaskObject()->setting_ids[4], 0x10040005u);
  // Rows 96 to 98 build the system UI request, the leaderboard task with its results cleared
  // and no enumeration, and the profile block task.
  ASSERT_NE(title::live::SystemUiRequestObject(), nullptr);
  EXPECT_EQ(title::live::IsSystemUiTaskIdle(), 1u);
  ASSERT_NE(title::live::LeaderboardTaskObject(), nullptr);
  EXPECT_EQ(title::live::LeaderboardTaskObject()->enumerator, title::live::kNoEnumerator);
  EXPECT_EQ(title::live::LeaderboardTaskObject()->results.total_rows, 0xFFFFFFFFu);
  EXPECT_EQ(title::live::LeaderboardTaskObject()->results.user_row, -1);
  ASSERT_NE(title::live::ProfileBlockTaskObject(), nullptr);
  EXPECT_TRUE(title::live::PollProfileBlockTask(nullptr));
  // Row 90 builds the accepted-invite queue empty.
  EXPECT_TRUE(title::live::GetOnlineState().invites.empty());
  // Rows 40 and 99 build the storage state's file request and directory and the save context.
  ASSERT_NE(title::live::SaveContextObject(), nullptr);
  EXPECT_EQ(title::live::SaveContextObject()->machine_state, title::live::kSaveStateIdle);
  // Rows 32 and 37 build the match session and the match task.
  ASSERT_NE(title::net::GetMatchSession(), nullptr);
  ASSERT_NE(title::net::GetMatchFrameState(), nullptr);
  EXPECT_EQ(title::net::GetMatchFrameState()->localPlayer, 2u);
  EXPECT_EQ(title::net::GetMatchFrameState()->noticeTimer, -1);
  EXPECT_EQ(title::net::IsNetGameTaskIdle(), 1);
  ASSERT_NE(BootTask(), nullptr);
  ASSERT_NE(GlobalAppBlock(), nullptr);
  EXPECT_EQ(BootTask()->state(), 0u);
  EXPECT_EQ(BootTask()->cue_time(), 0.0f);
  // Row 46 built the light state.
  EXPECT_EQ(title::display::GlobalLightViewState().globalColour[3], 1.0f);
  // Rows 47 to 50 cleared the tile renderer's grids and built its three target records empty;
  // row 69 saved the live display options.
  EXPECT_TRUE(std::all_of(grid.positions.begin(), grid.positions.end(), [](float f) { return f == 0.0f; }));
  EXPECT_EQ(grid.attributes, attributes);
  EXPECT_EQ(title::display::BackLayerTarget().texture, nullptr);
  EXPECT_EQ(title::display::FrontLayerTarget().target.colorSurface, nullptr);
  EXPECT_EQ(title::display::SavedDisplayOptions().words, title::display::LiveDisplayOptions().words);
  // A board display still published at exit is released by row 70's exit function.
  title::display::InstallDisplayUpperCalls();
  title::display::CreateBoardDisplay();
  ASSERT_NE(title::net::GetNoticeOverlay(), nullptr);  // row 110: settled, nothing shown
  EXPECT_EQ(title::net::GetNoticeOverlay()->state, title::net::kNoticeSettled);
  EXPECT_EQ(title::net::GetNoticeOverlay()->kind, 0u);
  test::journal::ClearJournal();
  rex::app::RunExitFunctions();
  EXPECT_EQ(rex::app::PendingExitFunctions(), 0u);
  EXPECT_EQ(title::net::GetNoticeOverlay(), nullptr);
  EXPECT_EQ(title::files::GetFileSystem(), nullptr);  // row 1's release, the last exit function
  EXPECT_EQ(title::sound::GetSoundState(), nullptr);  // row 77's exit function
  EXPECT_EQ(base::TaskManagerUseCount(), 0);
  EXPECT_EQ(base::TaskManagerInstance(), nullptr);
  EXPECT_EQ(title::files::FileSystemUseCount(), 0);
  EXPECT_EQ(BootTask(), nullptr);
  EXPECT_EQ(GlobalAppBlock(), nullptr);
  EXPECT_EQ(title::net::GetMatchSession(), nullptr);
  EXPECT_EQ(title::net::GetMatchFrameState(), nullptr);
  EXPECT_EQ(title::live::MessageBoxTaskObject(), nullptr);
  EXPECT_EQ(title::live::SaveDataRequestTaskObject(), nullptr);
  EXPECT_EQ(title::live::SignInCheckTaskObject(), nullptr);
  EXPECT_EQ(title::live::ProfileSyncTaskObject(), nullptr);
  EXPECT_EQ(title::live::SystemUiRequestObject(), nullptr);
  EXPECT_EQ(title::live::LeaderboardTaskObject(), nullptr);
  EXPECT_EQ(title::live::ProfileBlockTaskObject(), nullptr);
  EXPECT_EQ(title::frontend::CharacterInfoScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::TextRollScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::SessionFlowTaskObject(), nullptr);
  EXPECT_EQ(title::frontend::OnlineDialogTaskObject(), nullptr);
  EXPECT_EQ(title::frontend::OnlineMenuScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::SettingsScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::MainMenuScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::HubScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::HubDialogScreenObject(), nullptr);
  EXPECT_EQ(title::frontend::OnlineLobbyBackdropObject(), nullptr);
  EXPECT_EQ(title::frontend::TimedNoticeObject(), nullptr);
  EXPECT_EQ(title::frontend::OnlineLobbyMenuObject(), nullptr);
  EXPECT_EQ(title::frontend::MatchNameOverlayObject(), nullptr);
  EXPECT_EQ(title::frontend::MatchQuitPromptObject(), nullptr);
  EXPECT_EQ(title::frontend::PostMatchMenuObject(), nullptr);
  EXPECT_EQ(title::live::SaveContextObject(), nullptr);
  EXPECT_EQ(title::display::PublishedBoardDisplayObject(), nullptr);
  base::AcquireTaskManager();  // for the fixture's tear-down
  ConstructAppBlock();
}

// What the file layer's global objects hold when a probe's exit function runs.
struct FileLayerSeen {
  int after_row;
  bool groups, tables, banks, registry, file_system;
  bool operator==(const FileLayerSeen&) const = default;
};
std::vector<FileLayerSeen>& FileLayerProbes() {
  static std::vector<FileLayerSeen> seen;
  return seen;
}
template <int AfterRow>
void FileLayerProbeExit() {
  FileLayerProbes().push_back({AfterRow, !title::files::GetResourceGroups().empty(),
                               !title::files::GetResourceTables().definitionsById.empty(),
                               !title::files::GetBankTable().empty(),
                               !title::files::GetBankRegistry().banksById.empty(),
                               title::files::GetFileSystem() != nullptr});
}
template <int AfterRow>
void FileLayerProbeRow() {
  rex::app::RegisterExitFunction(FileLayerProbeExit<AfterRow>);
}

// The exit functions of the file layer's global objects run in reverse row order: the resource
// groups (row 80), the definition tables (79), the file system's own request (43), the bank
// table (3) and the bank registry (2), every one of them before row 1's destroys the file
// system. A probe row after each of those rows sees, from its exit function, what the exits
// that ran before it left.
TEST_F(GlobalsTest, TheFileLayersRowsExitInReverseRowOrderBeforeTheFileSystem) {
  const std::vector<std::pair<int, void (*)()>> probes = {
      {1, FileLayerProbeRow<1>},   {2, FileLayerProbeRow<2>},   {3, FileLayerProbeRow<3>},
      {43, FileLayerProbeRow<43>}, {79, FileLayerProbeRow<79>}, {80, FileLayerProbeRow<80>}};
  std::vector<rex::app::StaticInitializer> table;
  const auto rows = TitleInitializers();
  ASSERT_EQ(rows.size(), 110u);
  for (size_t i = 0; i < rows.size(); ++i) {
    table.push_back(rows[i]);
    for (const auto& [row, probe] : probes)
      if (static_cast<size_t>(row) == i + 1) table.push_back({"probe", probe});
  }
  for (const rex::app::StaticInitializer& row : table) row.init();
  title::files::GetResourceGroups().resize(2);
  title::files::GetResourceTables().definitionsById.push_back({});
  title::files::GetBankTable().resize(2);
  title::files::GetBankRegistry().banksById.push_back({});
  FileLayerProbes().clear();
  rex::app::RunExitFunctions();
  const std::vector<FileLayerSeen> expected = {
      {80, true, true, true, true, true},    {79, false, true, true, true, true},
      {43, false, false, true, true, true},  {3, false, false, true, true, true},
      {2, false, false, false, true, true},  {1, false, false, false, false, true},
  };
  EXPECT_EQ(FileLayerProbes(), expected);
  EXPECT_EQ(title::files::GetFileSystem(), nullptr);
  base::AcquireTaskManager();  // for the fixture's tear-down
  ConstructAppBlock();
}

TEST_F(GlobalsTest, StartupChecksRunAroundRowSeventyThree) {
  std::vector<rex::app::StaticInitializer> checks;
  static const char* kNames[13] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12", "c13"};
  for (const char* name : kNames) checks.push_back({name, [] {}});
  SetStartupCheckInitializers(checks);
  auto table = TitleInitializers();
  ASSERT_EQ(table.size(), 123u);
  EXPECT_STREQ(table[71].name, "SessionFlowTask");  // row 72
  EXPECT_STREQ(table[72].name, "c1");
  EXPECT_STREQ(table[73].name, "c2");
  EXPECT_STREQ(table[74].name, "allocator exercise");  // row 73
  EXPECT_STREQ(table[75].name, "c3");
  EXPECT_STREQ(table[85].name, "c13");
  EXPECT_STREQ(table[86].name, "FileSystemGuard");  // row 74
  SetStartupCheckInitializers({});
  EXPECT_EQ(TitleInitializers().size(), 110u);
}

TEST_F(GlobalsTest, ProcessEntryRunsTableMainAndExits) {
  rex::ppc::ScopedFunctionRegistry registry;
  test::xam::FakeServices xam(test::xam::FakeServices::DefaultConfig(), /*fake_clock=*/false);
  // Stand in for the host: end the title after a few frames by requesting an exit.
  static int frames = 0;
  frames = 0;
  rex::ppc::RegisterFunction(memory::kRunFrameAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    if (++frames == 3) base::RequestExit();
    CoreGuestFunctions()[0].host_function(ctx, base);
  });
  test::sound::JournalBridgeKit kit({"CreateAudioEngine", "FinalizeAudioKit"});
  platform::audio::ScopedAudioKitBackend installed(&kit);
  rex::ppc::PPCContext ctx{};
  ctx.SetResult32(77);
  {
    // The program's own rows and start fill every slot of every table of calls up.
    rex::log::ScopedCapture capture;
    TitleProcessEntry(ctx, arena().base());
    for (const std::string& line : capture.sink().Messages("title"))
      EXPECT_EQ(line.find("cannot start"), std::string::npos) << line;
  }
  // The sound manager starts and stops after the file requests; its state went with the exit
  // functions, and the board display was released with the game's stop.
  const std::vector<std::string> sound_order = {"kit:CreateAudioEngine", "kit:FinalizeAudioKit"};
  EXPECT_EQ(JournalOf({"kit:"}), sound_order);
  title::display::BoardDisplayRef board_display;
  title::display::GetSharedDisplayRef(&board_display);
  EXPECT_EQ(board_display.display, nullptr);
  EXPECT_EQ(title::sound::GetSoundState(), nullptr);
  EXPECT_EQ(ctx.Result32(), 0u);
  // The exit request of the third frame ends the frames: the updates after it (the boot
  // sequence, which the game flow started, takes one more to end) run without one.
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(rex::ppc::ResolveFunction(memory::kBootSequenceUpdateAddress), CoreGuestFunctions()[1].host_function);
  EXPECT_EQ(rex::app::PendingExitFunctions(), 0u);
  EXPECT_EQ(base::TaskManagerUseCount(), 0);
  EXPECT_EQ(title::files::GetFileSystem(), nullptr);
  // The platform shutdown left for the system shell, the network layers stopped first.
  EXPECT_EQ(xam.CallsOf({"Stop", "ReturnToSystemShell"}),
            (std::vector<std::string>{"StopSocketLayer", "StopNetworkStack", "StopOnlineLayer",
                                      "ReturnToSystemShell dashboard 0"}));
  base::AcquireTaskManager();
  ConstructAppBlock();
}

}  // namespace
}  // namespace title::core
