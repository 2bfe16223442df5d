// The file API over the host's POSIX files. Device names map to host folders ("game",
// unless mapped, to the folder of the running title's setting `title.game_root`); each
// component of a path is looked up as given and, when that name is missing,
// case-insensitively in its directory, as the console's file system ignores case.
// Overlapped reads and writes are carried out by one worker thread; the caller polls them
// with GetAsyncFileResult.
//
// A file opened with kCreateAlways is written into a temporary file of its own in the same
// folder (made with O_EXCL, mode 0600, named by TemporaryFileName). Only when its handle closes
// after every write on it completed in full is the temporary file synced, renamed over the old
// file and the folder synced, so a crash at any moment leaves the old file or the new one,
// never a mix; a close after a failed or short write removes the temporary file and keeps the
// old one. Temporary files left behind by a crash are for their folder's owner to remove
// (IsTemporaryFileName tells them apart).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "rex/base/settings.h"
#include "rex/files/file_api.h"

namespace rex::files {

// The temporary name a replacing write of `name` uses ("name.~zqr" and six hex digits), and
// whether a name is such a temporary name.
std::string TemporaryFileName(std::string_view name, uint32_t nonce);
bool IsTemporaryFileName(std::string_view name);

class PosixFileApi final : public FileApi {
 public:
  PosixFileApi();
  ~PosixFileApi() override;

  // Ends the worker thread once the read or write it is carrying out is over, waiting at most
  // `limit` for it; reads and writes queued behind it are not started. False when the device
  // still holds that call after `limit`: the worker goes on using this object until the call
  // returns, so the object must then stay (the end of the run leaves it to the process's end;
  // its replacing writes are then never committed, and the temporary files stay for their
  // folder's owner to remove). The destructor stops a worker still running without a limit.
  bool StopWorker(std::chrono::milliseconds limit);

  // Maps a device ("game") to a host folder; an empty folder removes the mapping.
  void MapDevice(std::string_view device, std::string folder);
  // Maps "game" to the folder of `title.game_root` (nothing when the setting is empty).
  void ConfigureFromSettings(const SettingsRegistry& settings);
  // The host path a device path names, resolved case-insensitively; empty when it does not
  // exist or leaves its device's folder.
  std::string ResolveHostPath(std::string_view path) const;

  Handle OpenFileHandle(std::string_view path, uint32_t access, uint32_t share_mode,
                        uint32_t creation_disposition, uint32_t flags_and_attributes) override;
  bool ReadFileData(Handle file, void* buffer, uint32_t length, uint32_t* bytes,
                    Overlapped* overlapped) override;
  bool GetAsyncFileResult(Handle file, Overlapped* overlapped, uint32_t* bytes,
                          bool wait) override;
  bool WriteFileData(Handle file, const void* buffer, uint32_t length, uint32_t* bytes,
                     Overlapped* overlapped) override;
  bool GetFileSize64(Handle file, uint64_t* size) override;
  bool SetFilePosition(Handle file, int64_t distance, uint64_t* new_position,
                       uint32_t method) override;
  bool QueryFileInformation(Handle file, FileInformation* out) override;
  Handle FindFirstFileEntry(std::string_view path, FindData* out) override;
  Handle CreateEventObject(bool manual_reset, bool initial_state) override;
  bool CloseObjectHandle(Handle handle) override;
  void SleepMs(uint32_t milliseconds) override;
  uint32_t SetFileCacheSize(uint32_t bytes) override;
  uint32_t StartAsyncReadService(const void* parameters) override;
  void StopAsyncReadService() override;

 private:
  enum class Kind { kFile, kEvent, kFind };
  struct Object {
    Kind kind = Kind::kFile;
    int fd = -1;
    uint64_t position = 0;
    bool signalled = false;
    // A replacing write: the temporary file and the file it replaces at the close.
    std::string temp_path = {};
    std::string final_path = {};
    bool write_failed = false;  // a write on the handle failed, stopped short or never ran
  };
  // One overlapped read or write.
  struct Read {
    Handle file = 0;
    int fd = -1;
    void* buffer = nullptr;
    uint32_t length = 0;
    uint64_t offset = 0;
    Handle event = 0;
    bool done = false;
    uint32_t bytes = 0;
    uint32_t error = kErrorSuccess;
    bool write = false;
  };
  // Writes the whole length unless the device refuses; the count written and the error code.
  static std::pair<uint32_t, uint32_t> WriteAll(int fd, const void* buffer, uint32_t length, uint64_t offset);
  Handle OpenForWriting(const std::string& device_path, uint32_t access, uint32_t disposition);
  std::string ResolveHostPathForCreate(std::string_view path) const;
  std::string ResolveComponents(std::string_view path, bool last_may_be_missing) const;
  void WorkerLoop();
  void WaitIdleLocked(std::unique_lock<std::mutex>& lock, const Overlapped* key);
  Handle AddObject(Object object);
  bool FillInfo(int fd, FileInformation* out) const;

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::map<std::string, std::string> devices_;
  std::map<Handle, Object> objects_;
  Handle next_handle_ = 0x100;
  std::map<const Overlapped*, Read> reads_;
  std::deque<const Overlapped*> queue_;
  const Overlapped* active_ = nullptr;
  bool stop_ = false;
  bool service_running_ = false;
  uint32_t cache_size_ = 0;
  std::thread worker_;
};

}  // namespace rex::files
