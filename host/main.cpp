// The game program's entry point.
#include "host/entry.h"

int main() { return host::RunEntry(host::RuntimeEntryHooks()); }
