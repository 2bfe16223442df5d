// The C library's file calls and operator new, defined in the test program (fault_injection.h).
// With no fault armed each call goes straight to the next definition (dlsym(RTLD_NEXT): the C
// library's, or a sanitizer's interceptor in front of it). The checks below allocate nothing on
// the heap, so that a pending allocation failure happens in the code under test, never here.
#undef _FORTIFY_SOURCE  // its inline wrappers of open() would collide with the definitions here
#include "testing/launcher/fault_injection.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace test::launcher {
namespace {

namespace fs = std::filesystem;

// Sizes g_armed_kinds, which is indexed by the numeric value of an OsCall, so it must stay above
// the largest of them.
constexpr size_t kCallKinds = 7;
// Limits the actions that one call runs. Faults beyond the limit still count as fired and can
// still set the error, but their actions are dropped.
constexpr size_t kMaxActions = 4;

// A path on the stack, so that building it needs no heap. n is the length without the closing
// zero; the double size leaves room for a folder joined with a relative path.
struct PathText {
  char s[PATH_MAX * 2];
  size_t n = 0;
};

// Keeps the text terminated. The extra 1 is the closing zero; when the text does not fit, the
// result is false and `out` is unchanged.
bool Append(PathText& out, const char* text, size_t length) {
  if (out.n + length + 1 > sizeof out.s) return false;
  memcpy(out.s + out.n, text, length);
  out.n += length;
  out.s[out.n] = 0;
  return true;
}

// The file a descriptor is open on, as the kernel names it (links resolved).
bool DescriptorPath(int fd, PathText& out) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no closing zero, so one byte is held back for it.
  const ssize_t n = readlink(link, out.s, sizeof out.s - 1);
  if (n <= 0) return false;
  out.n = static_cast<size_t>(n);
  out.s[out.n] = 0;
  return true;
}

// The absolute path a call names (relative to `dirfd`), its folders resolved when they exist.
bool CallPath(int dirfd, const char* path, PathText& out) {
  if (path == nullptr) return false;
  PathText full;
  if (path[0] != '/') {
    // A relative path is put behind its base folder: the working folder for AT_FDCWD, else the
    // folder that the descriptor is open on.
    if (dirfd == AT_FDCWD) {
      if (getcwd(full.s, sizeof full.s) == nullptr) return false;
      full.n = strlen(full.s);
    } else if (!DescriptorPath(dirfd, full)) {
      return false;
    }
    if (!Append(full, "/", 1)) return false;
  }
  if (!Append(full, path, strlen(path))) return false;
  while (full.n > 1 && full.s[full.n - 1] == '/') full.s[--full.n] = 0;
  // Only the folder part is resolved. The last name stays as given, because rename and unlink act
  // on a link itself, not on its target. If /a/link points to /b, then /a/link/f becomes /b/f,
  // while /a/link stays /a/link.
  const char* slash = strrchr(full.s, '/');
  char folder[PATH_MAX];
  char real[PATH_MAX];
  // For a name directly under the root, such as /f, the folder is the slash itself (length 1) and
  // not an empty string.
  const size_t folder_length = slash == full.s ? 1 : static_cast<size_t>(slash - full.s);
  if (slash == nullptr || folder_length >= sizeof folder) {
    out = full;
    return true;
  }
  memcpy(folder, full.s, folder_length);
  folder[folder_length] = 0;
  // A folder that cannot be resolved, for example because it does not exist, leaves the joined
  // path as it is.
  if (realpath(folder, real) == nullptr) {
    out = full;
    return true;
  }
  out.n = 0;
  const size_t real_length = strlen(real);
  // A resolved root already ends in a slash, so /f does not become //f.
  return Append(out, real, real_length) && (real_length == 1 || Append(out, "/", 1)) &&
         Append(out, slash + 1, strlen(slash + 1));
}

// The armed path in the form CallPath gives.
std::string ArmedPath(const fs::path& path) {
  // Matches takes an empty path as a match for every call of the fault's kind.
  if (path.empty()) return {};
  // Normalising keeps a trailing slash, which the loop below removes; with it, filename() would be
  // empty and the last name lost.
  std::string text = fs::absolute(path).lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path whole(text);
  std::error_code ec;
  // Unlike realpath, this accepts a folder that does not exist yet and resolves the part that
  // does. It happens once, when the fault is armed.
  const fs::path folder = fs::weakly_canonical(whole.parent_path(), ec);
  return ec ? text : (folder / whole.filename()).native();
}

}  // namespace

// One armed fault, shared by its scope and g_faults. The two counters change under g_mutex.
struct FaultScope::Armed {
  OsCall call;
  std::string path;
  bool below;
  bool prefix;
  int nth;
  int error;
  // Shared so that Check can take a reference under the lock without copying the function, which
  // might allocate, and so that it stays alive while it runs.
  std::shared_ptr<std::function<void()>> then;
  int matched = 0;
  int fired = 0;
};

namespace {

// Constant initialisation makes this state ready before dynamic initialisers run, since they may
// already open files or allocate through the definitions below.
constinit std::mutex g_mutex;
constinit std::vector<std::shared_ptr<FaultScope::Armed>> g_faults;
// The number of armed faults of each kind. At zero, Check returns without resolving a path or
// taking the lock.
constinit std::array<std::atomic<int>, kCallKinds> g_armed_kinds{};
// Set while this thread is inside a check or an action: the calls made there go straight on.
constinit thread_local bool t_inside = false;

// For a fault on /d/a, the call path /d/a always matches, /d/a/b needs `below` or `prefix`, and
// /d/ab needs `prefix`.
bool Matches(const FaultScope::Armed& fault, const PathText* call) {
  if (fault.path.empty()) return true;
  // A call whose path could not be found out arrives as null and matches faults without a path
  // only.
  if (call == nullptr || call->n < fault.path.size()) return false;
  if (memcmp(call->s, fault.path.data(), fault.path.size()) != 0) return false;
  return call->n == fault.path.size() || fault.prefix || (fault.below && call->s[fault.path.size()] == '/');
}

// 0 to go on, or the errno value the call fails with. `resolve` fills in the call's path.
template <class Resolve>
int Check(OsCall call, Resolve&& resolve) {
  // The flag test stops an action's own file calls from setting off faults again, which could
  // recurse without end.
  if (g_armed_kinds[static_cast<size_t>(call)].load(std::memory_order_acquire) == 0 || t_inside) return 0;
  t_inside = true;
  PathText path;
  const bool have_path = resolve(path);
  int error = 0;
  std::array<std::shared_ptr<std::function<void()>>, kMaxActions> actions;
  size_t action_count = 0;
  {
    // The lock covers the search alone. It is released before the actions run, so an action may
    // itself create or end a FaultScope, which takes the same mutex.
    std::lock_guard lock(g_mutex);
    for (const auto& fault : g_faults) {
      if (fault->call != call || !Matches(*fault, have_path ? &path : nullptr)) continue;
      ++fault->matched;
      // nth 0 fires on each match. With nth 3, matches 1 and 2 pass, the third fires, and later
      // ones pass again because `matched` has moved on.
      if (fault->nth != 0 && fault->matched != fault->nth) continue;
      ++fault->fired;
      // The first nonzero error in arming order wins. A fault whose error is 0 just runs its
      // action and lets the call go on.
      if (error == 0) error = fault->error;
      if (fault->then && action_count < kMaxActions) actions[action_count++] = fault->then;
    }
  }
  // Actions run before the real call, so they can change the file system under it, and they also
  // run when the call is about to fail.
  for (size_t i = 0; i < action_count; ++i) (*actions[i])();
  t_inside = false;
  return error;
}

int CheckPath(OsCall call, int dirfd, const char* path) {
  return Check(call, [&](PathText& out) { return CallPath(dirfd, path, out); });
}

int CheckDescriptor(OsCall call, int fd) {
  return Check(call, [&](PathText& out) { return DescriptorPath(fd, out); });
}

// O_TMPFILE carries the O_DIRECTORY bit but makes a file.
OsCall OpenKind(int flags) {
  const bool folder = (flags & O_DIRECTORY) != 0 && (flags & O_TMPFILE) != O_TMPFILE;
  return folder ? OsCall::kOpenFolder : OsCall::kOpenFile;
}

// The next definition of a C library function after the program's own.
template <class F>
F Next(const char* name) {
  // RTLD_NEXT skips the program's own definition; a plain lookup would find that one again and
  // recurse.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Reports a failure as the C library does: the reason in errno, and the call's own failure value
// returned.
template <class T>
T Fail(int error, T value) {
  errno = error;
  return value;
}

// Callers pass a mode only when a file may be made, and reading an absent argument is undefined.
// O_TMPFILE has several bits, so it is compared as a whole: O_DIRECTORY alone would pass a test
// for nonzero.
mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// ---- allocation failures ----

constinit std::atomic<bool> g_allocation_armed{false};
// Read only while g_allocation_armed is set (after the program's start).
std::atomic<std::thread::id> g_allocation_thread;

// Hands out the pending failure once. The exchange clears the flag, so the next allocation of the
// thread succeeds unless Arm is called again.
bool TakeAllocationFailure() {
  if (!g_allocation_armed.load(std::memory_order_acquire)) return false;
  if (g_allocation_thread.load() != std::this_thread::get_id()) return false;
  bool armed = true;
  return g_allocation_armed.compare_exchange_strong(armed, false);
}

}  // namespace

FaultScope::FaultScope(std::vector<OsFault> faults) {
  for (OsFault& f : faults) {
    // The path is resolved and the action wrapped before the lock is taken.
    auto armed = std::make_shared<Armed>(Armed{f.call, ArmedPath(f.path), f.below, f.prefix, f.nth, f.error,
                                               f.then ? std::make_shared<std::function<void()>>(std::move(f.then))
                                                      : nullptr});
    armed_.push_back(armed);
    std::lock_guard lock(g_mutex);
    // The fault enters the list before its counter rises, so a thread that sees the counter also
    // finds the fault.
    g_faults.push_back(std::move(armed));
    g_armed_kinds[static_cast<size_t>(f.call)].fetch_add(1, std::memory_order_release);
  }
}

FaultScope::~FaultScope() {
  std::lock_guard lock(g_mutex);
  for (const auto& armed : armed_) {
    // Compares pointers, not contents, so an equal fault armed by another scope stays in place.
    std::erase(g_faults, armed);
    g_armed_kinds[static_cast<size_t>(armed->call)].fetch_sub(1, std::memory_order_release);
  }
}

// Counts the times this scope's faults took effect; matches that nth let pass are not included.
int FaultScope::fired() const {
  std::lock_guard lock(g_mutex);
  int sum = 0;
  for (const auto& armed : armed_) sum += armed->fired;
  return sum;
}

AllocationFault::AllocationFault(std::thread::id thread) : thread_(thread) {}

AllocationFault::~AllocationFault() {
  // Clears a pending failure that was not used, but leaves the flag alone when the thread now
  // armed is a different one.
  if (g_allocation_thread.load() == thread_) g_allocation_armed.store(false);
}

void AllocationFault::Arm() {
  armed_.store(true);
  // The thread is stored before the flag is released, so an allocation that sees the flag also
  // sees the thread it is meant for.
  g_allocation_thread.store(thread_);
  g_allocation_armed.store(true, std::memory_order_release);
}

// Nothing records the failure itself: it is inferred from the pending flag being gone after Arm.
// Before Arm the answer is false.
bool AllocationFault::happened() const {
  return armed_.load() && (!g_allocation_armed.load() || g_allocation_thread.load() != thread_);
}

}  // namespace test::launcher

using test::launcher::CheckDescriptor;
using test::launcher::CheckPath;
using test::launcher::Fail;
using test::launcher::ModeArgument;
using test::launcher::Next;
using test::launcher::OpenKind;
using test::launcher::OsCall;

// ---- the C library's calls ----

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  // The check comes before the real call, so an injected failure creates or truncates nothing.
  if (int e = CheckPath(OpenKind(flags), AT_FDCWD, path)) return Fail(e, -1);
  // The mode can be passed on in all cases, since open ignores it when no file is made.
  return next(path, flags, mode);
}

// Code built for 64-bit file offsets can call this name instead of open, so both run the same
// check.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  if (int e = CheckPath(OpenKind(flags), AT_FDCWD, path)) return Fail(e, -1);
  return next(path, flags, mode);
}

// The folder descriptor goes into the check too, so a relative path is matched by its full name.
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  if (int e = CheckPath(OpenKind(flags), dirfd, path)) return Fail(e, -1);
  return next(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  if (int e = CheckPath(OpenKind(flags), dirfd, path)) return Fail(e, -1);
  return next(dirfd, path, flags, mode);
}

// Shares its kind with an open that asks for O_DIRECTORY, so one fault covers both ways to open a
// folder.
DIR* opendir(const char* path) {
  static const auto next = Next<DIR* (*)(const char*)>("opendir");
  if (int e = CheckPath(OsCall::kOpenFolder, AT_FDCWD, path)) return Fail<DIR*>(e, nullptr);
  return next(path);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  // A write names no path, so the fault is matched against the file the descriptor is open on. A
  // pipe has no absolute path there and matches faults without a path only.
  if (int e = CheckDescriptor(OsCall::kWrite, fd)) return Fail<ssize_t>(e, -1);
  return next(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (int e = CheckDescriptor(OsCall::kWrite, fd)) return Fail<ssize_t>(e, -1);
  return next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (int e = CheckDescriptor(OsCall::kWrite, fd)) return Fail<ssize_t>(e, -1);
  return next(fd, data, size, offset);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length,
                        unsigned int flags) {
  static const auto next = Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
  // Matched by the file that is read from: arm the source's path, not the destination's.
  if (int e = CheckDescriptor(OsCall::kCopyData, in)) return Fail<ssize_t>(e, -1);
  return next(in, in_offset, out, out_offset, length, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) noexcept {
  static const auto next = Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
  // The descriptors come in the opposite order to copy_file_range, but the source is again the one
  // checked.
  if (int e = CheckDescriptor(OsCall::kCopyData, in)) return Fail<ssize_t>(e, -1);
  return next(out, in, offset, count);
}

int rename(const char* from, const char* to) noexcept {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  // Only the old name is compared; a fault armed on the new name does not fire.
  if (int e = CheckPath(OsCall::kRename, AT_FDCWD, from)) return Fail(e, -1);
  return next(from, to);
}

int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) noexcept {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (int e = CheckPath(OsCall::kRename, from_dirfd, from)) return Fail(e, -1);
  return next(from_dirfd, from, to_dirfd, to);
}

int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to, unsigned int flags) noexcept {
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  // The flags play no part in matching, so an exchange or a rename that must not replace is
  // treated like a plain one.
  if (int e = CheckPath(OsCall::kRename, from_dirfd, from)) return Fail(e, -1);
  return next(from_dirfd, from, to_dirfd, to, flags);
}

int mkdir(const char* path, mode_t mode) noexcept {
  static const auto next = Next<int (*)(const char*, mode_t)>("mkdir");
  if (int e = CheckPath(OsCall::kMakeFolder, AT_FDCWD, path)) return Fail(e, -1);
  return next(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
  static const auto next = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (int e = CheckPath(OsCall::kMakeFolder, dirfd, path)) return Fail(e, -1);
  return next(dirfd, path, mode);
}

int unlink(const char* path) noexcept {
  static const auto next = Next<int (*)(const char*)>("unlink");
  // unlink, unlinkat, rmdir and remove share one kind, so an nth fault counts their matches
  // together.
  if (int e = CheckPath(OsCall::kRemove, AT_FDCWD, path)) return Fail(e, -1);
  return next(path);
}

int unlinkat(int dirfd, const char* path, int flags) noexcept {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  // With AT_REMOVEDIR this call removes a folder, which falls under the same kind as rmdir.
  if (int e = CheckPath(OsCall::kRemove, dirfd, path)) return Fail(e, -1);
  return next(dirfd, path, flags);
}

int rmdir(const char* path) noexcept {
  static const auto next = Next<int (*)(const char*)>("rmdir");
  if (int e = CheckPath(OsCall::kRemove, AT_FDCWD, path)) return Fail(e, -1);
  return next(path);
}

int remove(const char* path) noexcept {
  static const auto next = Next<int (*)(const char*)>("remove");
  if (int e = CheckPath(OsCall::kRemove, AT_FDCWD, path)) return Fail(e, -1);
  return next(path);
}

}  // extern "C"

// ---- operator new ----

// The replaced plain operator new hands every allocation on to the nothrow one, which a
// sanitizer's runtime defines itself (so its bookkeeping of new and delete stays whole) and
// libstdc++ defines by calling the plain one again: that inner call takes the memory from malloc,
// as libstdc++'s own plain operator new does.
void* operator new(std::size_t size) {
  // Taken before any memory is requested, so an injected failure leaves nothing to free.
  if (test::launcher::TakeAllocationFailure()) throw std::bad_alloc();
  constinit thread_local bool forwarding = false;
  // Set when the nothrow form has called back into this one on the same thread; going to malloc
  // here ends the recursion.
  if (forwarding) {
    // operator new must not return null for size 0, which malloc(0) may do, so one byte is
    // requested.
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
  }
  forwarding = true;
  // The nothrow form reports failure as null instead of throwing, so the flag is reset on both
  // outcomes before bad_alloc is thrown below.
  void* p = ::operator new(size, std::nothrow);
  forwarding = false;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
