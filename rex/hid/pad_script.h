// Scripted pads for whole-program runs (`--hid.script=FILE`): user 0's pad follows a script
// of one command per line, counted in pad reads of user 0 (the title's pad reader makes one
// per frame).
//
//   # a comment (a line's text from '#' on is ignored, outside a quoted text)
//   wait "text"     until a log line holds the text (lines since the previous wait count,
//                   and a line passes one wait)
//   press B         B held for 2 reads, then released for 2
//   hold B N        B held for N reads
//   idle N          released for N reads
//   random SEED N   seeded random buttons for N reads (start and back stay released)
//   exit            the runtime's quit request
//   capture FILE    the picture the display showed last, written to FILE as PNG by the
//                   display's capture (SetFrameCapture); at once, no pad read
//   texts FILE      the texts the front end drew in the frame shown last, written to FILE by
//                   the front end's capture (SetTextCapture); at once, no pad read
//   user N          the commands after it play on user N's pad (0 to 3; 0 at the start),
//                   the other pads released; a user the script names has a pad connected
//
// B is a binding target's name, as in the `hid.keybind_*` settings (`a`, `start`,
// `dpad_up`, `lstick_left`, ...; any case). N is 1 to 2^31-1. After the last command the pad
// stays released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/expected.h"
#include "rex/base/log.h"
#include "rex/hid/input_system.h"

namespace rex::hid {

struct PadScriptStep {
  enum class Kind { kWait, kPress, kHold, kIdle, kRandom, kExit, kCapture, kUser, kTexts };
  Kind kind = Kind::kIdle;
  int line = 0;                            // 1-based, for messages
  std::string text;                        // wait; the file of a capture or texts
  PadTarget target = PadTarget::kA;        // press, hold
  uint32_t count = 0;                      // hold, idle, random; the user of `user`
  uint32_t seed = 0;                       // random
  bool operator==(const PadScriptStep&) const = default;
};

// The steps of a script; an error names the first line that does not parse ("line 3: ...").
Result<std::vector<PadScriptStep>> ParsePadScript(std::string_view text);

// The target of a name ("a", "Start", "dpad_up"); false for no such target.
bool PadTargetFromName(std::string_view name, PadTarget* out);

// Writes the picture the display showed last to a PNG file; false with a reason when there is
// none (no display device that reads its frames back) or the file cannot be written. Called
// on the thread that reads the pads, which is the one that draws.
using FrameCapture = std::function<bool(const std::string& path, std::string* error)>;
// The display's capture for the scripts' `capture` (an empty function: none).
void SetFrameCapture(FrameCapture capture);
// Runs the installed capture; false (with a reason) without one.
bool CaptureFrame(const std::string& path, std::string* error);
// Writes the texts the front end drew in its last frame (their boxes and strings) to a file;
// installed by the front end while its draw queue exists, called like FrameCapture on the
// thread that reads the pads and draws.
void SetTextCapture(FrameCapture capture);
// Runs the installed text capture; false (with a reason) without one.
bool CaptureTexts(const std::string& path, std::string* error);

// The pad backend that plays a script on user 0 (the other users have no device). A wait
// that sees no matching line within `wait_frames` reads logs an error and calls `on_fail`;
// `exit` calls `on_exit`. Both are called at most once, from the reading thread.
class PadScriptBackend final : public PadBackend {
 public:
  PadScriptBackend(std::vector<PadScriptStep> steps, uint32_t wait_frames, std::function<void()> on_exit,
                   std::function<void()> on_fail);
  ~PadScriptBackend() override;
  PadScriptBackend(const PadScriptBackend&) = delete;
  PadScriptBackend& operator=(const PadScriptBackend&) = delete;

  bool GetPad(int user, XInputGamepad* pad) override;
  bool GetCapabilities(int user, XInputCapabilities* caps) override;
  bool SetRumble(int, uint16_t, uint16_t) override { return true; }

  // Whether every step has been played (or the run failed).
  bool finished() const { return step_ >= steps_.size(); }

 private:
  class WaitWatcher;
  XInputGamepad PadOf(const std::vector<PadTarget>& held) const;
  // Plays the steps for one read of user 0: the pad of the user the steps play on.
  XInputGamepad Advance();

  std::vector<PadScriptStep> steps_;
  uint32_t users_ = 1;     // bit per user with a pad: user 0 and every user the script names
  int user_ = 0;           // the user the steps play on
  XInputGamepad pad_{};    // that user's pad, set at each read of user 0
  uint32_t wait_frames_;
  std::function<void()> on_exit_, on_fail_;
  size_t step_ = 0;        // the step being played
  uint32_t done_ = 0;      // reads of that step so far
  size_t waits_done_ = 0;  // wait steps passed
  std::mt19937 random_;
  KeyboardMapper mapper_;
  std::shared_ptr<WaitWatcher> watcher_;
};

}  // namespace rex::hid
