// The local stand-in's message boxes across threads: the title's thread opens a box and pumps
// the platform; the process's main thread shows it through the host's presenter; the answer is
// handed back at a later pump. Under an X server of the test's own, a real SDL box answered
// with the Return key (xdotool).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/xam/local_services.h"
#include "rex/base/log.h"
#include "rex/ui/message_box.h"

namespace platform::xam {
namespace {

using namespace std::chrono_literals;

// The title's side of one box: opens it, then pumps until it completes (bounded).
struct TitleThread {
  SystemServices* services = nullptr;
  XMessageBoxResult result;
  XOverlapped overlapped;
  uint32_t opened = 0;
  std::atomic<int> pumps{0};
  std::atomic<bool> done{false};
  std::thread thread;

  void Run(std::u16string title, uint32_t focus) {
    thread = std::thread([this, title, focus] {
      static const char16_t* const kLabels[] = {u"Keep", u"Discard", u"Back"};
      opened = services->ShowMessageBoxDialog(0, title.c_str(), u"Choose.", 3, kLabels, focus, 0, &result, &overlapped);
      const auto limit = std::chrono::steady_clock::now() + 30s;
      while (opened == kErrorIoPending && overlapped.status == kErrorIoPending &&
             std::chrono::steady_clock::now() < limit) {
        services->Pump();
        ++pumps;
        std::this_thread::sleep_for(1ms);
      }
      done = true;
    });
  }
};

// The main thread's side: shows what is posted until the title thread is done.
void PumpMainThreadUntil(rex::ui::MessageBoxPresenter& presenter, const TitleThread& title) {
  const auto limit = std::chrono::steady_clock::now() + 40s;
  while (!title.done && std::chrono::steady_clock::now() < limit) {
    presenter.PumpMainThread();
    std::this_thread::sleep_for(1ms);
  }
}

TEST(LocalDialogs, TheMainThreadShowsTheBoxAndTheAnswerComesBackAtAPump) {
  std::atomic<int> pumps_when_shown{-1};
  TitleThread title;
  rex::ui::MessageBoxPresenter presenter([&](const rex::ui::MessageBoxRequest& r) -> std::optional<int32_t> {
    EXPECT_EQ(r.title, "Save");
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"Keep", "Discard", "Back"}));
    pumps_when_shown = title.pumps.load();
    return static_cast<int32_t>(r.focus);
  });
  rex::ui::SetCurrentMessageBoxPresenter(&presenter);
  std::unique_ptr<SystemServices> services = MakeLocalServices(nullptr);
  title.services = services.get();
  title.Run(u"Save", 2);
  PumpMainThreadUntil(presenter, title);
  title.thread.join();
  rex::ui::SetCurrentMessageBoxPresenter(nullptr);
  ASSERT_EQ(title.opened, kErrorIoPending);
  EXPECT_EQ(title.overlapped.status, kErrorSuccess);
  EXPECT_EQ(title.result.button, 2u);
  EXPECT_GT(title.pumps.load(), pumps_when_shown.load());  // handed back at a pump after the show
  EXPECT_FALSE(services->SystemUiShowing());
}

TEST(LocalDialogs, WithoutADisplaySdlCannotShowAndTheFirstButtonIsAnswered) {
  rex::log::ScopedCapture capture;
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  ::setenv("DISPLAY", ":65000", 1);  // no server there
  rex::ui::MessageBoxPresenter presenter;  // SDL's box
  rex::ui::SetCurrentMessageBoxPresenter(&presenter);
  std::unique_ptr<SystemServices> services = MakeLocalServices(nullptr);
  TitleThread title;
  title.services = services.get();
  title.Run(u"Nowhere", 1);
  PumpMainThreadUntil(presenter, title);
  title.thread.join();
  rex::ui::SetCurrentMessageBoxPresenter(nullptr);
  old ? ::setenv("DISPLAY", saved.c_str(), 1) : ::unsetenv("DISPLAY");
  EXPECT_EQ(title.overlapped.status, kErrorSuccess);
  EXPECT_EQ(title.result.button, 0u);
  bool logged = false;
  for (const std::string& m : capture.sink().Messages("ui")) {
    logged = logged || m.find("\"Nowhere\" \"Choose.\" [Keep] [Discard] [Back]") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// --- a real box under Xvfb ----------------------------------------------------------------------------

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// An Xvfb of the test's own on a display it picks; ended when destroyed.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit && ::poll(&p, 1, 200) >= 0) {
      char c = 0;
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(LocalDialogs, UnderXvfbTheReturnKeyAnswersTheDefaultButton) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  ::setenv("DISPLAY", server.display().c_str(), 1);

  rex::ui::MessageBoxPresenter presenter;  // SDL's box, shown by this (the main) thread
  rex::ui::SetCurrentMessageBoxPresenter(&presenter);
  std::unique_ptr<SystemServices> services = MakeLocalServices(nullptr);
  TitleThread title;
  title.services = services.get();
  title.Run(u"zqr message box", 1);
  // The player: presses Return on the top-level windows (the box, once it is there) until it
  // has gone. (SDL names its box with a WM_NAME of type UTF-8, which xdotool's name search does
  // not read, so the box is found as the root's child.)
  std::atomic<bool> stop{false};
  std::thread player([&] {
    const std::string command = "DISPLAY=" + server.display() +
                                " xdotool search --maxdepth 1 --class '' key --window %@ Return >/dev/null 2>&1";
    const auto limit = std::chrono::steady_clock::now() + 25s;
    while (!stop && std::chrono::steady_clock::now() < limit) {
      std::system(command.c_str());
      std::this_thread::sleep_for(200ms);
    }
  });
  PumpMainThreadUntil(presenter, title);
  stop = true;
  player.join();
  title.thread.join();
  rex::ui::SetCurrentMessageBoxPresenter(nullptr);
  old ? ::setenv("DISPLAY", saved.c_str(), 1) : ::unsetenv("DISPLAY");
  EXPECT_EQ(title.overlapped.status, kErrorSuccess);
  EXPECT_EQ(title.result.button, 1u);  // the focus button is the Return key's
}

}  // namespace
}  // namespace platform::xam
