// SIGINT and SIGTERM as the runtime's quit request, in every mode: with a window SDL would
// turn them into a quit event that the window reads, but when the program draws offscreen
// nothing reads SDL's events and the signals would be swallowed. While the title runs the
// first of them asks the title to end, as a closed window does; the handlers are reset by
// it, so a second signal ends a program that does not stop.
#pragma once

#include "rex/app/app.h"

namespace host {

// True once SIGINT or SIGTERM arrived while the service runs: what waits on the main thread
// before the title starts (the box of a folder that cannot start) ends on it.
bool QuitSignalReceived();

class SignalService final : public rex::app::TitleService {
 public:
  std::string_view Name() const override { return "signals"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  // False once SIGINT or SIGTERM arrived.
  bool Pump() override;
  void Stop() override;

 private:
  bool installed_ = false;
  bool logged_ = false;
};

}  // namespace host
