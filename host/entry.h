// The game program's entry sequence: command line, application object, timer and priority,
// rewritten options, then the runtime's life cycle, under an exception guard.
#pragma once

#include <functional>
#include <memory>

#include "host/host_os.h"
#include "rex/base/cli.h"
#include "rex/base/expected.h"

namespace host {

// The life cycle the entry drives; the real one forwards to the runtime's application.
class EntryApp {
 public:
  virtual ~EntryApp() = default;
  virtual rex::Result<void> Init(const rex::CLIArgList& args) = 0;
  virtual rex::Result<void> LaunchTitle() = 0;
  virtual void Run() = 0;
  virtual int Shutdown() = 0;
};

struct EntryHooks {
  std::function<rex::CLIArgList()> get_command_line;
  std::function<std::unique_ptr<EntryApp>()> make_app;
  std::function<int(const char*)> report_entry_failure;
  HostOs* os = nullptr;
};

// Hooks over the real runtime and the Linux host.
EntryHooks RuntimeEntryHooks();

int RunEntry(const EntryHooks& hooks);

}  // namespace host
