#include "rex/files/posix_file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/log.h"

namespace rex::files {
namespace {

uint32_t ErrnoToCode(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBADF: return kErrorInvalidHandle;
    case EINVAL: return kErrorInvalidParameter;
    default: return kErrorReadFault;
  }
}

uint64_t FileTime(const struct timespec& t) {
  // 100 ns units since 1601-01-01, as the console reports file times.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  return kEpochDelta + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100u;
}

bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// The entry of `dir` whose name equals `name` ignoring ASCII case (the first in name order).
std::optional<std::string> FindCaseless(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

}  // namespace

PosixFileApi::PosixFileApi() : worker_([this] { WorkerLoop(); }) {}

PosixFileApi::~PosixFileApi() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  worker_.join();
  for (auto& [h, o] : objects_) {
    if (o.kind == Kind::kFile && o.fd >= 0) ::close(o.fd);
  }
}

void PosixFileApi::MapDevice(std::string_view device, std::string folder) {
  std::string key;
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
  if (!root.empty()) MapDevice("game", root);
}

std::string PosixFileApi::ResolveHostPath(std::string_view path) const {
  std::string device;
  std::vector<std::string> parts;
  if (!SplitDevicePath(path, &device, &parts)) return {};
  std::string current;
  {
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
  for (const std::string& part : parts) {
    std::string exact = current + "/" + part;
    if (Exists(exact, &st)) {
      current = std::move(exact);
      continue;
    }
    auto found = FindCaseless(current, part);
    if (!found) return {};
    current += "/" + *found;
  }
  return current;
}

Handle PosixFileApi::AddObject(Object object) {
  std::lock_guard lock(mutex_);
  Handle h = next_handle_++;
  if (next_handle_ == kInvalidHandle) next_handle_ = 0x100;
  objects_[h] = object;
  return h;
}

Handle PosixFileApi::OpenFileHandle(std::string_view path, uint32_t access, uint32_t,
                                    uint32_t creation_disposition, uint32_t) {
  if (access != kGenericRead || creation_disposition != kOpenExisting) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidHandle;
  }
  std::string host = ResolveHostPath(path);
  struct stat st {};
  if (host.empty() || !Exists(host, &st) || !S_ISREG(st.st_mode)) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorCode(ErrnoToCode(errno));
    return kInvalidHandle;
  }
  return AddObject(Object{Kind::kFile, fd, 0, false});
}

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
    reads_.erase(overlapped);
    if (bytes) *bytes = 0;
    SetLastErrorCode(kErrorHandleEof);
    return false;
  }
  reads_[overlapped] = Read{file, fd, buffer, length, offset, overlapped->event, false, 0, 0};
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
    if (stop_) return;
    const Overlapped* key = queue_.front();
    queue_.pop_front();
    auto it = reads_.find(key);
    if (it == reads_.end()) continue;
    active_ = key;
    Read job = it->second;
    lock.unlock();
    // pread may return less than asked; keep reading until the length or the end of file.
    uint32_t total = 0;
    uint32_t error = kErrorSuccess;
    while (total < job.length) {
      ssize_t n = ::pread(job.fd, static_cast<uint8_t*>(job.buffer) + total, job.length - total,
                          static_cast<off_t>(job.offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = ErrnoToCode(errno);
        break;
      }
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
      auto ev = objects_.find(done->second.event);
      if (ev != objects_.end() && ev->second.kind == Kind::kEvent) ev->second.signalled = true;
    }
    done_cv_.notify_all();
  }
}

bool PosixFileApi::GetAsyncFileResult(Handle file, Overlapped* overlapped, uint32_t* bytes,
                                      bool wait) {
  std::unique_lock lock(mutex_);
  auto it = reads_.find(overlapped);
  if (it == reads_.end() || it->second.file != file) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  if (!it->second.done) {
    if (!wait) {
      SetLastErrorCode(kErrorIoIncomplete);
      return false;
    }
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
  out->attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
  out->creation_time = FileTime(st.st_ctim);
  out->last_access_time = FileTime(st.st_atim);
  out->last_write_time = FileTime(st.st_mtim);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  out->size_high = static_cast<uint32_t>(size >> 32);
  out->size_low = static_cast<uint32_t>(size);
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
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  FileInformation info;
  bool ok = fd >= 0 && FillInfo(fd, &info);
  if (fd >= 0) ::close(fd);
  if (!ok) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  if (out) {
    out->attributes = info.attributes;
    out->creation_time = info.creation_time;
    out->last_access_time = info.last_access_time;
    out->last_write_time = info.last_write_time;
    out->size_high = info.size_high;
    out->size_low = info.size_low;
    out->name = host.substr(host.find_last_of('/') + 1);
  }
  return AddObject(Object{Kind::kFind, -1, 0, false});
}

Handle PosixFileApi::CreateEventObject(bool, bool initial_state) {
  return AddObject(Object{Kind::kEvent, -1, 0, initial_state});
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
    std::vector<const Overlapped*> keys;
    for (const auto& [key, read] : reads_) {
      if (read.file == handle) keys.push_back(key);
    }
    for (const Overlapped* key : keys) {
      WaitIdleLocked(lock, key);
      reads_.erase(key);
    }
    it = objects_.find(handle);
    if (it != objects_.end()) {
      ::close(it->second.fd);
      objects_.erase(it);
    }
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
  cache_size_ = (bytes + 4095u) & ~4095u;
  return old;
}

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
