// SIGINT and SIGTERM as the runtime's quit request, in every mode: with a window SDL would
// turn them into a quit event that the window reads, but when the program draws offscreen
// nothing reads SDL's events and the signals would be swallowed. While the title runs the
// first of them asks the title to end, as a closed window does; the handlers are reset by
// it, so a second signal ends a program that does not stop.
//
// The handler only notes the signal and writes to an eventfd; a thread of the service, asleep
// on that descriptor, asks the run to end at once, so the title's waits (its frame pacing)
// wake on the signal itself rather than at the main thread's next pump. Before the title runs
// (the rest of the start, which nothing would interrupt) that thread ends the program at once,
// unless a wait of the start answers the signal itself.
#pragma once

#include <atomic>
#include <thread>

#include "rex/app/app.h"

namespace host {

// True once SIGINT or SIGTERM arrived while the service runs: what waits on the main thread
// before the title starts (the box of a folder that cannot start) ends on it.
bool QuitSignalReceived();

// While one lives, a wait of the start on the main thread answers a quit signal itself (it
// ends, and the start with it, on QuitSignalReceived): the signal is then not the end of the
// program at once.
class StartWaitAnswersSignals {
 public:
  StartWaitAnswersSignals();
  ~StartWaitAnswersSignals();
  StartWaitAnswersSignals(const StartWaitAnswersSignals&) = delete;
  StartWaitAnswersSignals& operator=(const StartWaitAnswersSignals&) = delete;
};

class SignalService final : public rex::app::TitleService {
 public:
  ~SignalService() override { Stop(); }
  std::string_view Name() const override { return "signals"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  // False once SIGINT or SIGTERM arrived.
  bool Pump() override;
  void Stop() override;

 private:
  // Asks the run to end (once) when a signal arrived; in the start, before the title runs,
  // ends the program at once (EndDuringStart).
  void Answer();
  [[noreturn]] static void EndDuringStart(int sig, const char* name);

  bool installed_ = false;
  std::atomic<bool> logged_{false};
  int wake_fd_ = -1;     // the process's wake descriptor while the watcher runs
  std::thread watcher_;  // asleep on it
  std::atomic<bool> stopping_{false};
};

}  // namespace host
