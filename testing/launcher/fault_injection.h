// Faults at the operating system's own calls, for the launcher's tests: root bypasses
// permissions and a test cannot fill a disk, so the test programs define the C library's file
// calls that the launcher's operations end in (fault_injection.cpp). Each forwards to the real
// call unless a fault armed here matches it, in which case it fails with the fault's errno value
// (or first runs the fault's action). Symbols defined in the program come before the C
// library's for every library it loads, libstdc++'s std::filesystem included, and before a
// sanitizer runtime's interceptors, which the forwarding reaches in turn.
//
// The same program also replaces the plain operator new, so that a test can make the next
// allocation of one thread throw std::bad_alloc: how a background job of the launcher ends
// abnormally.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace test::launcher {

// The calls a fault can be armed at, with the path each is matched by. Paths are compared with
// the folders above their last name resolved, so a test may name them through links.
enum class OsCall {
  kOpenFolder,  // open/openat with O_DIRECTORY, opendir (the folder)
  kOpenFile,    // open/openat of anything else (the file)
  kWrite,       // write/pwrite (the file the descriptor is open on)
  kCopyData,    // copy_file_range/sendfile (the file copied from)
  kRename,      // rename/renameat/renameat2 (the old name)
  kMakeFolder,  // mkdir/mkdirat (the new folder)
  kRemove,      // unlink/unlinkat/rmdir/remove (the name removed)
};

struct OsFault {
  OsCall call;
  std::filesystem::path path{};  // empty: every path
  bool below = false;          // also every path below `path`
  bool prefix = false;         // also every path that begins with `path` ("a/name." for "a/name.tmp1")
  int nth = 0;                 // 0: every matching call; n: only the n-th matching call
  int error = 0;               // the errno value the call fails with; 0: it goes on
  std::function<void()> then{};  // run when the fault fires, before the call goes on or fails
};

// Arms faults for the lifetime of the object; several scopes may be alive at once. The calls
// an action makes are never faulted.
class FaultScope {
 public:
  explicit FaultScope(std::vector<OsFault> faults);
  explicit FaultScope(OsFault fault) : FaultScope(std::vector<OsFault>{std::move(fault)}) {}
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

  // How many times the scope's faults have fired.
  int fired() const;

  struct Armed;  // one armed fault (fault_injection.cpp)

 private:
  std::vector<std::shared_ptr<Armed>> armed_;
};

// Makes the next allocation through operator new that `thread` makes throw std::bad_alloc,
// once, from Arm() on (which a fault's action may call). One at a time; the object's end
// disarms it when it has not happened.
class AllocationFault {
 public:
  explicit AllocationFault(std::thread::id thread);
  ~AllocationFault();
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;

  void Arm();
  // Armed and taken.
  bool happened() const;

 private:
  std::thread::id thread_;
  std::atomic<bool> armed_{false};
};

}  // namespace test::launcher
