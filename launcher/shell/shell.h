// The launcher's window: one GTK window "main" holding a WebKit view that shows the
// embedded front end, the page bridge to the command interface, and the dialogs.
#pragma once

#include <memory>
#include <string>

#include "launcher/args.h"
#include "launcher/launcher.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace launcher {

inline constexpr const char* kAppScheme = "zqr";
inline constexpr const char* kAppOrigin = "zqr://app/";
inline constexpr const char* kEntryUri = "zqr://app/index.html";
inline constexpr const char* kDevServerUri = "http://127.0.0.1:1420/";
inline constexpr const char* kWindowTitle = "Quorvane";

struct ShellOptions {
  bool development_build = false;
  bool use_dev_server = false;  // honoured only in development builds
  std::string releases_url;
};

class Shell {
 public:
  // GTK must be initialised. `host` may be null: the shell then uses the system host
  // with its events delivered to the page.
  explicit Shell(ShellOptions options, std::shared_ptr<LauncherHost> host = nullptr);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates and shows the window and starts loading the entry page.
  void Open();
  // Runs the event loop until the window has been closed; returns the exit status (0).
  int RunUntilClosed();

  // Delivers an event to the page's listeners on the main thread; any thread may call.
  void SendEvent(std::string_view name, const std::string& payload);

  GtkWindow* window() const;
  WebKitWebView* view() const;
  Launcher& launcher();
  bool closed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The program: parses the arguments, builds the context on an 8 MiB thread, opens the
// window and runs until it is closed. Does not return.
[[noreturn]] void RunLauncher(int argc, char** argv, bool development_build,
                              const char* releases_url);

}  // namespace launcher
