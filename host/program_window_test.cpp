// The game program on a synthetic title folder, under an X server of the test's own and
// without a display: each way a run can be ended ends it with its exit code and without a
// sanitizer report, and an idle run without a display costs little processor time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/archive/boot_title_folder.h"
#include "testing/net/net_test_util.h"
#include "testing/x11/xvfb.h"
#if ZQR_HAVE_DEMO_TITLE
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"
#endif

namespace host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The exit code of a run that lost its display (host/display_service.cpp).
constexpr int kDisplayLost = 3;

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zqr_program_run_" + std::to_string(getpid()));
    fs::remove_all(root_);
    ASSERT_TRUE(test::archive::WriteBootTitleFolder((root_ / "title").string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<test::x11::Child> Start(const std::string& display) { return Start(display, root_ / "title"); }
  std::unique_ptr<test::x11::Child> Start(const std::string& display, const fs::path& title,
                                         std::vector<std::pair<std::string, std::string>> extra = {},
                                         std::vector<std::string> extra_args = {}) {
    std::vector<std::pair<std::string, std::string>> env = {
        // The Vulkan driver keeps allocations to the end; every other sanitizer report counts.
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
        {"XDG_RUNTIME_DIR", root_.string()},
        // The home and every XDG folder (the player's identity, the session registry) stay in
        // the test's folder, whatever the developer's environment says.
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_STATE_HOME", (root_ / "state").string()},
    };
    if (!display.empty()) env.emplace_back("DISPLAY", display);
    env.insert(env.end(), extra.begin(), extra.end());
    // The game's ports are a free block of the test's own, not the defaults another run may hold.
    const uint16_t ports = test::net::FindFreePortBlock(3);
    EXPECT_NE(ports, 0);
    std::vector<std::string> args = {ZQR_VEXO_PROGRAM, "--title.game_root=" + title.string(), "--log.level=info",
                                     "--net.port_base=" + std::to_string(ports)};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return std::make_unique<test::x11::Child>(args, env, display.empty());
  }

  // The run's output holds no sanitizer report and no word from Xlib's own error handlers.
  static void ExpectCleanOutput(const std::string& out) {
    for (const char* bad : {"AddressSanitizer", "runtime error:", "XIO:", "X Error of failed request"}) {
      EXPECT_EQ(out.find(bad), std::string::npos) << bad << " in:\n" << out;
    }
  }

  static size_t Count(const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }

  fs::path root_;
};

enum class Ending { kCloseRequest, kWindowDestroyed, kClientKilled, kServerEnded };

class WindowedRun : public ProgramRun, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowedRun, EndsWithItsExitCodeAndNoReport) {
  test::x11::XvfbServer server(1024, 768);
  ASSERT_TRUE(server.ready());
  auto run = Start(server.display());
  ASSERT_TRUE(run->WaitForOutput("title launched from", 60s)) << run->Output();
  unsigned long window;
  {
    test::x11::Connection x(server.display());
    window = x.FindWindow("Quorvane", 30s);
    ASSERT_NE(window, 0u) << run->Output();
    std::this_thread::sleep_for(500ms);  // a few frames into the run
    switch (GetParam()) {
      case Ending::kCloseRequest: x.RequestClose(window); break;
      case Ending::kWindowDestroyed: x.DestroyWindow(window); break;
      case Ending::kClientKilled: x.KillClientOf(window); break;
      case Ending::kServerEnded: break;
    }
  }
  if (GetParam() == Ending::kServerEnded) server.Kill();
  int code = run->WaitExit(30s);
  std::string out = run->Output();
  bool lost = GetParam() == Ending::kClientKilled || GetParam() == Ending::kServerEnded;
  EXPECT_EQ(code, lost ? kDisplayLost : 0) << out;
  EXPECT_EQ(Count(out, "connection to the display was lost"), lost ? 1u : 0u) << out;
  EXPECT_EQ(Count(out, "title ended"), 1u) << out;
  ExpectCleanOutput(out);
}

INSTANTIATE_TEST_SUITE_P(Program, WindowedRun,
                         ::testing::Values(Ending::kCloseRequest, Ending::kWindowDestroyed, Ending::kClientKilled,
                                           Ending::kServerEnded),
                         [](const auto& info) {
                           switch (info.param) {
                             case Ending::kCloseRequest: return std::string("CloseRequest");
                             case Ending::kWindowDestroyed: return std::string("WindowDestroyed");
                             case Ending::kClientKilled: return std::string("ClientKilled");
                             case Ending::kServerEnded: return std::string("ServerEnded");
                           }
                           return std::string("unknown");
                         });

// While a message box is open (the save question after START; it shows in a window of a
// process of its own) the program still acts on a signal, on the window's close and on the
// display's loss: it ends with its exit code without the box being answered, and takes the box
// with it. The box waits for an answer for good, so a run it held up would not end at all.
TEST_F(ProgramRun, AnOpenMessageBoxHoldsUpNoEnding) {
#if ZQR_HAVE_DEMO_TITLE
  std::string error;
  ASSERT_TRUE(tools::demo_title::WriteDemoTitleFolder((root_ / "demo").string(), &error)) << error;
  const fs::path script = root_ / "to_the_question.pads";
  std::ofstream(script) << "wait \"at the title screen\"\nidle 60\npress a\nidle 30\npress start\nidle 100000\n";
  enum class How { kSigterm, kSigint, kClose, kServerEnded };
  struct Case {
    const char* name;
    How how;
    int code;
  } cases[] = {
      {"SIGTERM", How::kSigterm, 0},
      {"SIGINT", How::kSigint, 0},
      {"close", How::kClose, 0},
      {"display lost", How::kServerEnded, kDisplayLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::x11::XvfbServer server(1024, 768);
    ASSERT_TRUE(server.ready());
    // A small single-sampled guest keeps the software driver's frames cheap on a busy machine.
    auto run = Start(server.display(), root_ / "demo",
                     {{"ZQR_GUEST_WIDTH", "640"}, {"ZQR_GUEST_HEIGHT", "480"}, {"ZQR_FORCE_1X_MSAA", "1"}},
                     {"--hid.script=" + script.string(), "--xam.auto_dialogs=false"});
    ASSERT_TRUE(run->WaitForOutput("\" shown", 150s)) << run->Output();
    // The box is up: its window, named for the box's title, is on the display.
    const std::string out = run->Output();
    const size_t title_at = out.rfind("message box \"", out.find("\" shown"));
    ASSERT_NE(title_at, std::string::npos) << out;
    const size_t title_start = title_at + std::strlen("message box \"");
    const std::string title = out.substr(title_start, out.find('"', title_start) - title_start);
    {
      test::x11::Connection x(server.display());
      ASSERT_NE(x.FindWindow(title, 60s), 0u) << "no window \"" << title << "\" for the box\n" << out;
    }
    switch (c.how) {
      case How::kSigterm: run->Signal(SIGTERM); break;
      case How::kSigint: run->Signal(SIGINT); break;
      case How::kClose: {
        test::x11::Connection x(server.display());
        const unsigned long window = x.FindWindow("Quorvane", 10s);
        ASSERT_NE(window, 0u);
        x.RequestClose(window);
        break;
      }
      case How::kServerEnded: server.Kill(); break;
    }
    const int code = run->WaitExit(30s);
    const std::string ended = run->Output();
    EXPECT_EQ(code, c.code) << ended;
    EXPECT_EQ(Count(ended, "title ended"), 1u) << ended;
    ExpectCleanOutput(ended);
  }
#else
  GTEST_SKIP() << "this build does not make the demo title folder, the one with the save question";
#endif
}

// A pad script in a real window plays as it does headless: the save question of a fresh player
// folder is answered with its first button (nobody is at a box beside the window), the script
// goes on to the hub, and its `capture` and `texts` write the window's picture and the front
// end's texts.
TEST_F(ProgramRun, APadScriptInAWindowAnswersTheSystemBoxesAndCaptures) {
#if ZQR_HAVE_DEMO_TITLE
  std::string error;
  ASSERT_TRUE(tools::demo_title::WriteDemoTitleFolder((root_ / "demo").string(), &error)) << error;
  const fs::path script = root_ / "to_the_hub.pads", picture = root_ / "hub.png", texts = root_ / "hub.txt";
  std::ofstream(script) << "wait \"at the title screen\"\nidle 60\npress a\nidle 30\npress start\nidle 600\ncapture "
                        << picture.string() << "\ntexts " << texts.string() << "\nexit\n";
  test::x11::XvfbServer server(1024, 768);
  ASSERT_TRUE(server.ready());
  auto run = Start(server.display(), root_ / "demo",
                   {{"ZQR_GUEST_WIDTH", "640"}, {"ZQR_GUEST_HEIGHT", "480"}, {"ZQR_FORCE_1X_MSAA", "1"}},
                   {"--hid.script=" + script.string(), "--hid.script_wait_frames=3600"});
  const int code = run->WaitExit(240s);
  const std::string out = run->Output();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(Count(out, "\" shown"), 0u) << "a box was shown beside the window\n" << out;
  EXPECT_GE(Count(out, "the first button is answered"), 1u) << out;
  EXPECT_EQ(Count(out, "no picture written"), 0u) << out;
  std::ifstream png(picture, std::ios::binary);
  std::string head(8, '\0');
  ASSERT_TRUE(png.read(head.data(), 8)) << "no picture of the window was written\n" << out;
  EXPECT_EQ(head.substr(1, 3), "PNG");
  std::ifstream in(texts);
  const std::string drawn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(drawn.find("ZQR VEXO demo"), std::string::npos) << "the hub's texts were not written: " << drawn;
  ExpectCleanOutput(out);
#else
  GTEST_SKIP() << "this build does not make the demo title folder, the one with the save question";
#endif
}

TEST_F(ProgramRun, WithoutADisplaySigintAndSigtermEndTheTitleAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto run = Start("");
    ASSERT_TRUE(run->WaitForOutput("at the title screen", 60s)) << run->Output();
    run->Signal(sig);
    // Nothing else would end this run: one that ignored the signal would not end at all.
    int code = run->WaitExit(30s);
    EXPECT_EQ(code, 0) << run->Output();
    EXPECT_EQ(Count(run->Output(), sig == SIGINT ? "SIGINT: the title ends" : "SIGTERM: the title ends"), 1u);
    ExpectCleanOutput(run->Output());
  }
}

// The processes (not yet reaped) whose parent, or whose process group, is `id`.
std::vector<pid_t> ProcessesOf(pid_t id, bool by_group) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3 || state == 'Z') continue;
    if ((by_group ? group : parent) == id) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// The box of a folder the program cannot start ends with the run: SIGTERM and SIGINT end the
// program without the box being answered, with exit code 1, and a program killed outright takes
// its box with it; no process of the box (its own, SDL's helper of it) stays on the display.
TEST_F(ProgramRun, TheCannotStartBoxEndsWithTheRun) {
  const fs::path bad = root_ / "bad";
  ASSERT_TRUE(test::archive::WriteBootTitleFolder(bad.string()));
  std::ofstream(bad / "zqr_title.json", std::ios::trunc) << "{";
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    test::x11::XvfbServer server(1024, 768);
    ASSERT_TRUE(server.ready());
    auto run = Start(server.display(), bad);
    ASSERT_TRUE(run->WaitForOutput("\" shown", 60s)) << run->Output();
    // The box is up in its own process.
    std::vector<pid_t> box;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         (box = ProcessesOf(run->pid(), false)).empty() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(box.size(), 1u) << run->Output();
    run->Signal(sig);
    // The box waits for an answer for good: a run it held up would not end at all.
    const int code = run->WaitExit(30s);
    const std::string out = run->Output();
    if (sig == SIGKILL) {
      EXPECT_EQ(code, 128 + SIGKILL);
    } else {
      EXPECT_EQ(code, 1) << out;
      ExpectCleanOutput(out);
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ProcessesOf(box[0], true).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ProcessesOf(box[0], true).empty()) << "the box's processes outlived the program";
    for (pid_t p : ProcessesOf(box[0], true)) ::kill(p, SIGKILL);
  }
}

// A title folder without the image says so in one warning line at start; one without the values
// file ends the start with the one line that says so; a complete one says nothing of the kind.
TEST_F(ProgramRun, AFolderThatLacksTheTitlesFilesNamesThemAtStart) {
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "junk");
  std::ofstream(root_ / "junk" / "notes.txt") << "not a title";
  fs::copy(root_ / "title", root_ / "complete", fs::copy_options::recursive);
  std::ofstream(root_ / "complete" / "DEFAULT.XEX") << "image";  // names match without regard to case
  struct Case {
    const char* folder;
    const char* lacks;  // null: no such line
    bool values;        // the folder holds the title's values file
  } cases[] = {
      {"empty", "lacks default.xex", false},
      {"junk", "lacks default.xex", false},
      {"title", "lacks default.xex", true},
      {"complete", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    auto run = Start("", root_ / c.folder);
    if (!c.values) {
      // The start ends at once, before the title: the folder cannot say what it was made for.
      const int code = run->WaitExit(60s);
      const std::string out = run->Output();
      EXPECT_EQ(code, 1) << out;
      // Its reason is said once, in the line that ends the start.
      EXPECT_EQ(Count(out, "zqr_title.json"), 1u) << out;
      EXPECT_EQ(Count(out, "this title folder has no zqr_title.json"), 1u) << out;
      EXPECT_EQ(Count(out, "title launched from"), 0u) << out;
      EXPECT_EQ(Count(out, std::string(c.lacks) + "\n"), 1u) << out;
      continue;
    }
    ASSERT_TRUE(run->WaitForOutput("title launched from", 60s)) << run->Output();
    run->Signal(SIGTERM);
    const int code = run->WaitExit(30s);
    const std::string out = run->Output();
    // Without the board's files, or after a failed read (the disc error), the run may end by
    // itself before SIGTERM comes, with 1.
    const bool board_failed = out.find("the arcade board cannot start") != std::string::npos ||
                              out.find("disc read error") != std::string::npos;
    EXPECT_EQ(code, board_failed ? 1 : 0) << out;
    EXPECT_EQ(Count(out, "the title folder " + (root_ / c.folder).string() + " lacks"), c.lacks ? 1u : 0u) << out;
    if (c.lacks) {
      EXPECT_EQ(Count(out, std::string(c.lacks) + "\n"), 1u) << out;
    }
  }
}

// Pads from a script: a run that reaches its exit ends with 0, a wait that runs out ends the
// run with 3 and one error line, and a script that does not parse (or cannot be read) is
// refused before the title runs, naming the line.
TEST_F(ProgramRun, APadScriptDrivesTheRunAndItsEnd) {
  struct Case {
    const char* name;
    const char* script;  // null: no such file
    int code;
    const char* says;
    bool launched;
  } cases[] = {
      {"exit", "# to the title screen and out\nwait \"at the title screen\"\nidle 10\nexit\n", 0,
       "pad script: line 4: exit", true},
      {"timeout", "wait \"no such line\"\nexit\n", 3, "pad script: line 1: no log line held \"no such line\" within 30 frames",
       true},
      {"bad", "idle 3\npress q\n", 1, "line 2: 'q' is not a button", false},
      {"missing", nullptr, 1, "missing.pads cannot be read: there is no such file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path script = root_ / (std::string(c.name) + ".pads");
    if (c.script) std::ofstream(script) << c.script;
    std::vector<std::string> args = {"--hid.script=" + script.string()};
    if (c.code == 3) args.push_back("--hid.script_wait_frames=30");
    auto run = Start("", root_ / "title", {}, args);
    int code = run->WaitExit(60s);
    const std::string out = run->Output();
    EXPECT_EQ(code, c.code) << out;
    EXPECT_EQ(Count(out, c.says), 1u) << out;
    EXPECT_EQ(Count(out, "title launched from"), c.launched ? 1u : 0u) << out;
    ExpectCleanOutput(out);
  }
}

// `gpu.device=recording` runs without a graphics driver; its journal reaches the log only when
// asked for, and a device name the program does not know is refused at start.
TEST_F(ProgramRun, TheRecordingDeviceRunsHeadlessAndWritesItsJournalWhenAsked) {
  const fs::path script = root_ / "title_and_out.pads";
  std::ofstream(script) << "wait \"at the title screen\"\nidle 5\nexit\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    bool journal;
    const char* says;
  } cases[] = {
      {{"--gpu.device=recording"}, 0, false, "pad script: line 3: exit"},
      {{"--gpu.device=recording", "--gpu.device_journal=true"}, 0, true, "pad script: line 3: exit"},
      {{"--gpu.device=paper"}, 1, false, "gpu.device is 'paper'; it must be vulkan or recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("--hid.script=" + script.string());
    auto run = Start("", root_ / "title", {}, args);
    int code = run->WaitExit(60s);
    const std::string out = run->Output();
    EXPECT_EQ(code, c.code) << out;
    EXPECT_EQ(Count(out, c.says), 1u) << out;
    EXPECT_EQ(Count(out, "gpu: journal: ") > 0, c.journal) << out;
    ExpectCleanOutput(out);
  }
}

// The sound reaches the real audio device: with SDL's disk driver the program's output is
// captured to a file. On the demo title folder (it has the front end's window scenes, so the
// save notice opens; A dismisses it with the short decide tone) START at the title screen plays
// the start cue, a half-second tone at 0.25, through the mixer; a run without START plays no
// long tone.
TEST_F(ProgramRun, StartAtTheTitleScreenPlaysTheStartCueThroughTheAudioDevice) {
#if ZQR_HAVE_DEMO_TITLE
  std::string error;
  ASSERT_TRUE(tools::demo_title::WriteDemoTitleFolder((root_ / "demo").string(), &error)) << error;
  for (bool press : {false, true}) {
    SCOPED_TRACE(press ? "START pressed" : "no press");
    const fs::path script = root_ / "start.pads";
    // The title waits for a player once the boot task has ended, a few frames after its line.
    std::ofstream(script) << "wait \"at the title screen\"\nidle 60\npress a\nidle 30\n" << (press ? "press start\n" : "")
                          << "idle 90\nexit\n";
    const fs::path capture = root_ / "audio.raw";
    fs::remove(capture);
    auto run = Start("", root_ / "demo", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture.string()}},
                     {"--hid.script=" + script.string()});
    ASSERT_EQ(run->WaitExit(60s), 0) << run->Output();
    ExpectCleanOutput(run->Output());
    std::ifstream in(capture, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));  // 48 kHz stereo, 32-bit float
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    // The tones as runs of frames between silences of 10 ms or more: [first, end).
    std::vector<std::pair<size_t, size_t>> tones;
    const size_t frames = samples.size() / 2;
    for (size_t f = 0, quiet = 480; f < frames; ++f) {
      if (samples[2 * f] == 0.0f) {
        ++quiet;
        continue;
      }
      if (quiet >= 480) tones.emplace_back(f, f);
      tones.back().second = f + 1;
      quiet = 0;
    }
    std::vector<std::pair<size_t, size_t>> long_tones;
    for (const auto& t : tones)
      if (t.second - t.first >= 14400) long_tones.push_back(t);  // 0.3 s and more
    if (!press) {
      EXPECT_TRUE(long_tones.empty()) << "a long tone without START";
      continue;
    }
    ASSERT_EQ(long_tones.size(), 1u) << tones.size() << " tones in the capture\n" << run->Output();
    // The middle 0.2 s of the half-second tone.
    const size_t begin = long_tones[0].first + 7200, end = begin + 9600;
    ASSERT_LE(end, long_tones[0].second);
    double sum = 0;
    int cycles = 0;
    for (size_t f = begin; f < end; ++f) {
      sum += double{samples[2 * f]} * samples[2 * f];
      cycles += samples[2 * (f - 1)] < 0.0f && samples[2 * f] >= 0.0f;
    }
    EXPECT_NEAR(cycles, tools::demo_title::kStartToneHz * 0.2, 2);
    EXPECT_GT(std::sqrt(sum / 9600.0), 0.05);
  }
#else
  GTEST_SKIP() << "this build does not make the demo title folder, the one with the window scenes";
#endif
}

// Without a display nothing waits for a vertical blank: the frames are paced as one would
// pace them, so an idle run does not spin a core.
TEST_F(ProgramRun, AnIdleRunWithoutADisplayShowsNoMoreFramesThanTheDisplaysRate) {
  // Offscreen, nothing but the pacer holds the frames to sixty a second: 180 frames (one pad
  // read each) take three seconds or more. A loop without pacing runs them in a fraction of
  // that on a small single-sampled guest. The test's clock starts before the title-screen line
  // was written (however late the test came to read it) and stops after the exit, so it
  // measures at least the frames' own time: a loaded machine can only make the rate look lower.
  const fs::path script = root_ / "idle.pads";
  std::ofstream(script) << "wait \"at the title screen\"\nidle 180\nexit\n";
  auto run = Start("", root_ / "title",
                   {{"ZQR_GUEST_WIDTH", "640"}, {"ZQR_GUEST_HEIGHT", "480"}, {"ZQR_FORCE_1X_MSAA", "1"}},
                   {"--hid.script=" + script.string()});
  std::chrono::steady_clock::time_point before_shown;
  ASSERT_TRUE(run->WaitForOutput("at the title screen", 300s, &before_shown)) << run->Output();
  EXPECT_EQ(run->WaitExit(300s), 0) << run->Output();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before_shown;
  EXPECT_GE(took.count(), 2.5) << "seconds for 180 idle frames\n" << run->Output();
}

}  // namespace
}  // namespace host
