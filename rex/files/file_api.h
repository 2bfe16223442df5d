// The console's file API as the title calls it: open for overlapped reading or writing,
// overlapped reads and writes polled for completion, position, size and file information,
// find-first, events, the last error code, sleep, the file cache size and the asynchronous
// read service.
//
// Results follow the console: a call that fails returns false (or kInvalidHandle) and sets
// the calling thread's last error code. Three codes carry meaning for the caller:
// kErrorIoPending (997) after issuing an overlapped read or write, kErrorIoIncomplete (996)
// while a polled one is still running, kErrorHandleEof (38) for a read at or past the end of
// file.
//
// A file opened for writing with kCreateAlways replaces the old file only when its handle is
// closed after every write on it completed in full: until then the old file stays as it was,
// and a handle closed after a failed or short write leaves it untouched (see PosixFileApi).
//
// Paths are device paths with backslashes, "game:\data\file.bin". Each backing maps device
// names to host folders (see PosixFileApi).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rex::files {

using Handle = uint32_t;
inline constexpr Handle kInvalidHandle = 0xFFFFFFFFu;

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorReadFault = 30;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;
// What stands where a file to be read was asked for, when it is not a file: codes of this
// backing's own (bit 29, the range the platform leaves to applications), so that a caller can
// say what it found instead of that nothing is there.
inline constexpr uint32_t kErrorIsFolder = 0x20000001u;
inline constexpr uint32_t kErrorIsFifo = 0x20000002u;
inline constexpr uint32_t kErrorIsDevice = 0x20000003u;
inline constexpr uint32_t kErrorIsSocket = 0x20000004u;

// Open arguments the title passes.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kFileShareRead = 1;
// Creation dispositions: a new file (refused with 80 when the name exists), a file that
// replaces any old one, an existing file (2 when there is none).
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000u;
inline constexpr uint32_t kFileFlagNoBuffering = 0x20000000u;

// The overlapped-operation block of one read or write: two words of the platform, the file
// offset (low and high words) and the event signalled when the operation ends.
struct Overlapped {
  uint32_t internal = 0;
  uint32_t internal_high = 0;
  uint32_t offset = 0;
  uint32_t offset_high = 0;
  Handle event = 0;
};

struct FileInformation {
  uint32_t attributes = 0;
  uint64_t creation_time = 0;
  uint64_t last_access_time = 0;
  uint64_t last_write_time = 0;
  uint32_t size_high = 0;
  uint32_t size_low = 0;
};

struct FindData {
  uint32_t attributes = 0;
  uint64_t creation_time = 0;
  uint64_t last_access_time = 0;
  uint64_t last_write_time = 0;
  uint32_t size_high = 0;
  uint32_t size_low = 0;
  std::string name;
};

class FileApi {
 public:
  virtual ~FileApi() = default;

  virtual Handle OpenFileHandle(std::string_view path, uint32_t access, uint32_t share_mode,
                                uint32_t creation_disposition, uint32_t flags_and_attributes) = 0;
  // With an overlapped block the read is asynchronous: true when it completed at once
  // (*bytes written), else false with 997 (pending) or 38 (at or past the end) or a failure.
  // The read starts at the block's offset.
  virtual bool ReadFileData(Handle file, void* buffer, uint32_t length, uint32_t* bytes,
                            Overlapped* overlapped) = 0;
  // True when the read of the block has completed (*bytes written); false with 996 while it
  // runs (only without waiting), 38 when it hit the end of file, or a failure code.
  virtual bool GetAsyncFileResult(Handle file, Overlapped* overlapped, uint32_t* bytes,
                                  bool wait) = 0;
  // Writes `length` bytes of `buffer`, which must stay untouched until the write has ended.
  // With an overlapped block the write is asynchronous and starts at the block's offset: true
  // when it completed at once (*bytes written), else false with 997 (pending; finished by the
  // backing's worker and polled with GetAsyncFileResult, which answers the count written) or a
  // failure. Without one it writes at the file position and moves it. A write that stops short
  // (a full device) fails with 112 and the count that was written.
  virtual bool WriteFileData(Handle file, const void* buffer, uint32_t length, uint32_t* bytes,
                             Overlapped* overlapped) = 0;
  // The file's size in bytes (of an open write: what has been written so far).
  virtual bool GetFileSize64(Handle file, uint64_t* size) = 0;
  virtual bool SetFilePosition(Handle file, int64_t distance, uint64_t* new_position,
                               uint32_t method) = 0;
  virtual bool QueryFileInformation(Handle file, FileInformation* out) = 0;
  virtual Handle FindFirstFileEntry(std::string_view path, FindData* out) = 0;
  virtual Handle CreateEventObject(bool manual_reset, bool initial_state) = 0;
  virtual bool CloseObjectHandle(Handle handle) = 0;
  virtual void SleepMs(uint32_t milliseconds) = 0;
  // Returns the previous cache size.
  virtual uint32_t SetFileCacheSize(uint32_t bytes) = 0;
  // 0, or an error code when the service already runs.
  virtual uint32_t StartAsyncReadService(const void* parameters) = 0;
  virtual void StopAsyncReadService() = 0;

  // The calling thread's last error code (shared by every backing, as on the console).
  static uint32_t GetLastErrorCode();
  static void SetLastErrorCode(uint32_t code);
};

// Why an open failed, from its code, in the words the log uses after a file's name: "there
// is no such file", "is a FIFO, not a regular file", "access is denied", "error N" for a code
// with no words of its own.
std::string DescribeOpenError(uint32_t code);

// The file API the title uses; a PosixFileApi over the title folder unless replaced.
FileApi& CurrentFileApi();
// Installs an API (null restores the default one). Returns the previous one.
FileApi* SetCurrentFileApi(FileApi* api);

// Installs `api` for the lifetime of the object (tests).
class ScopedFileApi {
 public:
  explicit ScopedFileApi(FileApi* api) : previous_(SetCurrentFileApi(api)) {}
  ~ScopedFileApi() { SetCurrentFileApi(previous_); }
  ScopedFileApi(const ScopedFileApi&) = delete;
  ScopedFileApi& operator=(const ScopedFileApi&) = delete;

 private:
  FileApi* previous_;
};

// Splits a device path "dev:\a\b" into its device ("dev", lower-cased) and its components
// (split at backslashes and slashes). False when the path names no device or a component is
// empty, "." or "..": no path leaves its device's folder.
bool SplitDevicePath(std::string_view path, std::string* device,
                     std::vector<std::string>* components);

}  // namespace rex::files
