/*
 * Builds the application with its services and drives it from start to exit code. RunEntry sees
 * just the hooks, so the same sequence can run over another application or host system;
 * RuntimeEntryHooks supplies the real ones. The application is made first, then the host settings
 * are applied, and the options are rewritten just before Init.
 */
#include "host/entry.h"

#include <exception>

#include "host/launch_options.h"
#include "host/zqr_vexo_app.h"
#include "host/display_service.h"
#include "host/file_service.h"
#include "host/net_service.h"
#include "host/signal_service.h"
#include "platform/audio/mixer_service.h"
#include "rex/audio/audio_service.h"
#include "rex/hid/input_service.h"
#include "rex/ui/message_box.h"

namespace host {
namespace {

class RuntimeApp final : public EntryApp {
 public:
  RuntimeApp() {
    // Input and audio are held in locals first because the display and the mixer keep raw pointers
    // to them. Moving the owners into the application later leaves the objects where they are, so
    // those pointers stay valid. The display also uses input in its Stop, so it is added after it.
    auto input = std::make_unique<rex::hid::InputService>(/*pump_events=*/true);
    auto display = std::make_unique<DisplayService>(input.get());
    app_->AddService(std::make_unique<SignalService>());
    app_->AddService(std::make_unique<FileService>());
    // The console's services and the match session's network, made before the title starts.
    app_->AddService(std::make_unique<NetService>());
    // The mixer comes after the audio device: it stops first and lets go of the device.
    auto audio = std::make_unique<rex::audio::AudioService>();
    auto mixer = std::make_unique<platform::audio::MixerService>(audio.get());
    app_->AddService(std::move(input));
    app_->AddService(std::move(display));
    // The title's message boxes, shown by the main thread.
    app_->AddService(std::make_unique<rex::ui::MessageBoxService>());
    app_->AddService(std::move(audio));
    app_->AddService(std::move(mixer));
  }
  rex::Result<void> Init(const rex::CLIArgList& args) override { return app_->Init(args); }
  rex::Result<void> LaunchTitle() override { return app_->LaunchTitle(); }
  void Run() override { app_->Run(); }
  int Shutdown() override { return app_->Shutdown(); }

 private:
  // The initializer runs before the constructor's body, which already adds services to it.
  std::unique_ptr<ZqrVexoApp> app_ = std::make_unique<ZqrVexoApp>();
};

// The hooks carry a plain pointer to this object, so it has static lifetime and outlasts them.
LinuxHostOs g_linux_os;

}  // namespace

EntryHooks RuntimeEntryHooks() {
  EntryHooks hooks;
  hooks.get_command_line = [] { return rex::app::detail::GetWindowsCommandLine(); };
  hooks.make_app = [] { return std::unique_ptr<EntryApp>(new RuntimeApp()); };
  hooks.report_entry_failure = [](const char* message) { return rex::app::detail::ReportEntryFailure(message); };
  hooks.os = &g_linux_os;
  return hooks;
}

int RunEntry(const EntryHooks& hooks) {
  try {
    rex::CLIArgList args = hooks.get_command_line();
    std::unique_ptr<EntryApp> app = hooks.make_app();
    HostOs& os = *hooks.os;
    // Set before the options are rewritten and Init runs, so code called from there finds the
    // current host system. The hooks' os must not be null, as it is dereferenced above.
    SetCurrentHostOs(&os);
    // Zero means the timer request was granted; the flag makes sure the period is ended just when
    // it was begun.
    bool timer = os.TimeBeginPeriod(1) == 0;
    os.SetPriorityClass(kHighPriorityClass);
    int code;
    {
      rex::CLIArgList rewritten = RewriteCommandLine(args);
      if (app->Init(rewritten)) {
        if (app->LaunchTitle()) app->Run();
      }
      // Shutdown runs even when Init or LaunchTitle failed, and its result is the exit code either
      // way.
      code = app->Shutdown();
    }
    if (timer) os.TimeEndPeriod(1);
    app.reset();
    return code;
  } catch (const std::exception& e) {
    // What the report function returns becomes the exit code.
    return hooks.report_entry_failure(e.what());
  } catch (...) {
    return hooks.report_entry_failure("unknown exception");
  }
}

}  // namespace host
