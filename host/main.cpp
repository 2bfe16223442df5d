// The game program's entry point. Started with the message-box option, the program is the
// process of one message box of a running game (rex/ui/message_box.h) and nothing else.
#include "host/entry.h"
#include "rex/ui/message_box.h"

int main(int argc, char** argv) {
  if (rex::ui::IsMessageBoxChild(argc, argv)) return rex::ui::RunMessageBoxChild(argc, argv);
  return host::RunEntry(host::RuntimeEntryHooks());
}
