#include "host/signal_service.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "rex/base/log.h"

namespace host {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");
std::atomic<int> g_signal{0};
// The watchers' eventfd, made at the first start and kept to the process's end, so that a
// handler never writes to a descriptor that was closed; -1 when none could be made.
std::atomic<int> g_wake_fd{-1};
struct sigaction g_previous_int, g_previous_term;
// Waits of the start that answer a quit signal themselves (StartWaitAnswersSignals).
std::atomic<int> g_start_waits{0};

void Wake(int fd) {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void OnQuitSignal(int sig) {
  const int saved_errno = errno;
  g_signal.store(sig);
  if (const int fd = g_wake_fd.load(); fd >= 0) Wake(fd);
  errno = saved_errno;
}

}  // namespace

bool QuitSignalReceived() { return g_signal.load() != 0; }

StartWaitAnswersSignals::StartWaitAnswersSignals() { g_start_waits.fetch_add(1); }
StartWaitAnswersSignals::~StartWaitAnswersSignals() { g_start_waits.fetch_sub(1); }

rex::Result<void> SignalService::Start(rex::kernel::TitleRuntime&) {
  // SDL, started later by the window and the input service, leaves the signals to us.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  g_signal.store(0);
  logged_.store(false);
  // Without the descriptor the main thread's pump still answers the signal, a pump later.
  if (g_wake_fd.load() < 0) g_wake_fd.store(::eventfd(0, EFD_CLOEXEC));
  wake_fd_ = g_wake_fd.load();
  if (wake_fd_ >= 0) {
    stopping_.store(false);
    watcher_ = std::thread([this, fd = wake_fd_] {
      for (;;) {
        uint64_t count = 0;
        if (::read(fd, &count, sizeof count) < 0 && errno != EINTR) return;
        if (stopping_.load()) return;
        Answer();
      }
    });
  }
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
  // A write to a connection the peer has closed (the X server's, once it ends or drops us)
  // fails with EPIPE and is handled as a lost connection, instead of ending the process. Left
  // so to the process's end: the window and the device still write to it after Stop.
  signal(SIGPIPE, SIG_IGN);
  installed_ = true;
  return {};
}

void SignalService::Answer() {
  const int sig = g_signal.load();
  if (sig == 0 || logged_.exchange(true)) return;
  const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
  rex::app::TitleApp* app = rex::app::CurrentTitleApp();
  if (app == nullptr && g_start_waits.load() == 0) EndDuringStart(sig, name);
  rex::log::Info(rex::log::kCore, "{}: the title ends", name);
  if (app != nullptr) app->RequestQuit();
}

void SignalService::EndDuringStart(int sig, const char* name) {
  // The title has not started: nothing would read the request to end, and a step of the start
  // may be held up for long (a stalled storage). The signal ends the program as it would
  // before the service was there: what the start writes is written whole or not at all (a
  // file beside its place, renamed over it once complete), as on any end of the process.
  rex::log::Info(rex::log::kCore, "{}: the program ends during its start", name);
  for (FILE* stream : {stdout, stderr}) {
    if (::ftrylockfile(stream) != 0) continue;
    std::fflush(stream);
    ::funlockfile(stream);
  }
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  ::kill(::getpid(), sig);
  // Held or blocked in every thread: the end all the same, with the code a shell gives it.
  std::_Exit(128 + sig);
}

bool SignalService::Pump() {
  if (g_signal.load() == 0) return true;
  Answer();
  return false;
}

void SignalService::Stop() {
  if (installed_) {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    installed_ = false;
  }
  if (watcher_.joinable()) {
    // No handler writes any more: the next wake is this one, and the watcher ends on it.
    stopping_.store(true);
    Wake(wake_fd_);
    watcher_.join();
  }
  wake_fd_ = -1;
}

}  // namespace host
