// Feeds arbitrary texts to the pad-script parser; what parses must hold only valid steps, and
// is then played as the game program plays it: the script backend reads user 0's pad once a
// frame (and users 1-3 after it) until the script ends or a bound of frames is reached.
//
// The log lines the waits look for come from the harness: every second frame it takes the next
// wait in script order and, when that wait is on an odd line, writes a line holding its text; a
// wait on an even line gets none, so it runs out of its frames and fails the run. In a script
// of an even number of steps, a capture or texts step finds a capture that answers without
// writing anything (a file name of odd length succeeds, one of even length fails); in one of an
// odd number, none, as in a run without a display.
//
// Each text is also the pad-script file of a run: written to a scratch folder (in memory where
// the machine has it, /dev/shm; removed when the run ends) and named by `hid.script`, then the
// input service starts over it as the program's start does. The start must succeed exactly when
// the text parses, and give the pads of a script when it does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/hid/input_service.h"
#include "rex/hid/pad_script.h"

namespace {

using Kind = rex::hid::PadScriptStep::Kind;

constexpr uint32_t kWaitFrames = 3;
// Frames played per input: counts up to 2^31 would play for hours.
constexpr int kMaxFrames = 2048;

constexpr rex::log::LogCategory kFuzzLog{"fuzz", "pad script harness"};

bool FakeCapture(const std::string& path, std::string* error) {
  if (path.size() % 2 == 1) return true;
  *error = "no picture in the harness";
  return false;
}

namespace fs = std::filesystem;

// The folder of the script file: made at the first input, removed with it when the run ends.
struct ScriptFolder {
  ScriptFolder() {
    const fs::path base =
        fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zqr_pad_script_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    file = (fs::path(root) / "pads.txt").string();
  }
  ~ScriptFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
  std::string file;
};

// The text as the script file of a start: the service starts exactly when the text parses.
void StartFromFile(const uint8_t* data, size_t size, bool parses) {
  static ScriptFolder folder;
  std::ofstream(folder.file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  rex::SettingsRegistry settings;
  if (!settings.SetText(rex::SettingLayer::kCommandLine, "hid.script", folder.file)) std::abort();
  rex::kernel::TitleRuntime runtime;
  runtime.settings = &settings;
  rex::hid::InputService service(false);
  const auto started = service.Start(runtime);
  if (started.has_value() != parses) __builtin_trap();
  if (started && service.system() == nullptr) __builtin_trap();
  service.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = rex::hid::ParsePadScript(std::string_view(reinterpret_cast<const char*>(data), size));
  StartFromFile(data, size, r.has_value() && size <= (size_t{1} << 20));  // the file's own bound
  if (!r) return 0;
  for (const auto& s : *r) {
    if (s.line < 1) __builtin_trap();
    if ((s.kind == Kind::kHold || s.kind == Kind::kIdle || s.kind == Kind::kRandom) &&
        (s.count == 0 || s.count > 0x7FFFFFFFu))
      __builtin_trap();
    if (s.kind == Kind::kWait && (s.text.empty() || s.text.find('"') != std::string::npos)) __builtin_trap();
    if (s.kind == Kind::kUser && s.count > 3) __builtin_trap();
  }

  const bool captures = r->size() % 2 == 0;
  rex::hid::SetFrameCapture(captures ? rex::hid::FrameCapture(FakeCapture) : rex::hid::FrameCapture());
  rex::hid::SetTextCapture(captures ? rex::hid::FrameCapture(FakeCapture) : rex::hid::FrameCapture());
  const std::vector<rex::hid::PadScriptStep> steps = *r;
  int exits = 0, fails = 0;
  rex::hid::PadScriptBackend backend(std::move(*r), kWaitFrames, [&] { ++exits; }, [&] { ++fails; });
  // The waits in script order.
  std::vector<const rex::hid::PadScriptStep*> waits;
  for (const auto& s : steps) {
    if (s.kind == Kind::kWait) waits.push_back(&s);
  }
  size_t next_wait = 0;
  for (int frame = 0; frame < kMaxFrames && !backend.finished(); ++frame) {
    if (next_wait < waits.size() && frame % 2 == 1) {
      const rex::hid::PadScriptStep& w = *waits[next_wait];
      if (w.line % 2 == 1) rex::log::detail::WriteText(kFuzzLog, rex::log::Level::kInfo, "seen: " + w.text + ".");
      ++next_wait;
    }
    for (int user = 0; user < 4; ++user) {
      rex::hid::XInputGamepad pad{};
      rex::hid::XInputCapabilities caps{};
      const bool connected = backend.GetPad(user, &pad);
      if (connected != backend.GetCapabilities(user, &caps)) __builtin_trap();
      if (user == 0 && !connected) __builtin_trap();  // user 0 always has the script's pad
      // No stick is pushed past its end, no trigger is half pressed.
      if (pad.thumb_lx < -32767 || pad.thumb_ly < -32767) __builtin_trap();
      if ((pad.left_trigger != 0 && pad.left_trigger != 255) || (pad.right_trigger != 0 && pad.right_trigger != 255))
        __builtin_trap();
    }
  }
  if (exits > 1 || fails > 1 || exits + fails > 1) __builtin_trap();
  return 0;
}
