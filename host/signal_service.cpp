#include "host/signal_service.h"

#include <signal.h>

#include <SDL2/SDL.h>

#include <atomic>

#include "rex/base/log.h"

namespace host {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");
std::atomic<int> g_signal{0};
struct sigaction g_previous_int, g_previous_term;

void OnQuitSignal(int sig) { g_signal.store(sig); }

}  // namespace

bool QuitSignalReceived() { return g_signal.load() != 0; }

rex::Result<void> SignalService::Start(rex::kernel::TitleRuntime&) {
  // SDL, started later by the window and the input service, leaves the signals to us.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  g_signal.store(0);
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

bool SignalService::Pump() {
  int sig = g_signal.load();
  if (sig == 0) return true;
  if (!logged_) {
    logged_ = true;
    rex::log::Info(rex::log::kCore, "{}: the title ends", sig == SIGINT ? "SIGINT" : "SIGTERM");
  }
  return false;
}

void SignalService::Stop() {
  if (!installed_) return;
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
  installed_ = false;
}

}  // namespace host
