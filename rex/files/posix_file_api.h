// The file API over the host's POSIX files. Device names map to host folders ("game",
// unless mapped, to the folder of the running title's setting `title.game_root`); each
// component of a path is looked up as given and, when that name is missing,
// case-insensitively in its directory, as the console's file system ignores case.
// Overlapped reads are carried out by one worker thread; the caller polls them with
// GetAsyncFileResult.
#pragma once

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

class PosixFileApi final : public FileApi {
 public:
  PosixFileApi();
  ~PosixFileApi() override;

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
  };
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
  };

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
