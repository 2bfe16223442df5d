// The pad script: its parser, and the pads and calls the backend makes of it read by read.
#include "rex/hid/pad_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rex::hid {
namespace {

using Kind = PadScriptStep::Kind;

TEST(PadScriptParser, ReadsEveryCommand) {
  auto steps = ParsePadScript(
      "# a run\n"
      "wait \"at the title # screen\"  # the boot\n"
      "\n"
      "press Start\n"
      "hold dpad_up 30\n"
      "  idle 2147483647\r\n"
      "random 4294967295 600\n"
      "exit\n"
      "capture /tmp/frame.png\n"
      "user 3");
  ASSERT_TRUE(steps) << steps.error().message;
  auto step = [](Kind kind, int line) {
    PadScriptStep s;
    s.kind = kind;
    s.line = line;
    return s;
  };
  std::vector<PadScriptStep> want = {step(Kind::kWait, 2), step(Kind::kPress, 4), step(Kind::kHold, 5),
                                     step(Kind::kIdle, 6), step(Kind::kRandom, 7), step(Kind::kExit, 8),
                                     step(Kind::kCapture, 9), step(Kind::kUser, 10)};
  want[0].text = "at the title # screen";
  want[1].target = PadTarget::kStart;
  want[2].target = PadTarget::kDpadUp;
  want[2].count = 30;
  want[3].count = 2147483647u;
  want[4].count = 600;
  want[4].seed = 4294967295u;
  want[6].text = "/tmp/frame.png";
  want[7].count = 3;
  EXPECT_EQ(*steps, want);
  EXPECT_TRUE(ParsePadScript("")->empty());
  EXPECT_TRUE(ParsePadScript("\n# nothing\n\n")->empty());
}

TEST(PadScriptParser, RefusesWhatDoesNotParseNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"press a\npress q", "line 2: 'q' is not a button"},
           Case{"press", "line 1: names no button"},
           Case{"wait at the title", "line 1: wait needs a quoted text"},
           Case{"wait \"at the title", "line 1: the quoted text has no end"},
           Case{"wait \"\"", "line 1: wait needs a text"},
           Case{"wait \"a\" b", "line 1: unexpected 'b' after the text"},
           Case{"idle 0", "line 1: '0' is not a count (1 to 2147483647)"},
           Case{"idle 2147483648", "line 1: '2147483648' is not a count (1 to 2147483647)"},
           Case{"hold a -1", "line 1: '-1' is not a count"},
           Case{"hold a", "line 1: '' is not a count"},
           Case{"random 4294967296 5", "line 1: '4294967296' is not a seed"},
           Case{"idle 5 6", "line 1: unexpected '6'"},
           Case{"exit now", "line 1: unexpected 'now'"},
           Case{"capture", "line 1: capture needs a file"},
           Case{"texts", "line 1: texts needs a file"},
           Case{"user 4", "line 1: '4' is not a user (0 to 3)"},
           Case{"user", "line 1: '' is not a user"},
           Case{"user 1 2", "line 1: unexpected '2'"},
           Case{"capture a.png b.png", "line 1: unexpected 'b.png'"},
           Case{"\n\njump 3", "line 3: 'jump' is not a command"},
       }) {
    SCOPED_TRACE(c.text);
    auto steps = ParsePadScript(c.text);
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error().message.rfind(c.message, 0), 0u) << steps.error().message;
  }
}

// Plays a script read by read, as the title's pad reader would.
class PadScriptRun : public ::testing::Test {
 protected:
  void Start(std::string_view script, uint32_t wait_frames = 5) {
    auto steps = ParsePadScript(script);
    ASSERT_TRUE(steps) << steps.error().message;
    backend_ = std::make_unique<PadScriptBackend>(
        std::move(*steps), wait_frames, [this] { ++exits_; }, [this] { ++fails_; });
  }
  // The buttons of the next `n` reads.
  std::vector<uint16_t> Reads(int n) {
    std::vector<uint16_t> out;
    for (int i = 0; i < n; ++i) {
      XInputGamepad pad;
      EXPECT_TRUE(backend_->GetPad(0, &pad));
      out.push_back(pad.buttons);
    }
    return out;
  }
  std::unique_ptr<PadScriptBackend> backend_;
  int exits_ = 0, fails_ = 0;
};

TEST_F(PadScriptRun, PressHoldAndIdleCountPadReadsOfUserZero) {
  Start("press a\nhold b 3\nidle 1\npress start");
  constexpr uint16_t A = kButtonA, B = kButtonB, S = kButtonStart;
  XInputGamepad other;
  EXPECT_FALSE(backend_->GetPad(1, &other));  // only user 0 has a pad; its reads alone count
  EXPECT_EQ(Reads(13), (std::vector<uint16_t>{A, A, 0, 0, B, B, B, 0, S, S, 0, 0, 0}));
  EXPECT_TRUE(backend_->finished());
  EXPECT_EQ(exits_ + fails_, 0);
}

TEST_F(PadScriptRun, SticksAndTriggersComeFromTheBindingTargets) {
  Start("hold lstick_left 1\nhold right_trigger 1");
  XInputGamepad pad;
  backend_->GetPad(0, &pad);
  EXPECT_EQ(pad.thumb_lx, -32767);
  EXPECT_EQ(pad.buttons, 0);
  backend_->GetPad(0, &pad);
  EXPECT_EQ(pad.right_trigger, 255);
  EXPECT_EQ(pad.thumb_lx, 0);
}

TEST_F(PadScriptRun, RandomPadsAreTheSameForTheSameSeedAndNeverStartOrBack) {
  Start("random 7 200\nrandom 7 200\nrandom 8 200");
  std::vector<uint16_t> first = Reads(200), second = Reads(200), third = Reads(200);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, third);
  size_t pressed = 0;
  for (uint16_t b : first) {
    EXPECT_EQ(b & (kButtonStart | kButtonBack), 0);
    pressed += b != 0;
  }
  EXPECT_GT(pressed, 150u);
}

TEST_F(PadScriptRun, AWaitPassesOnALogLineSinceThePreviousWait) {
  // The first text is logged before the script reaches its wait; the second only counts
  // after the first matched, so the early line does not pass it.
  Start("wait \"alpha\"\npress a\nwait \"beta\"\nexit", 50);
  log::Info(log::kHid, "beta first");
  log::Info(log::kHid, "then alpha and beta");  // one line passes one wait
  EXPECT_EQ(Reads(4), (std::vector<uint16_t>{kButtonA, kButtonA, 0, 0}));
  EXPECT_EQ(Reads(3), (std::vector<uint16_t>{0, 0, 0}));  // waiting for "beta"
  EXPECT_EQ(exits_, 0);
  log::Info(log::kHid, "step beta done");
  Reads(1);
  EXPECT_EQ(exits_, 1);
  Reads(5);
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(fails_, 0);
}

TEST_F(PadScriptRun, AWaitThatRunsOutFailsTheRunOnce) {
  log::ScopedCapture capture;
  Start("wait \"never\"\npress a\nexit", 5);
  EXPECT_EQ(Reads(8), std::vector<uint16_t>(8, 0));
  EXPECT_EQ(fails_, 1);
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(capture.sink().Count("hid", log::Level::kError), 1u);
  EXPECT_TRUE(backend_->finished());
}

// A capture takes no pad read: the installed capture gets the file at once, between the reads
// of the steps around it; without one (or when it fails) the script goes on all the same.
TEST_F(PadScriptRun, CaptureCallsTheDisplaysCaptureBetweenReads) {
  std::vector<std::string> files;
  int reads_before = 0, reads = 0;
  SetFrameCapture([&](const std::string& path, std::string* error) {
    files.push_back(path);
    reads_before = reads;
    *error = "full disk";
    return path != "b.png";
  });
  Start("press a\ncapture a.png\ncapture b.png\nidle 1\nexit");
  for (; reads < 4; ++reads) Reads(1);
  EXPECT_TRUE(files.empty());
  Reads(1);  // the idle read: both captures run before it
  ++reads;
  EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(reads_before, 4);
  Reads(1);
  EXPECT_EQ(exits_, 1);

  SetFrameCapture({});
  std::string error;
  EXPECT_FALSE(CaptureFrame("c.png", &error));
  EXPECT_FALSE(error.empty());
  Start("capture c.png\nexit");
  Reads(1);
  EXPECT_EQ(exits_, 2);
}

// `texts` runs the front end's text capture the same way: at once, between the reads, and the
// script goes on without one.
TEST_F(PadScriptRun, TextsCallsTheFrontEndsCaptureBetweenReads) {
  std::vector<std::string> files;
  SetTextCapture([&](const std::string& path, std::string*) {
    files.push_back(path);
    return true;
  });
  Start("texts a.txt\nidle 1\ntexts b.txt\nexit");
  Reads(1);
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt"}));
  Reads(1);
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(exits_, 1);
  SetTextCapture({});
  std::string error;
  EXPECT_FALSE(CaptureTexts("c.txt", &error));
  EXPECT_FALSE(error.empty());
}

// `user N` moves the following steps to another pad: it is connected from the start, the pads
// of the other users stay released, and the steps still count reads of user 0.
TEST_F(PadScriptRun, UserMovesTheStepsToAnotherPad) {
  Start("press a\nuser 2\nhold b 2\nuser 0\npress x\nexit");
  XInputCapabilities caps;
  EXPECT_TRUE(backend_->GetCapabilities(0, &caps));
  EXPECT_FALSE(backend_->GetCapabilities(1, &caps));
  EXPECT_TRUE(backend_->GetCapabilities(2, &caps));
  // One frame: user 0 is read first, then the others.
  auto frame = [&] {
    std::vector<uint16_t> pads;
    for (int u = 0; u < 4; ++u) {
      XInputGamepad pad;
      const bool connected = backend_->GetPad(u, &pad);
      EXPECT_EQ(connected, u == 0 || u == 2) << "user " << u;
      pads.push_back(connected ? pad.buttons : uint16_t{0xFFFF});
    }
    return pads;
  };
  constexpr uint16_t A = kButtonA, B = kButtonB, X = kButtonX, N = 0xFFFF;
  const std::vector<std::vector<uint16_t>> want = {
      {A, N, 0, N}, {A, N, 0, N}, {0, N, 0, N}, {0, N, 0, N},  // press a on user 0
      {0, N, B, N}, {0, N, B, N},                              // hold b 2 on user 2
      {X, N, 0, N}, {X, N, 0, N}, {0, N, 0, N}, {0, N, 0, N},  // press x on user 0
  };
  for (size_t f = 0; f < want.size(); ++f) EXPECT_EQ(frame(), want[f]) << "frame " << f;
  EXPECT_EQ(exits_, 0);
  frame();
  EXPECT_EQ(exits_, 1);
}

}  // namespace
}  // namespace rex::hid
