#include "rex/ui/message_box.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/base/log.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace rex::ui {
namespace {

constexpr log::LogCategory kUi{"ui", "The host's windows and message boxes"};

std::atomic<MessageBoxPresenter*> g_presenter{nullptr};

void LogUnshown(const MessageBoxRequest& r, std::string_view why) {
  std::string buttons;
  for (const auto& b : r.buttons) buttons += (buttons.empty() ? "[" : " [") + b + "]";
  log::Info(kUi, "message box \"{}\" \"{}\" {} not shown ({}); the first button is answered", r.title, r.text,
            buttons, why);
}

// A box shown by a function that waits for it: over when it starts.
class AnsweredBox final : public ShowingBox {
 public:
  explicit AnsweredBox(int32_t answer) : answer_(answer) {}
  std::optional<int32_t> Poll() override { return answer_; }
  void End() override {}

 private:
  int32_t answer_;
};

// A box in a process of its own (its own process group, so SDL's helper process of the box
// goes with it). The answer comes on a pipe: the button index as text.
class ChildProcessBox final : public ShowingBox {
 public:
  ChildProcessBox(pid_t pid, int answer_fd) : pid_(pid), fd_(answer_fd) {}
  ~ChildProcessBox() override { End(); }
  std::optional<int32_t> Poll() override {
    if (pid_ <= 0) return kBoxNotShown;
    Read();
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return std::nullopt;
    pid_ = -1;
    Read();
    Close();
    int32_t answer = kBoxNotShown;
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), answer);
      if (ec != std::errc() || end == text_.data()) answer = kBoxNotShown;
    }
    return answer;
  }
  void End() override {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    Close();
  }

 private:
  void Read() {
    char buf[32];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      if (text_.size() < 64) text_.append(buf, static_cast<size_t>(n));
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  pid_t pid_;
  int fd_;
  std::string text_;
};

}  // namespace

MessageBoxPresenter::MessageBoxPresenter(ShowFunction show) {
  ShowFunction f = show ? std::move(show) : ShowFunction(ShowWithSdl);
  start_ = [f = std::move(f)](const MessageBoxRequest& r) -> std::unique_ptr<ShowingBox> {
    const std::optional<int32_t> answer = f(r);
    return std::make_unique<AnsweredBox>(answer.value_or(kBoxNotShown));
  };
}

MessageBoxPresenter::MessageBoxPresenter(StartFunction start) : start_(std::move(start)) {}

uint64_t MessageBoxPresenter::Post(MessageBoxRequest request) {
  std::lock_guard lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  queue_.emplace_back(ticket, std::move(request));
  return ticket;
}

std::optional<int32_t> MessageBoxPresenter::Take(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(ticket);
  if (it == answers_.end()) return std::nullopt;
  const int32_t answer = it->second;
  answers_.erase(it);
  return answer;
}

void MessageBoxPresenter::Withdraw(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [ticket](const auto& q) { return q.first == ticket; });
  answers_.erase(ticket);
  if (showing_ == ticket) showing_withdrawn_ = true;
}

size_t MessageBoxPresenter::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

size_t MessageBoxPresenter::PumpMainThread() {
  size_t shown = 0;
  for (;;) {
    if (!box_) {
      uint64_t ticket = 0;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return shown;
        ticket = queue_.front().first;
        box_request_ = std::move(queue_.front().second);
        queue_.pop_front();
        showing_ = ticket;
        showing_withdrawn_ = false;
      }
      if (closing_) {
        Finish(-1, box_request_);
        continue;
      }
      if (!box_request_.buttons.empty()) box_ = start_(box_request_);
      if (!box_) {
        Finish(kBoxNotShown, box_request_);
        ++shown;
        continue;
      }
    }
    bool withdrawn;
    {
      std::lock_guard lock(mutex_);
      withdrawn = showing_withdrawn_;
    }
    if (withdrawn) {
      box_->End();
      box_.reset();
      Finish(-1, box_request_);
      ++shown;
      continue;
    }
    const std::optional<int32_t> answer = box_->Poll();
    if (!answer) return shown;  // still showing: the main thread goes on
    box_.reset();
    Finish(*answer, box_request_);
    ++shown;
  }
}

void MessageBoxPresenter::Finish(int32_t answer, const MessageBoxRequest& request) {
  if (answer == kBoxNotShown) {
    LogUnshown(request, request.buttons.empty() ? "no buttons" : "no display");
    answer = 0;
  }
  std::lock_guard lock(mutex_);
  if (!showing_withdrawn_) answers_[showing_] = answer;
  showing_ = 0;
}

void MessageBoxPresenter::CloseAll() {
  closing_ = true;
  if (box_) {
    box_->End();
    box_.reset();
    Finish(-1, box_request_);
  }
  PumpMainThread();
}

std::optional<int32_t> MessageBoxPresenter::ShowWithSdl(const MessageBoxRequest& r) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < r.buttons.size(); ++i) {
    SDL_MessageBoxButtonData b{};
    b.buttonid = static_cast<int>(i);
    b.text = r.buttons[i].c_str();
    if (i == r.focus) b.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.push_back(b);
  }
  SDL_MessageBoxData data{};
  data.flags = r.error_icon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  data.window = nullptr;
  data.title = r.title.c_str();
  data.message = r.text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    log::Warning(kUi, "a message box cannot be shown: {}", SDL_GetError());
    return std::nullopt;
  }
  return pressed < 0 || static_cast<size_t>(pressed) >= r.buttons.size() ? -1 : pressed;
}

std::unique_ptr<ShowingBox> MessageBoxPresenter::StartInChildProcess(const MessageBoxRequest& r) {
  // Everything the child needs is made before the fork: after it, the child only execs.
  std::vector<std::string> args = {"/proc/self/exe", kMessageBoxChildOption, r.error_icon ? "error" : "info",
                                   std::to_string(r.focus), r.title, r.text};
  args.insert(args.end(), r.buttons.begin(), r.buttons.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    log::Warning(kUi, "a message box cannot be shown: no pipe ({})", std::strerror(errno));
    return nullptr;
  }
  sigset_t none;
  sigemptyset(&none);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The box's process: a group of its own, the signals as a new program has them, the
    // answer on standard output. It is told to end when the program goes, however it goes
    // (it then ends its whole group, RunMessageBoxChild; the signal follows the forking thread,
    // the main thread, which lasts as long as the program); a program gone already is not
    // waited for.
    ::setpgid(0, 0);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    log::Warning(kUi, "a message box cannot be shown: no process ({})", std::strerror(errno));
    ::close(fds[0]);
    return nullptr;
  }
  ::setpgid(pid, pid);  // also here, so the group is there before the first End
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  log::Info(kUi, "message box \"{}\" shown", r.title);
  return std::make_unique<ChildProcessBox>(pid, fds[0]);
}

bool IsMessageBoxChild(int argc, char** argv) {
  return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], kMessageBoxChildOption) == 0;
}

// The box's connection is gone (the display went away): the box's process, and the helper
// process SDL shows the box from, leave at once and quietly, without exit handlers.
int LeaveOnLostDisplay(Display*) { ::_exit(1); }

// The program that showed the box has ended (or the box is to end): the box's process group,
// SDL's helper process of the box with it, ends at once.
void EndBoxGroup(int) {
  ::kill(0, SIGKILL);
  ::_exit(1);
}

int RunMessageBoxChild(int argc, char** argv) {
  XSetIOErrorHandler(LeaveOnLostDisplay);
  struct sigaction end = {};
  end.sa_handler = EndBoxGroup;
  sigemptyset(&end.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &end, nullptr);
  if (argc < 7) {
    std::fprintf(stderr, "%s: error|info, focus, title, text and at least one button\n", kMessageBoxChildOption);
    return 1;
  }
  MessageBoxRequest r;
  r.error_icon = std::strcmp(argv[2], "error") == 0;
  r.focus = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  r.title = argv[4];
  r.text = argv[5];
  for (int i = 6; i < argc; ++i) r.buttons.emplace_back(argv[i]);
  const std::optional<int32_t> answer = MessageBoxPresenter::ShowWithSdl(r);
  if (!answer) return 1;
  std::printf("%d\n", *answer);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

MessageBoxPresenter* CurrentMessageBoxPresenter() { return g_presenter.load(); }
void SetCurrentMessageBoxPresenter(MessageBoxPresenter* presenter) { g_presenter.store(presenter); }

MessageBoxService::~MessageBoxService() { Stop(); }

Result<void> MessageBoxService::Start(kernel::TitleRuntime&) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || x[0] == 0) && (wayland == nullptr || wayland[0] == 0)) {
    log::Info(kUi, "no display: message boxes answer their first button");
    return {};
  }
  SetCurrentMessageBoxPresenter(&presenter_);
  installed_ = true;
  return {};
}

bool MessageBoxService::Pump() {
  // Once the run is to end, no box holds it up.
  if (app::TitleApp* app = app::CurrentTitleApp(); app != nullptr && app->QuitRequested()) {
    presenter_.CloseAll();
  } else {
    presenter_.PumpMainThread();
  }
  return true;
}

void MessageBoxService::Stop() {
  presenter_.CloseAll();
  if (!installed_) return;
  if (CurrentMessageBoxPresenter() == &presenter_) SetCurrentMessageBoxPresenter(nullptr);
  installed_ = false;
}

}  // namespace rex::ui
