/*
 * Maps device paths onto host folders and carries out file calls there. An open resolves the path
 * without regard to case and puts an object in objects_ under a new handle. Calls without an
 * Overlapped run on the caller's thread at the handle's position; those with one are recorded in
 * reads_, queued, and run one at a time by a single worker, and GetAsyncFileResult reports the
 * outcome. mutex_ guards these tables and is released during transfers. Closing settles the
 * handle's jobs first, then moves a replacing write's temporary file over the old one.
 */
#include "rex/files/posix_file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "rex/files/host_write.h"

namespace rex::files {
namespace {

// Codes not listed, EIO among them, become kErrorReadFault, for writes as well as reads.
uint32_t ErrnoToCode(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBADF: return kErrorInvalidHandle;
    case EINVAL: return kErrorInvalidParameter;
    case EEXIST: return kErrorFileExists;
    case EACCES:
    case EPERM:
    // OpenRegularFile catches EISDIR before coming here, to give the more exact kErrorIsFolder.
    case EISDIR: return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    default: return kErrorReadFault;
  }
}

constexpr std::string_view kTemporaryMarker = ".~zqr";
// Must agree with the 24-bit mask and the "06x" format in TemporaryFileName, or
// IsTemporaryFileName would no longer recognise the names made there.
constexpr size_t kTemporaryDigits = 6;
// Tries at names for a replacing write before the open gives up.
constexpr int kTemporaryNameTries = 16;

// Syncing a file does not make its directory entry durable, so after a rename the folder is synced
// too. This is best effort: a failure is not reported, since the new file is already in place.
void SyncFolderOf(const std::string& path) {
  // The slash is kept, so "/x" gives "/" and not an empty string. Without a slash, npos + 1 wraps
  // to 0 and the folder comes out empty, which means the current one.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

uint64_t FileTime(const struct timespec& t) {
  // 100 ns units since 1601-01-01, as the console reports file times.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  // A second is 10,000,000 units, and what is left below 100 ns is cut off: 1 s and 250 ns after
  // the Unix epoch adds 10,000,002 to the delta.
  return kEpochDelta + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100u;
}

// stat follows links, so a link counts as its target and a dangling one as missing. On failure
// errno is left for the caller.
bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

void InfoFromStat(const struct stat& st, FileInformation* out) {
  out->attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
  out->creation_time = FileTime(st.st_ctim);
  out->last_access_time = FileTime(st.st_atim);
  out->last_write_time = FileTime(st.st_mtim);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A 5 GiB file, 0x140000000 bytes, gives a high half of 1 and a low half of 0x40000000.
  out->size_high = static_cast<uint32_t>(size >> 32);
  out->size_low = static_cast<uint32_t>(size);
}

// The code for what stands in a file's place when it is not a regular file.
uint32_t NotAFileCode(mode_t mode) {
  if (S_ISDIR(mode)) return kErrorIsFolder;
  if (S_ISFIFO(mode)) return kErrorIsFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return kErrorIsDevice;
  if (S_ISSOCK(mode)) return kErrorIsSocket;
  return kErrorAccessDenied;
}

// Opens the regular file at `host` (found) with `mode`; -1 with the last error set when it
// cannot be opened or is something else (named by its code). The open does not block: without
// O_NONBLOCK a FIFO with no writer would keep it waiting, so the kind is checked before the
// open and again on the open file (the name may have been replaced in between).
int OpenRegularFile(const std::string& host, int mode) {
  struct stat st {};
  if (!Exists(host, &st)) {
    FileApi::SetLastErrorCode(ErrnoToCode(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    FileApi::SetLastErrorCode(NotAFileCode(st.st_mode));
    return -1;
  }
  // O_NOCTTY keeps a terminal that took the name's place from becoming the controlling one, and
  // O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::open(host.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    FileApi::SetLastErrorCode(errno == EISDIR ? kErrorIsFolder : ErrnoToCode(errno));
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat itself failed, st still describes the regular file seen before the open, so errno
    // gives the code. It is read before the close, which could overwrite it.
    FileApi::SetLastErrorCode(S_ISREG(st.st_mode) ? ErrnoToCode(errno) : NotAFileCode(st.st_mode));
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Only the open had to be non-blocking; the flag has been taken off again for the reads and
  // writes to come.
  return fd;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case (the first in name order).
std::optional<std::string> FindCaseless(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be listed, or a path that is not a folder, counts as having no match.
  if (!d) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  // readdir promises no order, so sorting makes the choice repeatable: with both "DATA" and "Data"
  // present, "DATA" wins because capitals sort first.
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

}  // namespace

// Only the low 24 bits of the nonce are used: "save.bin" with 0x12ABCDEF becomes
// "save.bin.~zqrabcdef".
std::string TemporaryFileName(std::string_view name, uint32_t nonce) {
  return fmt::format("{}{}{:06x}", name, kTemporaryMarker, nonce & 0xFFFFFFu);
}

bool IsTemporaryFileName(std::string_view name) {
  const size_t at = name.rfind(kTemporaryMarker);
  // The last marker decides, and exactly six characters must follow it, so "save.bin.~zqr12ab" is
  // not a temporary name.
  if (at == std::string_view::npos || name.size() - at - kTemporaryMarker.size() != kTemporaryDigits) return false;
  return std::all_of(name.begin() + static_cast<ptrdiff_t>(at + kTemporaryMarker.size()), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The thread starts inside the initializer and may use the mutex, the queue and the flags at once,
// so those members must be declared before worker_ in the class.
PosixFileApi::PosixFileApi() : worker_([this] { WorkerLoop(); }) {}

// Returns false if the running job outlasts the limit. The thread is then still joinable and stop_
// stays set, so a later call or the destructor can finish the join.
bool PosixFileApi::StopWorker(std::chrono::milliseconds limit) {
  if (!worker_.joinable()) return true;
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
    work_cv_.notify_all();
    if (!done_cv_.wait_for(lock, limit, [&] { return active_ == nullptr; })) return false;
  }
  // Joined after the lock is released, because the worker needs mutex_ to leave its loop.
  worker_.join();
  return true;
}

PosixFileApi::~PosixFileApi() {
  if (worker_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    // Waits without a limit for a running job. It must come before the descriptors are closed
    // below, since that job is still using one of them.
    worker_.join();
  }
  for (auto& [h, o] : objects_) {
    if (o.kind != Kind::kFile || o.fd < 0) continue;
    ::close(o.fd);
    // A replacing write never closed is dropped: the old file stays.
    if (!o.temp_path.empty()) ::unlink(o.temp_path.c_str());
  }
}

void PosixFileApi::MapDevice(std::string_view device, std::string folder) {
  std::string key;
  // SplitDevicePath returns the device in lower case, so the key has to be lower case to be found.
  for (char c : device) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::lock_guard lock(mutex_);
  if (folder.empty()) {
    devices_.erase(key);
  } else {
    devices_[key] = std::move(folder);
  }
}

void PosixFileApi::ConfigureFromSettings(const SettingsRegistry& settings) {
  std::string root = settings.GameRoot();
  // An empty setting is skipped because MapDevice would take an empty folder as a request to
  // remove the mapping.
  if (!root.empty()) MapDevice("game", root);
}

std::string PosixFileApi::ResolveHostPath(std::string_view path) const {
  return ResolveComponents(path, false);
}

std::string PosixFileApi::ResolveHostPathForCreate(std::string_view path) const {
  return ResolveComponents(path, true);
}

// Walks down from the device's folder one component at a time, replacing each with the name on
// disk. An empty result means failure. With last_may_be_missing, "game:\data\new.bin" can give
// "Data/new.bin" under the folder: the parent as spelled on disk, the new name as typed.
std::string PosixFileApi::ResolveComponents(std::string_view path, bool last_may_be_missing) const {
  std::string device;
  std::vector<std::string> parts;
  if (!SplitDevicePath(path, &device, &parts)) return {};
  // A bare device has no last component that could be created.
  if (last_may_be_missing && parts.empty()) return {};
  std::string current;
  {
    // The folder is copied under the lock, so the slow walk over the file system runs without it.
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it != devices_.end()) current = it->second;
  }
  if (current.empty() && device == "game") {
    // Not mapped yet: the running title's `title.game_root`.
    if (app::TitleApp* title = app::CurrentTitleApp()) current = title->settings().GameRoot();
  }
  if (current.empty()) return {};
  struct stat st {};
  if (!Exists(current, &st)) return {};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string exact = current + "/" + part;
    // An exact match wins over the listing, which saves reading the folder and picks the right
    // entry when two names differ only in case.
    if (Exists(exact, &st)) {
      current = std::move(exact);
      continue;
    }
    auto found = FindCaseless(current, part);
    if (!found) {
      // A file to be made: its folder exists, the name is taken as given.
      if (last_may_be_missing && i + 1 == parts.size()) return exact;
      return {};
    }
    current += "/" + *found;
  }
  return current;
}

Handle PosixFileApi::AddObject(Object object) {
  std::lock_guard lock(mutex_);
  // Numbers count upwards, so a handle just closed is not handed out again straight away and a
  // stale one is not found.
  Handle h = next_handle_++;
  // Steps over the value that callers take for a failed open.
  if (next_handle_ == kInvalidHandle) next_handle_ = 0x100;
  objects_[h] = object;
  return h;
}

// The share mode and the flags are accepted but have no effect.
Handle PosixFileApi::OpenFileHandle(std::string_view path, uint32_t access, uint32_t,
                                    uint32_t creation_disposition, uint32_t) {
  const bool write = (access & kGenericWrite) != 0;
  // Refuses access bits other than read and write, no access at all, dispositions other than the
  // three known here, and creating without write access.
  if ((access & ~(kGenericRead | kGenericWrite)) != 0 || access == 0 ||
      (creation_disposition != kOpenExisting && creation_disposition != kCreateNew &&
       creation_disposition != kCreateAlways) ||
      (creation_disposition != kOpenExisting && !write)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidHandle;
  }
  if (write) return OpenForWriting(std::string(path), access, creation_disposition);
  std::string host = ResolveHostPath(path);
  if (host.empty()) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  const int fd = OpenRegularFile(host, O_RDONLY);
  // OpenRegularFile has already set the last error.
  if (fd < 0) return kInvalidHandle;
  return AddObject(Object{.kind = Kind::kFile, .fd = fd});
}

// The disposition decides where the bytes go. kOpenExisting writes into the file in place without
// truncating it, kCreateNew makes the file under its final name, and kCreateAlways writes to a
// temporary file that CloseObjectHandle later renames.
Handle PosixFileApi::OpenForWriting(const std::string& device_path, uint32_t access, uint32_t disposition) {
  const int mode = (access & kGenericRead) != 0 ? O_RDWR : O_WRONLY;
  if (disposition == kOpenExisting) {
    std::string host = ResolveHostPath(device_path);
    if (host.empty()) {
      SetLastErrorCode(kErrorFileNotFound);
      return kInvalidHandle;
    }
    const int fd = OpenRegularFile(host, mode);
    if (fd < 0) return kInvalidHandle;
    return AddObject(Object{.kind = Kind::kFile, .fd = fd});
  }
  const std::string host = ResolveHostPathForCreate(device_path);
  if (host.empty()) {
    // An empty result here points at the path to the file rather than the file, whose absence
    // would have been accepted.
    SetLastErrorCode(kErrorPathNotFound);
    return kInvalidHandle;
  }
  struct stat st {};
  const bool exists = Exists(host, &st);
  if (exists && !S_ISREG(st.st_mode)) {
    SetLastErrorCode(kErrorAccessDenied);
    return kInvalidHandle;
  }
  if (disposition == kCreateNew) {
    // O_EXCL checks and creates in one step, so a name that appeared since the check above gives
    // kErrorFileExists instead of being overwritten.
    const int fd = ::open(host.c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetLastErrorCode(ErrnoToCode(errno));
      return kInvalidHandle;
    }
    return AddObject(Object{.kind = Kind::kFile, .fd = fd});
  }
  // kCreateAlways: a temporary file beside the old one, renamed over it at a sound close.
  static std::atomic<uint32_t> counter{0};
  const size_t slash = host.find_last_of('/');
  const std::string folder = host.substr(0, slash + 1);
  const std::string name = host.substr(slash + 1);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    // Process id, counter and clock make a clash between processes or calls unlikely; O_EXCL below
    // is what actually rules it out.
    const uint32_t nonce = static_cast<uint32_t>(::getpid()) * 2654435761u +
                           counter.fetch_add(1, std::memory_order_relaxed) * 40503u +
                           static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    std::string temp = folder + TemporaryFileName(name, nonce);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Object o{.kind = Kind::kFile, .fd = fd};
      o.temp_path = std::move(temp);
      // A non-empty temp_path marks the object as a replacing write for CloseObjectHandle and the
      // destructor.
      o.final_path = host;
      return AddObject(std::move(o));
    }
    // Only a name already taken is worth another try; other errors would come back with the next
    // name too.
    if (errno != EEXIST) {
      SetLastErrorCode(ErrnoToCode(errno));
      return kInvalidHandle;
    }
  }
  log::Warning(log::kFs, "no free temporary name beside {} after {} tries", host, kTemporaryNameTries);
  SetLastErrorCode(kErrorFileExists);
  return kInvalidHandle;
}

// Repeats short writes until all is written, and returns the bytes written with a code. If 4 of 6
// bytes go out and the next call fails with ENOSPC, the result is {4, kErrorDiskFull}.
std::pair<uint32_t, uint32_t> PosixFileApi::WriteAll(int fd, const void* buffer, uint32_t length, uint64_t offset) {
  uint32_t total = 0;
  while (total < length) {
    const ssize_t n = HostWrite(fd, static_cast<const uint8_t*>(buffer) + total, length - total,
                                static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {total, ErrnoToCode(errno)};
    }
    // Without this, a write that makes no progress would loop for ever.
    if (n == 0) return {total, kErrorDiskFull};
    total += static_cast<uint32_t>(n);
  }
  return {total, kErrorSuccess};
}

bool PosixFileApi::WriteFileData(Handle file, const void* buffer, uint32_t length, uint32_t* bytes,
                                 Overlapped* overlapped) {
  std::unique_lock lock(mutex_);
  auto it = objects_.find(file);
  if (it == objects_.end() || it->second.kind != Kind::kFile) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  if (buffer == nullptr && length != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  const int fd = it->second.fd;
  if (!overlapped) {
    const uint64_t pos = it->second.position;
    // The lock is released for the transfer so that other calls and the worker can go on. The
    // handle may be closed meanwhile, hence the second lookup below.
    lock.unlock();
    auto [written, error] = WriteAll(fd, buffer, length, pos);
    lock.lock();
    auto again = objects_.find(file);
    if (again != objects_.end()) {
      // The position moves past what was written even when the write failed part way.
      again->second.position = pos + written;
      // Remembered until the close, which then throws a replacing file away instead of renaming
      // it.
      if (error != kErrorSuccess) again->second.write_failed = true;
    }
    if (bytes) *bytes = written;
    if (error != kErrorSuccess) {
      SetLastErrorCode(error);
      return false;
    }
    return true;
  }
  // The Overlapped's address is the job's key, so an earlier job under the same address must be
  // out of the way before its record is overwritten.
  WaitIdleLocked(lock, overlapped);
  const uint64_t offset = (uint64_t{overlapped->offset_high} << 32) | overlapped->offset;
  // The const is cast away only to share the record type with reads; the worker does not write to
  // the buffer of a write job. The buffer must stay valid until the job is done.
  Read job{.file = file, .fd = fd, .buffer = const_cast<void*>(buffer), .length = length, .offset = offset,
           .event = overlapped->event, .write = true};
  reads_[overlapped] = job;
  queue_.push_back(overlapped);
  lock.unlock();
  work_cv_.notify_one();
  // For an overlapped call, false with this code means that the job was queued.
  SetLastErrorCode(kErrorIoPending);
  return false;
}

bool PosixFileApi::GetFileSize64(Handle file, uint64_t* size) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(file);
    if (it == objects_.end() || it->second.kind != Kind::kFile) {
      SetLastErrorCode(kErrorInvalidHandle);
      return false;
    }
    fd = it->second.fd;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetLastErrorCode(ErrnoToCode(errno));
    return false;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// The caller must hold the lock. The wait releases it for a time, so iterators taken earlier may
// no longer be valid. The entry in reads_ is left for the caller to erase or replace.
void PosixFileApi::WaitIdleLocked(std::unique_lock<std::mutex>& lock, const Overlapped* key) {
  // A queued read that has not started is dropped; a running one is waited for.
  auto q = std::find(queue_.begin(), queue_.end(), key);
  if (q != queue_.end()) queue_.erase(q);
  done_cv_.wait(lock, [&] { return active_ != key; });
}

bool PosixFileApi::ReadFileData(Handle file, void* buffer, uint32_t length, uint32_t* bytes,
                                Overlapped* overlapped) {
  std::unique_lock lock(mutex_);
  auto it = objects_.find(file);
  if (it == objects_.end() || it->second.kind != Kind::kFile) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  int fd = it->second.fd;
  // Without an Overlapped, reading at the end of the file succeeds with 0 bytes; the overlapped
  // path below reports kErrorHandleEof instead.
  if (!overlapped) {
    uint64_t pos = it->second.position;
    lock.unlock();
    ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(pos));
    if (n < 0) {
      SetLastErrorCode(ErrnoToCode(errno));
      return false;
    }
    lock.lock();
    auto again = objects_.find(file);
    if (again != objects_.end()) again->second.position = pos + static_cast<uint64_t>(n);
    if (bytes) *bytes = static_cast<uint32_t>(n);
    return true;
  }
  WaitIdleLocked(lock, overlapped);
  uint64_t offset = (uint64_t{overlapped->offset_high} << 32) | overlapped->offset;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && offset >= static_cast<uint64_t>(st.st_size)) {
    // Drops the record of an earlier read with the same Overlapped, whose result a later poll
    // would otherwise return.
    reads_.erase(overlapped);
    if (bytes) *bytes = 0;
    SetLastErrorCode(kErrorHandleEof);
    return false;
  }
  reads_[overlapped] = Read{.file = file, .fd = fd, .buffer = buffer, .length = length, .offset = offset,
                            .event = overlapped->event};
  queue_.push_back(overlapped);
  lock.unlock();
  work_cv_.notify_one();
  SetLastErrorCode(kErrorIoPending);
  return false;
}

void PosixFileApi::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // Stopping takes precedence over queued jobs, which then never run.
    if (stop_) return;
    const Overlapped* key = queue_.front();
    queue_.pop_front();
    auto it = reads_.find(key);
    if (it == reads_.end()) continue;
    // Set before the lock is released, so WaitIdleLocked and StopWorker can see that a job is
    // running.
    active_ = key;
    // Copied because reads_ may change while the lock is released.
    Read job = it->second;
    lock.unlock();
    // pread may return less than asked; keep reading until the length or the end of file.
    uint32_t total = 0;
    uint32_t error = kErrorSuccess;
    if (job.write) std::tie(total, error) = WriteAll(job.fd, job.buffer, job.length, job.offset);
    while (!job.write && total < job.length) {
      ssize_t n = ::pread(job.fd, static_cast<uint8_t*>(job.buffer) + total, job.length - total,
                          static_cast<off_t>(job.offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = ErrnoToCode(errno);
        break;
      }
      // The end of the file is not an error: the job completes with the bytes read so far.
      if (n == 0) break;
      total += static_cast<uint32_t>(n);
    }
    lock.lock();
    active_ = nullptr;
    auto done = reads_.find(key);
    if (done != reads_.end()) {
      done->second.done = true;
      done->second.bytes = total;
      done->second.error = error;
      if (job.write && error != kErrorSuccess) {
        auto file = objects_.find(job.file);
        if (file != objects_.end()) file->second.write_failed = true;
      }
      auto ev = objects_.find(done->second.event);
      // The event is signalled only after the result is stored, and under the same lock, so
      // whoever sees it set finds the job done.
      if (ev != objects_.end() && ev->second.kind == Kind::kEvent) ev->second.signalled = true;
    }
    // Several kinds of waiter share this condition, for a result, for an idle key or for an idle
    // worker, so all of them are woken to check their own.
    done_cv_.notify_all();
  }
}

bool PosixFileApi::GetAsyncFileResult(Handle file, Overlapped* overlapped, uint32_t* bytes,
                                      bool wait) {
  std::unique_lock lock(mutex_);
  auto it = reads_.find(overlapped);
  // The Overlapped must belong to a job on this very handle.
  if (it == reads_.end() || it->second.file != file) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  if (!it->second.done) {
    if (!wait) {
      SetLastErrorCode(kErrorIoIncomplete);
      return false;
    }
    // A close on another thread can erase the record during the wait, so its disappearance ends
    // the wait too.
    done_cv_.wait(lock, [&] {
      auto r = reads_.find(overlapped);
      return r == reads_.end() || r->second.done;
    });
    it = reads_.find(overlapped);
    if (it == reads_.end()) {
      SetLastErrorCode(kErrorInvalidHandle);
      return false;
    }
  }
  Read r = it->second;
  // The count is given for a failed job as well. The record stays, so asking again gives the same
  // answer.
  if (bytes) *bytes = r.bytes;
  if (r.error != kErrorSuccess) {
    SetLastErrorCode(r.error);
    return false;
  }
  return true;
}

bool PosixFileApi::SetFilePosition(Handle file, int64_t distance, uint64_t* new_position,
                                   uint32_t method) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(file);
  if (it == objects_.end() || it->second.kind != Kind::kFile || method > 2) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  int64_t base = 0;
  // Method 0 counts from the start, 1 from the current position and 2 from the end.
  if (method == 1) base = static_cast<int64_t>(it->second.position);
  if (method == 2) {
    struct stat st {};
    if (::fstat(it->second.fd, &st) != 0) {
      SetLastErrorCode(ErrnoToCode(errno));
      return false;
    }
    base = st.st_size;
  }
  int64_t pos = base + distance;
  // A position past the end is accepted, one before the start is not: from 100, a distance of -150
  // is refused and the position stays at 100.
  if (pos < 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  it->second.position = static_cast<uint64_t>(pos);
  if (new_position) *new_position = it->second.position;
  return true;
}

bool PosixFileApi::FillInfo(int fd, FileInformation* out) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  InfoFromStat(st, out);
  return true;
}

bool PosixFileApi::QueryFileInformation(Handle file, FileInformation* out) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(file);
    if (it == objects_.end() || it->second.kind != Kind::kFile) {
      SetLastErrorCode(kErrorInvalidHandle);
      return false;
    }
    fd = it->second.fd;
  }
  // Filled locally first, so the caller's structure is untouched on failure.
  FileInformation info;
  if (!FillInfo(fd, &info)) {
    SetLastErrorCode(ErrnoToCode(errno));
    return false;
  }
  if (out) *out = info;
  return true;
}

Handle PosixFileApi::FindFirstFileEntry(std::string_view path, FindData* out) {
  std::string host = ResolveHostPath(path);
  if (host.empty()) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  // Found by its name alone: nothing is opened (a FIFO's open would wait for a writer).
  struct stat st {};
  FileInformation info;
  if (!Exists(host, &st)) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  InfoFromStat(st, &info);
  if (out) {
    out->attributes = info.attributes;
    out->creation_time = info.creation_time;
    out->last_access_time = info.last_access_time;
    out->last_write_time = info.last_write_time;
    out->size_high = info.size_high;
    out->size_low = info.size_low;
    out->name = host.substr(host.find_last_of('/') + 1);
  }
  // The handle holds no descriptor or listing; it exists only to be closed.
  return AddObject(Object{.kind = Kind::kFind});
}

// The first argument is ignored; the worker sets the event when a job naming it ends.
Handle PosixFileApi::CreateEventObject(bool, bool initial_state) {
  return AddObject(Object{.kind = Kind::kEvent, .signalled = initial_state});
}

bool PosixFileApi::CloseObjectHandle(Handle handle) {
  std::unique_lock lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  if (it->second.kind == Kind::kFile) {
    // Closing a file ends the reads still queued on it and waits for the one running, so
    // no read writes into a buffer after its file was closed.
    // A write dropped before it ran leaves the file incomplete.
    std::vector<const Overlapped*> keys;
    // The keys are collected first because the loop below erases from reads_ and may release the
    // lock, either of which could invalidate the iterator.
    for (const auto& [key, read] : reads_) {
      if (read.file == handle) keys.push_back(key);
    }
    bool dropped_write = false;
    for (const Overlapped* key : keys) {
      WaitIdleLocked(lock, key);
      auto job = reads_.find(key);
      // After the wait, a write that is not done can only have been dropped from the queue.
      if (job != reads_.end() && job->second.write && !job->second.done) dropped_write = true;
      reads_.erase(key);
    }
    it = objects_.find(handle);
    // Another thread closed the handle during a wait; it is gone, as asked.
    if (it == objects_.end()) return true;
    Object o = std::move(it->second);
    // Erased before the lock is released, so no second close can reach the same descriptor.
    objects_.erase(it);
    lock.unlock();
    if (o.temp_path.empty()) {
      ::close(o.fd);
      return true;
    }
    // The replacing write: commit only a file whose every write completed in full.
    bool sound = !o.write_failed && !dropped_write;
    int error = 0;
    // The data must reach the disk before the rename, or a crash could leave the final name
    // pointing at an incomplete file.
    if (sound && ::fsync(o.fd) != 0) {
      sound = false;
      error = errno;
    }
    ::close(o.fd);
    // rename swaps the name in one step: whoever opens it gets the old file or the new one, not a
    // mixture.
    if (sound && ::rename(o.temp_path.c_str(), o.final_path.c_str()) != 0) {
      sound = false;
      error = errno;
    }
    if (!sound) {
      ::unlink(o.temp_path.c_str());
      // Only a failed sync or rename makes the close itself fail. After a failed or dropped write,
      // error is still 0 and the close returns true, although the old file stays.
      if (error != 0) {
        log::Warning(log::kFs, "{} cannot be replaced ({}); the old file stays", o.final_path, ::strerror(error));
        SetLastErrorCode(ErrnoToCode(error));
        return false;
      }
      return true;
    }
    SyncFolderOf(o.final_path);
    return true;
  }
  objects_.erase(it);
  return true;
}

void PosixFileApi::SleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t PosixFileApi::SetFileCacheSize(uint32_t bytes) {
  std::lock_guard lock(mutex_);
  uint32_t old = cache_size_;
  // Rounds up to a multiple of 4096: 5000 becomes 8192 and 0 stays 0. The previous value is
  // returned.
  cache_size_ = (bytes + 4095u) & ~4095u;
  return old;
}

// Only a flag is kept here. The worker has been running since construction, and overlapped calls
// do not look at the flag.
uint32_t PosixFileApi::StartAsyncReadService(const void*) {
  std::lock_guard lock(mutex_);
  if (service_running_) return kErrorAlreadyExists;
  service_running_ = true;
  return 0;
}

void PosixFileApi::StopAsyncReadService() {
  std::lock_guard lock(mutex_);
  service_running_ = false;
}

}  // namespace rex::files
