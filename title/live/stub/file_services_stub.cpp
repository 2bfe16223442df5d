/*
 * Counts the starts of the disc error thread without running one: each start logs an error and
 * returns the new count, which others read and reset.
 */
#include "title/live/live.h"

#include "rex/base/log.h"

namespace title::live {

namespace {

int g_disc_error_starts = 0;

}  // namespace

uintptr_t StartDirtyDiscErrorThread() {
  ++g_disc_error_starts;
  rex::log::Error(rex::log::kFs, "the disc is unreadable; the title cannot go on reading files");
  return static_cast<uintptr_t>(g_disc_error_starts);
}

int DiscErrorThreadStarts() { return g_disc_error_starts; }
void ResetDiscErrorThreadStarts() { g_disc_error_starts = 0; }

}  // namespace title::live
