// The title's file system: FileRequest records owned by their users, and the one FileSystem
// whose per-frame pump advances at most one open request by one step. Plain files are read
// whole in one overlapped read; archive members come from the cached archive, either read
// whole into memory or streamed from disc in 2048-byte sectors (compressed members through
// the inflate stream). The first failure of the run is final: it starts the unreadable-disc
// thread and the pump does nothing from then on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "title/files/archive.h"
#include "title/files/inflate_stream.h"

namespace title::files {

using FileCallback = void (*)(void* context, uint8_t* data);

// Request states.
inline constexpr int32_t kStateClosed = 0;
inline constexpr int32_t kStateOpen = 1;
inline constexpr int32_t kStateStartRead = 2;
inline constexpr int32_t kStateReading = 3;
inline constexpr int32_t kStateFinishing = 4;
inline constexpr int32_t kStateComplete = 5;
inline constexpr int32_t kStateIdle = 6;
inline constexpr int32_t kStateArchive = 7;
inline constexpr int32_t kStateDirectory = 8;
inline constexpr int32_t kStateMember = 9;
inline constexpr int32_t kStateStreamStart = 10;
inline constexpr int32_t kStateStoredStream = 11;
inline constexpr int32_t kStateFirstSector = 12;
inline constexpr int32_t kStateInflating = 13;
inline constexpr int32_t kStateSectorWait = 14;
inline constexpr int32_t kStateFailed = 15;

// Service-order priorities.
inline constexpr int32_t kPriorityArchive = 1;
inline constexpr int32_t kPriorityServing = 2;
inline constexpr int32_t kPriorityQueued = 3;
inline constexpr int32_t kPriorityComplete = 5;

inline constexpr int32_t kSourceOverlay = 3;

struct FileRequest {
  int32_t kind = 0;
  int32_t priority = kPriorityQueued;
  int32_t state = kStateIdle;
  char* archivePath = nullptr;
  char* fileName = nullptr;
  char* devicePath = nullptr;
  int32_t heapKind = 6;
  FileCallback completionCallback = nullptr;
  FileCallback abortCallback = nullptr;
  FileCallback chunkCallback = nullptr;
  void* completionContext = nullptr;
  void* abortContext = nullptr;
  void* chunkContext = nullptr;
  int32_t source = 0;
  int32_t slotId = 0;
  uint32_t length = 0;
  uint8_t* data = nullptr;
  uint32_t requestedLength = 0;
  uint32_t fileSize = 0;
  uint8_t wholeArchive = 0;
  // Pumps that found no memory for the request's buffer since it last got one.
  uint32_t memoryWaits = 0;
};

struct SectorBuffer {
  uint8_t* buffer;
  uint32_t readLength;
  uint8_t* data;
  uint32_t dataLength;
  uint8_t consumed;
};

struct SectorStream {
  uint8_t* workBuffer;
  uint8_t* destination;
  uint32_t offset;
  uint32_t remaining;
  uint32_t delivered;
  uint32_t current;
  SectorBuffer sectors[2];
  uint64_t produced;  // bytes the member's stream has given so far (checked against its size)
};

struct FileSystem {
  std::vector<FileRequest*> requests;
  uint8_t requestsFinished = 0;
  FileRequest archiveRequest;
  ArchiveDirectory archiveDirectory;
  uint8_t wholeArchive = 0;
  uint8_t archiveRequestOpened = 0;
  uint8_t releaseArchive = 0;
  SectorStream sectorStream{};
  InflateStreamRecord inflater;
  uint8_t discErrorShown = 0;
  // The request whose failure set discErrorShown, and the archive's path when that request is
  // the archive request (a member request of that archive failed with it).
  const FileRequest* firstFailure = nullptr;
  std::string firstFailureArchive;
};

// The instance, or null while none exists.
FileSystem* GetFileSystem();
// The number of holders of the use-counted instance (guards and acquisitions).
int32_t FileSystemUseCount();

// Requests.
void InitFileRequest(FileRequest* request);
bool OpenFile(FileRequest* request, const char* archive_path, const char* file_name,
              int32_t heap_kind, uint8_t whole_archive);
bool OpenFileByName(FileRequest* request, const char* file_name, int32_t heap_kind);
bool IsFileBusy(const FileRequest* request);
uint8_t* GetFileData(const FileRequest* request);
uint32_t GetFileSize(const FileRequest* request);
bool HasFileFailed(const FileRequest* request);
// True when the failure that stopped the file layer was this request's own (or that of the
// archive it reads from). Once any request has failed no request moves on and HasFileFailed is
// true for all of them; users name a file as unreadable only when this holds, so that the log
// blames the damaged file alone.
bool HasOwnFileFailed(const FileRequest* request);
void LoadFileNow(FileRequest* request);
void CloseFile(FileRequest* request, uint8_t unlink);
void DestroyFileRequest(FileRequest* request);
uint32_t CancelFileRequest(FileRequest* request);
void UnlinkFileRequest(FileRequest* request = nullptr);
bool CopyRequestNames(FileRequest* request, const char* archive_path, const char* file_name,
                      const char* device_path);
void FreeRequestNames(FileRequest* request);

// File system.
void PumpFiles();
void ReleaseCachedArchive();
void ShutdownFileRequests();
void* AcquireFileSystemGuard(void* guard);
void ReleaseFileSystemGuard();
void AcquireFileSystem();
// The exit function of the file-system module's own request (the archive request, built with the
// file system): cancelled, its buffer freed, then unlinked. Row 1's exit destroys the file system
// after it.
void CloseFileSystemRequest();
void StartFileSystem();
void StopFileSystem();
// Does nothing: the file system's start-up step that has no work; no start-up row calls it.
void FileSystemNoOp();

// The guard object each module that uses the file layer holds.
class FileSystemGuard {
 public:
  FileSystemGuard() { AcquireFileSystemGuard(this); }
  ~FileSystemGuard() { ReleaseFileSystemGuard(); }
  FileSystemGuard(const FileSystemGuard&) = delete;
  FileSystemGuard& operator=(const FileSystemGuard&) = delete;
};

// The state machine.
void PumpFileRequests();
bool ServiceFileRequest(FileRequest* request);
void FinishFileRequests();
bool CompareFileRequests(const FileRequest* a, const FileRequest* b);

// Request-level read steps.
bool OpenRequestFile(FileRequest* request);
bool StartRequestRead(FileRequest* request);
bool PollRequestRead(FileRequest* request);
uint8_t ReportReadError(FileRequest* request);
uint32_t FreeFileBuffer(FileRequest* request);

// The sector stream through the cached archive's slot.
uint32_t BeginSectorStream(FileRequest* request, int32_t index);
uint32_t IssueNextSector();
void AdvanceSectorStream();
int32_t StepPlainMemberRead(FileRequest* request, uint32_t slot_id);

}  // namespace title::files
