// A scripted file API for tests: files held in memory under device paths (matched ignoring
// case), reads that stay pending for a given number of polls and then complete, end with a
// short count and code 38, or fail; writes scripted the same way (pending polls, at once, a
// short count, a failure when polled or when issued); every call is counted and every read
// logged. A kCreateAlways file replaces the old one at its close only after complete writes,
// as PosixFileApi does.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rex/files/file_api.h"

namespace rex::files {

class ScriptedFileApi final : public FileApi {
 public:
  enum class Outcome {
    kComplete,    // the bytes of the file (fewer at its end), after the pending polls
    kAtOnce,      // completes inside ReadFileData
    kEndOfFile,   // GetAsyncFileResult fails with 38 after `short_count` bytes
    kError,       // GetAsyncFileResult fails with `error`
    kIssueError,  // ReadFileData fails with `error`
  };
  struct ReadScript {
    Outcome outcome = Outcome::kComplete;
    uint32_t pending_polls = 0;  // polls answered with 996 before the outcome
    uint32_t short_count = 0;
    uint32_t error = kErrorReadFault;
  };
  enum class WriteOutcome {
    kComplete,    // every byte, after the pending polls
    kAtOnce,      // completes inside WriteFileData
    kShort,       // `short_count` bytes, then GetAsyncFileResult fails with 112
    kError,       // GetAsyncFileResult fails with `error`
    kIssueError,  // WriteFileData fails with `error`
  };
  struct WriteScript {
    WriteOutcome outcome = WriteOutcome::kComplete;
    uint32_t pending_polls = 0;
    uint32_t short_count = 0;
    uint32_t error = kErrorWriteFault;
  };
  struct ReadLog {
    std::string path;
    uint64_t offset = 0;
    uint32_t length = 0;
  };

  void AddFile(std::string path, std::vector<uint8_t> bytes);
  void RemoveFile(const std::string& path);
  // Scripts for the next reads, taken in order; later reads use `default_script`.
  void QueueRead(ReadScript script) { scripts_.push_back(script); }
  ReadScript default_script;
  void QueueWrite(WriteScript script) { write_scripts_.push_back(script); }
  WriteScript default_write_script;
  // Opens of these paths fail with 2 although the file exists.
  std::set<std::string> failing_opens;
  // The bytes of a file, or null.
  const std::vector<uint8_t>* FileBytes(const std::string& path) const;
  int replacements = 0;          // kCreateAlways files that replaced their old file at the close
  int dropped_replacements = 0;  // closed after a failed or short write: the old file stayed

  const std::vector<ReadLog>& reads() const { return reads_log_; }
  void ClearLog() { reads_log_.clear(); }
  std::vector<std::string> opens;  // paths given to OpenFileHandle, in order
  std::vector<std::string> finds;  // paths given to FindFirstFileEntry
  int events_created = 0;
  int closes = 0;
  int sleeps = 0;
  int open_files() const;
  uint32_t cache_size = 0;
  bool service_running = false;
  int service_starts = 0;
  int service_stops = 0;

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
  struct Object {
    bool is_file = false;
    std::string key;
    uint64_t position = 0;
    bool writable = false;
    bool replacing = false;           // kCreateAlways: `staged` replaces the file at the close
    std::vector<uint8_t> staged = {};
    bool write_failed = false;
  };
  struct Pending {
    Handle file = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint64_t offset = 0;
    ReadScript script;
    bool done = false;
    bool ok = false;
    uint32_t bytes = 0;
    uint32_t error = 0;
    bool write = false;
    WriteScript write_script = {};
  };
  static std::string Key(std::string_view path);
  const std::vector<uint8_t>* FileOf(Handle h);
  std::vector<uint8_t>* WriteTargetOf(Handle h);
  uint32_t CopyOut(const Pending& p);
  // Stores the bytes a write lets through; the count stored.
  uint32_t CopyIn(Handle file, const uint8_t* source, uint32_t length, uint64_t offset, const WriteScript& script);

  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<Handle, Object> objects_;
  Handle next_handle_ = 0x100;
  std::deque<ReadScript> scripts_;
  std::deque<WriteScript> write_scripts_;
  std::map<const Overlapped*, Pending> pending_;
  std::vector<ReadLog> reads_log_;
};

}  // namespace rex::files
