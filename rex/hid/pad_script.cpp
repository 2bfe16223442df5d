/*
 * Parses a text of pad commands into steps and plays them as a pad backend, one frame for each
 * read of user 0's pad. GetPad calls Advance, which runs the current step and builds its pad
 * through the same mapper as the keyboard. Wait steps are met by a log sink that counts matched
 * texts, possibly on other threads, and the pad thread compares that count with the waits it has
 * passed. Pictures and texts are written by callbacks that must be installed before a step asks
 * for them, or the step only logs a warning.
 */
#include "rex/hid/pad_script.h"

#include <charconv>
#include <limits>

namespace rex::hid {
namespace {

// A press takes 2 + 2 = 4 reads, so two presses of the same button in a row show as separate ones.
constexpr uint32_t kPressHeld = 2;
constexpr uint32_t kPressReleased = 2;
constexpr uint32_t kMaxCount = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
// Users become bits of users_ by a shift and are checked against the same 0 to 3 range in GetPad.
constexpr uint64_t kMaxUser = 3;

// Dropping '\r' lets scripts with CRLF line ends parse like those with LF.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of `rest` (consumed from it).
std::string_view NextWord(std::string_view& rest) {
  rest = TrimSpace(rest);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

// The whole word must be digits: "12x" fails because parsing stops before its end, and "-1"
// because the type is unsigned. Twenty characters hold the largest 64-bit value.
bool ParseNumber(std::string_view word, uint64_t max, uint64_t* out) {
  if (word.empty() || word.size() > 20) return false;
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return ec == std::errc() && p == word.data() + word.size() && *out <= max;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

Error LineError(int line, std::string_view what) {
  return Error{ErrorKind::kInvalidArgument, fmt::format("line {}: {}", line, what)};
}

// Guards both callbacks. It is held while one runs, so a setter returns only when no call of the
// old callback is in progress, and a callback must not call these four functions itself or it
// would deadlock.
std::mutex g_capture_mutex;
FrameCapture g_capture;
FrameCapture g_text_capture;

}  // namespace

void SetFrameCapture(FrameCapture capture) {
  std::lock_guard lock(g_capture_mutex);
  g_capture = std::move(capture);
}

bool CaptureFrame(const std::string& path, std::string* error) {
  std::lock_guard lock(g_capture_mutex);
  if (!g_capture) {
    *error = "no display that reads its pictures back";
    return false;
  }
  return g_capture(path, error);
}

void SetTextCapture(FrameCapture capture) {
  std::lock_guard lock(g_capture_mutex);
  g_text_capture = std::move(capture);
}

bool CaptureTexts(const std::string& path, std::string* error) {
  std::lock_guard lock(g_capture_mutex);
  if (!g_text_capture) {
    *error = "no front end that records its texts";
    return false;
  }
  return g_text_capture(path, error);
}

// Compares without regard to ASCII case against the setting key after its prefix, so "DPAD_UP"
// finds hid.keybind_dpad_up. The command words of a script, in contrast, must be lower case.
bool PadTargetFromName(std::string_view name, PadTarget* out) {
  constexpr std::string_view kPrefix = "hid.keybind_";
  for (const auto& b : BindingSettings()) {
    if (SameName(b.key.substr(kPrefix.size()), name)) {
      *out = b.target;
      return true;
    }
  }
  return false;
}

// Stops at the first error and names its line, counted from 1 with blank and comment lines
// included. An empty text gives no steps and no error.
Result<std::vector<PadScriptStep>> ParsePadScript(std::string_view text) {
  std::vector<PadScriptStep> steps;
  int line_no = 0;
  while (!text.empty() || line_no == 0) {
    ++line_no;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);

    // The quoted text of a wait may hold '#'; a comment starts at the first '#' outside it.
    size_t quote = line.find('"');
    size_t hash = line.find('#');
    // If the quote comes first the line stays whole, and the wait command deals with any comment
    // after its closing quote.
    if (hash != std::string_view::npos && (quote == std::string_view::npos || hash < quote)) {
      line = line.substr(0, hash);
    }
    std::string_view rest = line;
    std::string_view command = NextWord(rest);
    if (command.empty()) {
      if (text.empty()) break;
      continue;
    }
    PadScriptStep step;
    step.line = line_no;
    // Zero is refused, so a hold, idle or random step lasts at least one frame.
    auto count_of = [&](std::string_view word) -> Result<uint32_t> {
      uint64_t n = 0;
      if (!ParseNumber(word, kMaxCount, &n) || n == 0) {
        return unexpected<Error>(LineError(line_no, fmt::format("'{}' is not a count (1 to {})", word, kMaxCount)));
      }
      return static_cast<uint32_t>(n);
    };
    auto target_of = [&](std::string_view word) -> Result<PadTarget> {
      PadTarget t;
      if (word.empty()) return unexpected<Error>(LineError(line_no, "names no button"));
      if (!PadTargetFromName(word, &t)) {
        return unexpected<Error>(LineError(line_no, fmt::format("'{}' is not a button", word)));
      }
      return t;
    };
    if (command == "wait") {
      step.kind = PadScriptStep::Kind::kWait;
      std::string_view arg = TrimSpace(rest);
      if (arg.size() < 2 || arg.front() != '"') return unexpected<Error>(LineError(line_no, "wait needs a quoted text"));
      size_t close = arg.find('"', 1);
      if (close == std::string_view::npos) return unexpected<Error>(LineError(line_no, "the quoted text has no end"));
      step.text = std::string(arg.substr(1, close - 1));
      // An empty text would be found in any log line and the wait would pass at once.
      if (step.text.empty()) return unexpected<Error>(LineError(line_no, "wait needs a text"));
      std::string_view after = TrimSpace(arg.substr(close + 1));
      // In wait "a#1" # note the text is a#1, and the rest is accepted because it starts with '#'.
      if (!after.empty() && after.front() != '#') {
        return unexpected<Error>(LineError(line_no, fmt::format("unexpected '{}' after the text", after)));
      }
      // The text was taken from arg, not consumed from rest, so rest is cleared for the check for
      // extra words below.
      rest = {};
    } else if (command == "press") {
      step.kind = PadScriptStep::Kind::kPress;
      auto t = target_of(NextWord(rest));
      if (!t) return unexpected<Error>(t.error());
      step.target = *t;
    } else if (command == "hold") {
      step.kind = PadScriptStep::Kind::kHold;
      auto t = target_of(NextWord(rest));
      if (!t) return unexpected<Error>(t.error());
      auto n = count_of(NextWord(rest));
      if (!n) return unexpected<Error>(n.error());
      step.target = *t;
      step.count = *n;
    } else if (command == "idle") {
      step.kind = PadScriptStep::Kind::kIdle;
      auto n = count_of(NextWord(rest));
      if (!n) return unexpected<Error>(n.error());
      step.count = *n;
    } else if (command == "random") {
      step.kind = PadScriptStep::Kind::kRandom;
      std::string_view seed_word = NextWord(rest);
      uint64_t seed = 0;
      if (!ParseNumber(seed_word, std::numeric_limits<uint32_t>::max(), &seed)) {
        return unexpected<Error>(LineError(line_no, fmt::format("'{}' is not a seed (0 to 4294967295)", seed_word)));
      }
      auto n = count_of(NextWord(rest));
      if (!n) return unexpected<Error>(n.error());
      step.seed = static_cast<uint32_t>(seed);
      step.count = *n;
    } else if (command == "exit") {
      step.kind = PadScriptStep::Kind::kExit;
    } else if (command == "user") {
      step.kind = PadScriptStep::Kind::kUser;
      std::string_view word = NextWord(rest);
      uint64_t user = 0;
      if (!ParseNumber(word, kMaxUser, &user)) {
        return unexpected<Error>(LineError(line_no, fmt::format("'{}' is not a user (0 to {})", word, kMaxUser)));
      }
      // The count field carries the user number here, where 0 is valid, so count_of is not used.
      step.count = static_cast<uint32_t>(user);
    } else if (command == "capture") {
      step.kind = PadScriptStep::Kind::kCapture;
      step.text = std::string(NextWord(rest));
      if (step.text.empty()) return unexpected<Error>(LineError(line_no, "capture needs a file"));
    } else if (command == "texts") {
      step.kind = PadScriptStep::Kind::kTexts;
      step.text = std::string(NextWord(rest));
      if (step.text.empty()) return unexpected<Error>(LineError(line_no, "texts needs a file"));
    } else {
      return unexpected<Error>(LineError(line_no, fmt::format("'{}' is not a command", command)));
    }
    // Shared by all commands: each has consumed its own words, so "press a b" fails on 'b'.
    if (std::string_view extra = NextWord(rest); !extra.empty()) {
      return unexpected<Error>(LineError(line_no, fmt::format("unexpected '{}'", extra)));
    }
    steps.push_back(std::move(step));
    if (text.empty()) break;
  }
  return steps;
}

// Watches the log for the script's wait texts, in script order: a line that holds the next
// unmatched text matches it (one wait per line). The count of matched waits is read by the pad thread.
class PadScriptBackend::WaitWatcher final : public log::Sink {
 public:
  explicit WaitWatcher(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  void Write(const log::Record& record) override {
    // Records may come from several threads; the lock makes reading the count, searching and
    // storing it one step. matched() needs no lock.
    std::lock_guard lock(mutex_);
    size_t n = matched_.load(std::memory_order_relaxed);
    // Matching runs ahead of the script: if the second wait's text is logged while an earlier
    // press still plays, it counts and that wait passes at once. The same text logged before the
    // first wait's match does not count.
    if (n < texts_.size() && record.message.find(texts_[n]) != std::string::npos) ++n;
    matched_.store(n, std::memory_order_release);
  }
  size_t matched() const { return matched_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::atomic<size_t> matched_{0};
};

// Collects the wait texts in step order, so the count of matches lines up with the waits passed in
// Advance. The sink is registered here, so lines logged before the first pad read count too.
PadScriptBackend::PadScriptBackend(std::vector<PadScriptStep> steps, uint32_t wait_frames,
                                   std::function<void()> on_exit, std::function<void()> on_fail)
    : steps_(std::move(steps)), wait_frames_(wait_frames), on_exit_(std::move(on_exit)), on_fail_(std::move(on_fail)) {
  std::vector<Binding> bindings;
  for (const auto& b : BindingSettings()) {
    // One made-up key per target: the mapper turns held targets into the pad exactly as the
    // keyboard's bindings do.
    bindings.push_back({b.target, {static_cast<int32_t>(b.target) + 1, 0}});
  }
  mapper_.SetBindings(std::move(bindings));
  std::vector<std::string> texts;
  for (const auto& s : steps_) {
    if (s.kind == PadScriptStep::Kind::kWait) texts.push_back(s.text);
    // Each user a script names is connected from the start, not only once its step is reached.
    if (s.kind == PadScriptStep::Kind::kUser) users_ |= 1u << s.count;
  }
  watcher_ = std::make_shared<WaitWatcher>(std::move(texts));
  log::AddSink(watcher_);
}

PadScriptBackend::~PadScriptBackend() { log::RemoveSink(watcher_); }

// Works on a copy of the mapper, so no key stays down for the next frame. The key must be made as
// in the constructor, target value + 1: kA is 9, so its key is 10.
XInputGamepad PadScriptBackend::PadOf(const std::vector<PadTarget>& held) const {
  KeyboardMapper m = mapper_;
  for (PadTarget t : held) m.KeyDown(static_cast<int32_t>(t) + 1);
  return m.Map().pad;
}

bool PadScriptBackend::GetCapabilities(int user, XInputCapabilities* caps) {
  if (user < 0 || user > 3 || (users_ & (1u << user)) == 0) return false;
  XInputCapabilities c{};
  c.type = kDeviceTypeGamepad;
  c.sub_type = kDeviceSubTypeGamepad;
  *caps = c;
  return true;
}

// Only a read of user 0 moves the script on. After "user 1" and "press a", user 0's read plays the
// frame and returns a neutral pad, and user 1's read then shows A.
bool PadScriptBackend::GetPad(int user, XInputGamepad* pad) {
  if (user < 0 || user > 3 || (users_ & (1u << user)) == 0) return false;
  // A read of user 0 plays the frame's step; the other users' reads of the frame follow it.
  if (user == 0) pad_ = Advance();
  *pad = user == user_ ? pad_ : XInputGamepad{};
  return true;
}

// Steps that take no frame move on and continue the loop, so several can run in one read. Steps
// that take a frame count it in done_ and return. A finished step breaks out of the switch to
// next() and its successor plays in the same read, with no gap between them.
XInputGamepad PadScriptBackend::Advance() {
  XInputGamepad out{};
  XInputGamepad* pad = &out;
  auto next = [this] {
    ++step_;
    done_ = 0;
  };
  while (step_ < steps_.size()) {
    const PadScriptStep& s = steps_[step_];
    switch (s.kind) {
      case PadScriptStep::Kind::kUser:
        user_ = static_cast<int>(s.count);
        next();
        continue;
      case PadScriptStep::Kind::kWait:
        // Checked before the limit, so a match that arrives just in time still wins. With
        // wait_frames_ at 3, three reads return a neutral pad and the fourth fails if nothing has
        // matched.
        if (watcher_->matched() > waits_done_) {
          ++waits_done_;
          next();
          continue;
        }
        if (done_ >= wait_frames_) {
          log::Error(log::kHid, "pad script: line {}: no log line held \"{}\" within {} frames", s.line, s.text,
                     wait_frames_);
          // Ending the script before the callback makes the failure happen once; later reads
          // return a neutral pad.
          step_ = steps_.size();
          // When the pad is read through InputSystem::GetState, that system's mutex is held here,
          // so the callbacks must not call back into it.
          if (on_fail_) on_fail_();
          return out;
        }
        ++done_;
        return out;
      case PadScriptStep::Kind::kPress:
        if (done_ >= kPressHeld + kPressReleased) break;
        // done_ 0 and 1 show the button, 2 and 3 the neutral pad, and at 4 the step is over.
        if (done_ < kPressHeld) *pad = PadOf({s.target});
        ++done_;
        return out;
      case PadScriptStep::Kind::kHold:
        // No released frame follows, so "hold a 3" and then "hold a 2" look like one hold of five
        // frames.
        if (done_ >= s.count) break;
        *pad = PadOf({s.target});
        ++done_;
        return out;
      case PadScriptStep::Kind::kIdle:
        if (done_ >= s.count) break;
        ++done_;
        return out;
      case PadScriptStep::Kind::kRandom: {
        if (done_ >= s.count) break;
        // Seeding on the step's first frame makes its input depend only on its own seed, not on
        // earlier random steps.
        if (done_ == 0) random_.seed(s.seed);
        // Start and back stay released: they would leave the screen being played.
        std::vector<PadTarget> held;
        const uint32_t bits = static_cast<uint32_t>(random_());
        for (const auto& b : BindingSettings()) {
          if (b.target == PadTarget::kStart || b.target == PadTarget::kBack) continue;
          // One draw decides the whole frame, with the target's value as the bit number: bits 0
          // and 9 hold the left stick up and A. If opposite stick directions are both drawn, they
          // cancel to 0.
          if (bits & (1u << static_cast<uint32_t>(b.target))) held.push_back(b.target);
        }
        *pad = PadOf(held);
        ++done_;
        return out;
      }
      case PadScriptStep::Kind::kCapture: {
        std::string error;
        // Takes no frame: it runs in the read that also plays the next step, before that step's
        // pad is returned. A failure does not stop the script.
        if (CaptureFrame(s.text, &error)) {
          log::Info(log::kHid, "pad script: line {}: picture written to {}", s.line, s.text);
        } else {
          log::Warning(log::kHid, "pad script: line {}: no picture written to {}: {}", s.line, s.text, error);
        }
        next();
        continue;
      }
      case PadScriptStep::Kind::kTexts: {
        std::string error;
        if (CaptureTexts(s.text, &error)) {
          log::Info(log::kHid, "pad script: line {}: texts written to {}", s.line, s.text);
        } else {
          log::Warning(log::kHid, "pad script: line {}: no texts written to {}: {}", s.line, s.text, error);
        }
        next();
        continue;
      }
      case PadScriptStep::Kind::kExit:
        log::Info(log::kHid, "pad script: line {}: exit", s.line);
        // Steps after an exit are never played, and on_exit_ is called once.
        step_ = steps_.size();
        if (on_exit_) on_exit_();
        return out;
    }
    next();
  }
  // Past the last step the pad stays connected and neutral.
  return out;
}

}  // namespace rex::hid
