// A library the whole-program save tests preload into the game program (never linked into it):
// it catches one step of the save file's write as the program makes it and, there, sends the
// program SIGTERM and holds the step up, makes it fail, or both; it can also make the storage
// report less free space than it has.
//
//   ZQR_FAULT_STEP      write    the save file's data written (pwrite on "data.bin.~zqr...")
//                       flush    the save file synced (fsync of "data.bin.~zqr...")
//                       rename   the save file put in place (rename onto ".../data.bin")
//                       metadata the package's metadata put in place (rename onto ".../.package")
//                       identity the player identity opened (open of ".../profile/identity"), as
//                                a stalled storage holds a read in the program's start
//   ZQR_FAULT_SIGNAL    1: SIGTERM to the program at the step (the default), 0: none
//   ZQR_FAULT_DELAY_MS  how long the step is held up after the signal (default 300)
//   ZQR_FAULT_RELEASE   a file whose making ends the hold-up early (looked for every 20 ms)
//   ZQR_FAULT_ERRNO     the step then fails with this errno (28: no space) instead of running
//   ZQR_FAULT_MARK      a file the step's wall time (seconds, as text) is written to
//   ZQR_FAULT_FREE      the free bytes every statvfs reports
//
// Only the first call of the step is caught.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_caught{false};

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != 0 ? v : nullptr;
}

bool IsStep(const char* step) {
  const char* want = Env("ZQR_FAULT_STEP");
  return want != nullptr && std::strcmp(want, step) == 0;
}

std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// At the step: the mark, the signal, the hold-up; true when the call is then to fail.
bool AtStep() {
  if (g_caught.exchange(true)) return false;
  if (const char* mark = Env("ZQR_FAULT_MARK")) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (FILE* f = std::fopen(mark, "w")) {
      std::fprintf(f, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
      std::fclose(f);
    }
  }
  const char* signal = Env("ZQR_FAULT_SIGNAL");
  if (signal == nullptr || std::strcmp(signal, "0") != 0) ::kill(::getpid(), SIGTERM);
  const char* delay = Env("ZQR_FAULT_DELAY_MS");
  const long ms = delay != nullptr ? std::atol(delay) : 300;
  const char* release = Env("ZQR_FAULT_RELEASE");
  for (long held = 0; held < ms; held += 20) {
    if (release != nullptr && ::access(release, F_OK) == 0) break;
    const long step = ms - held < 20 ? ms - held : 20;
    timespec hold{0, step * 1000000L};
    while (::nanosleep(&hold, &hold) != 0 && errno == EINTR) {
    }
  }
  return Env("ZQR_FAULT_ERRNO") != nullptr;
}

int FaultErrno() { return std::atoi(Env("ZQR_FAULT_ERRNO")); }

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool IsSaveTemporary(const std::string& path) { return path.find("/data.bin.~zqr") != std::string::npos; }

ssize_t Pwrite(const char* name, int fd, const void* buf, size_t n, off_t at) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static Fn next = Next<Fn>(name);
  if (IsStep("write") && !g_caught.load() && IsSaveTemporary(PathOfFd(fd)) && AtStep()) {
    errno = FaultErrno();
    return -1;
  }
  return next(fd, buf, n, at);
}

int StatvfsFree(int result, struct statvfs* out) {
  const char* free_bytes = Env("ZQR_FAULT_FREE");
  if (result == 0 && free_bytes != nullptr && out->f_frsize != 0) {
    out->f_bavail = static_cast<fsblkcnt_t>(std::strtoull(free_bytes, nullptr, 10) / out->f_frsize);
    out->f_bfree = out->f_bavail;
  }
  return result;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) { return Pwrite("pwrite", fd, buf, n, at); }
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return Pwrite("pwrite64", fd, buf, n, at); }

int fsync(int fd) {
  using Fn = int (*)(int);
  static Fn next = Next<Fn>("fsync");
  if (IsStep("flush") && !g_caught.load() && IsSaveTemporary(PathOfFd(fd)) && AtStep()) {
    errno = FaultErrno();
    return -1;
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static Fn next = Next<Fn>("rename");
  const std::string target = to != nullptr ? to : "";
  const bool step = (IsStep("rename") && EndsWith(target, "/data.bin")) || (IsStep("metadata") && EndsWith(target, "/.package"));
  if (step && !g_caught.load() && AtStep()) {
    errno = FaultErrno();
    return -1;
  }
  return next(from, to);
}

static int OpenOf(const char* name, const char* path, int flags, va_list rest) {
  using Fn = int (*)(const char*, int, ...);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  static Fn next_open = Next<Fn>("open");
  static Fn next_open64 = Next<Fn>("open64");
  if (IsStep("identity") && !g_caught.load() && path != nullptr && EndsWith(path, "/profile/identity") && AtStep()) {
    errno = FaultErrno();
    return -1;
  }
  return (std::strcmp(name, "open64") == 0 ? next_open64 : next_open)(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenOf("open", path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenOf("open64", path, flags, rest);
  va_end(rest);
  return fd;
}

int statvfs(const char* path, struct statvfs* out) {
  using Fn = int (*)(const char*, struct statvfs*);
  static Fn next = Next<Fn>("statvfs");
  return StatvfsFree(next(path, out), out);
}

int statvfs64(const char* path, struct statvfs64* out) {
  using Fn = int (*)(const char*, struct statvfs64*);
  static Fn next = Next<Fn>("statvfs64");
  return StatvfsFree(next(path, out), reinterpret_cast<struct statvfs*>(out));
}

}  // extern "C"
