#include "title/files/file_system.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/files/file_api.h"
#include "rex/memory/guest_arena.h"
#include "title/files/device_path.h"
#include "title/files/file_heap.h"
#include "title/files/files_constants.h"
#include "title/files/read_slots.h"
#include "title/files/upper_services.h"
#include "title/memory/memory.h"

namespace title::files {
namespace {

using rex::log::kFs;

// Raw storage for the one FileSystem. Construct builds the object here and Destroy runs its
// destructor by hand; g_fs is the way to reach it and is null while none exists.
alignas(FileSystem) unsigned char g_storage[sizeof(FileSystem)];
FileSystem* g_fs = nullptr;
// Holders of the file system: the first acquire constructs it and the last release destroys it.
int32_t g_refs = 0;

// The largest length whose rounding to whole sectors stays below 4 GiB.
constexpr uint32_t kMaxRoundableLength = 0xFFFFFFFFu - (kSectorSize - 1);
// A buffer the heaps cannot give is asked for again at the next pump, as memory may be freed
// meanwhile; a request that waits this many pumps (ten seconds of frames) is failed, so that a
// size no heap can ever serve ends the read instead of waiting for good.
constexpr uint32_t kMemoryWaitLimit = 600;
// Deflate gives at most 1,032 bytes for each byte of its stream (a run of one byte coded with
// the longest matches); a compressed member that claims more cannot be what it says.
constexpr uint64_t kMaxInflateRatio = 1032;
// Sleeps of LoadFileNow before it gives up on a request that never ends.
constexpr int kLoadNowSleeps = 30000;

// The mask needs kSectorSize to be a power of two. With S for the sector size, 0 stays 0, 1 gives
// S and S + 1 gives 2S. Above kMaxRoundableLength the sum would wrap, so callers check lengths
// first.
uint32_t RoundToSectors(uint32_t n) { return (n + (kSectorSize - 1)) & ~(kSectorSize - 1); }

// Every copy into a request's data buffer. Blocks of the title's heaps are copied by the memory
// area's copy, which picks the copy that is safe for their memory (write-combined or not); a
// buffer of the C run-time heap (heap kind 8) is host memory and takes a plain copy.
void CopyIntoRequestData(uint8_t* destination, const uint8_t* source, uint32_t count) {
  if (count == 0) return;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena != nullptr && arena->Contains(destination) && arena->Contains(source)) {
    memory::CopyMemoryChecked(arena->ToGuest(destination), arena->ToGuest(source), count);
    return;
  }
  std::memcpy(destination, source, count);
}

const char* Name(const FileRequest* r) { return r->fileName ? r->fileName : "(unnamed)"; }

// Why a file of the title folder could not be opened, from the file API's error code (success
// when no file was asked for: every read slot was taken).
std::string OpenFailureReason(uint32_t code) {
  if (code == rex::files::kErrorSuccess) return "no read slot is free";
  return rex::files::DescribeOpenError(code);
}

bool IsListed(const FileSystem* fs, const FileRequest* r) {
  return std::find(fs->requests.begin(), fs->requests.end(), r) != fs->requests.end();
}

// The first failure stops the file layer; it is remembered, so its users can tell it from the
// requests that only stopped with it.
void NoteFirstFailure(FileSystem* fs, const FileRequest* request, const char* name) {
  fs->discErrorShown = 1;
  fs->firstFailure = request;
  // Only the archive request leaves a name. Members that wait for the archive have their own
  // request objects, so HasOwnFileFailed matches them by this name instead.
  fs->firstFailureArchive = request == &fs->archiveRequest && name != nullptr ? name : "";
  StartDiscErrorThread();
}

// A refused open counts as a failure of the whole layer, so it stops the pump just as a read error
// does. The state becomes closed, not failed; HasFileFailed still answers true through
// discErrorShown.
void FailOpen(FileRequest* request, const char* name) {
  if (g_fs && !g_fs->discErrorShown) NoteFirstFailure(g_fs, request, name);
  request->state = kStateClosed;
}

// Makes sure the sector and work buffers exist (they are allocated at construction; a heap
// that could not serve them then is asked again before a stream needs them).
bool EnsureStreamBuffers(FileSystem* fs) {
  SectorStream& ss = fs->sectorStream;
  for (SectorBuffer& sb : ss.sectors) {
    if (!sb.buffer) sb.buffer = HeapAllocateBlock(6, kSectorSize, kSectorBufferTag);
  }
  if (!ss.workBuffer) ss.workBuffer = HeapAllocateBlock(6, kWorkBufferSize, kWorkBufferTag);
  return ss.sectors[0].buffer && ss.sectors[1].buffer && ss.workBuffer;
}

// Whether the completed read into sector buffer `index` brought every useful byte.
bool SectorComplete(const FileSystem* fs, uint32_t index) {
  const SectorBuffer& sb = fs->sectorStream.sectors[index];
  const ReadSlot* slot = FindReadSlot(static_cast<uint32_t>(fs->archiveRequest.slotId));
  // The useful bytes end at the skew plus dataLength, not at the sector's end. With 100 bytes of
  // skew and 400 of data, 500 must have arrived; the last read of a file may fall short beyond
  // that.
  uint64_t needed = static_cast<uint64_t>(sb.data - sb.buffer) + sb.dataLength;
  if (!slot || slot->transferred < needed) {
    rex::log::Error(kFs, "a sector read of \"{}\" at {} ended after {} of {} bytes",
                    Name(&fs->archiveRequest), fs->sectorStream.offset,
                    slot ? slot->transferred : 0u, needed);
    return false;
  }
  return true;
}

bool ArchiveSlotOpen(const FileSystem* fs) {
  const ReadSlot* slot = FindReadSlot(static_cast<uint32_t>(fs->archiveRequest.slotId));
  return slot && slot->inUse;
}

enum class Delivery { kOk, kOverflow, kClosed };

// Starts the member's ring over once it is full: the chunk callback sees the whole buffer.
// kClosed when the callback closed its own request.
Delivery WrapRing(FileSystem* fs, FileRequest* r) {
  SectorStream& ss = fs->sectorStream;
  // The position is reset before the callback, so writing resumes at the buffer's start. A member
  // of 10,000 bytes with a ring of 4,096 wraps twice; the last 1,808 bytes fill no ring and are
  // left in the buffer for the completion callback.
  ss.delivered = 0;
  ss.destination = r->data;
  if (r->chunkCallback) {
    r->chunkCallback(r->chunkContext, r->data);
    // The callback may have closed the request, which frees the buffer, so state and data are read
    // again before anything is written.
    if (r->state != kStateInflating || !r->data) {
      ss.destination = nullptr;
      return Delivery::kClosed;  // closed by its own callback
    }
  }
  // A new requestedLength takes effect only here, between two rings. The buffer is not allocated
  // again, so the new length must fit the block the request already has.
  if (r->requestedLength) r->length = r->requestedLength;
  return Delivery::kOk;
}

// Where the inflater writes next. The member's buffer takes the output in place, up to the end
// of its ring and never past the member's size, so the bytes are written once. The work buffer
// takes it only while there is no buffer to fill (a request closed by its own chunk callback
// drains the rest of its sector there) or once the member's size is reached (any byte then is
// an overflow). True when the output goes in place.
bool NextOutput(const FileSystem* fs, const FileRequest* r, uint8_t** out, uint32_t* room) {
  const SectorStream& ss = fs->sectorStream;
  // The room is the smaller of what the ring and the member have left. After 8,192 of 10,000 bytes
  // a fresh ring of 4,096 offers only 1,808, so the inflater cannot write past the member's size.
  if (ss.destination && ss.produced < r->fileSize && ss.delivered < r->length) {
    *out = ss.destination;
    *room = static_cast<uint32_t>(
        std::min<uint64_t>(r->length - ss.delivered, r->fileSize - ss.produced));
    return true;
  }
  *out = ss.workBuffer;
  *room = kWorkBufferSize;
  return false;
}

// Counts n bytes the inflater wrote in place (within the room NextOutput gave).
Delivery DeliverInPlace(FileSystem* fs, FileRequest* r, uint32_t n) {
  SectorStream& ss = fs->sectorStream;
  ss.produced += n;
  ss.delivered += n;
  ss.destination += n;
  return ss.delivered >= r->length ? WrapRing(fs, r) : Delivery::kOk;
}

// Hands n bytes from the work buffer to the member's buffer, a ring of `length` bytes.
Delivery Deliver(FileSystem* fs, FileRequest* r, uint32_t n) {
  SectorStream& ss = fs->sectorStream;
  if (ss.produced + n > r->fileSize) return Delivery::kOverflow;
  ss.produced += n;
  if (!ss.destination) return Delivery::kOk;
  const uint8_t* src = ss.workBuffer;
  while (uint64_t{ss.delivered} + n >= r->length) {
    uint32_t k = r->length - ss.delivered;
    CopyIntoRequestData(ss.destination, src, k);
    src += k;
    n -= k;
    if (WrapRing(fs, r) == Delivery::kClosed) return Delivery::kClosed;
  }
  if (n) {
    CopyIntoRequestData(ss.destination, src, n);
    ss.delivered += n;
    ss.destination += n;
  }
  return Delivery::kOk;
}

void Construct() {
  FileSystem* fs = new (g_storage) FileSystem();
  InitFileRequest(&fs->archiveRequest);
  InitFileList(&fs->archiveDirectory);
  ClearInflateStream(&fs->inflater);
  fs->requests.reserve(kReservedRequests);
  g_fs = fs;
  // The result may be ignored: StartFileSystem and kStateStreamStart ask again for buffers that
  // are still null.
  EnsureStreamBuffers(fs);
}

void Destroy() {
  FileSystem* fs = g_fs;
  if (!fs->requestsFinished) {
    // Runs first, while g_fs is still set, because abort callbacks may call back into this layer.
    FinishFileRequests();
    fs->requests.clear();
    fs->requestsFinished = 1;
  }
  EndInflateStream(&fs->inflater);
  // The directory points into the archive request's buffer, so it is emptied before that buffer is
  // freed.
  ResetFileList(&fs->archiveDirectory);
  CancelFileRequest(&fs->archiveRequest);
  FreeFileBuffer(&fs->archiveRequest);
  UnlinkFileRequest();
  fs->requests.clear();
  fs->requests.shrink_to_fit();
  for (SectorBuffer& sb : fs->sectorStream.sectors) HeapFreeBlock(6, sb.buffer);
  HeapFreeBlock(6, fs->sectorStream.workBuffer);
  g_fs = nullptr;
  fs->~FileSystem();
}

}  // namespace

FileSystem* GetFileSystem() { return g_fs; }
int32_t FileSystemUseCount() { return g_refs; }

// --- requests ------------------------------------------------------------------------------

void InitFileRequest(FileRequest* request) { *request = FileRequest{}; }

// Only records what to read and lists the request; the file itself is opened by a later pump.
// Returns false when there is no file system, no name, a busy request, a refused name or no memory
// for the name copies.
bool OpenFile(FileRequest* request, const char* archive_path, const char* file_name,
              int32_t heap_kind, uint8_t whole_archive) {
  // One leading "./" is dropped from either name, so "./a.farc" and "a.farc" compare equal when
  // the cached archive is looked for.
  if (archive_path && std::strncmp(archive_path, "./", 2) == 0) archive_path += 2;
  if (file_name && std::strncmp(file_name, "./", 2) == 0) file_name += 2;
  request->fileSize = 0;
  request->requestedLength = 0;
  if (!g_fs) {
    rex::log::Error(kFs, "a file was opened while no file system exists");
    request->state = kStateClosed;
    return false;
  }
  if (!file_name || IsFileBusy(request)) {
    rex::log::Error(kFs, "cannot open \"{}\": {}", file_name ? file_name : "(null)",
                    file_name ? "the request is busy" : "no name");
    FailOpen(request, file_name);
    return false;
  }
  // The names may be the request's own copies, which are released below.
  std::string archive = archive_path ? archive_path : "";
  std::string name = file_name;
  std::string device_path;
  // A member gets no device path. Its archive's path is resolved when kStateArchive opens the
  // shared request with that name.
  if (!archive_path && !BuildDevicePath(&device_path, name.c_str())) {
    FailOpen(request, name.c_str());
    return false;
  }
  // A request opened again without being closed gives back what it still holds.
  if (request->kind == 1) {
    CancelFileRequest(request);
    // Must use the old heapKind, which is overwritten below; the block belongs to that heap.
    HeapFreeBlock(request->heapKind, request->data);
    request->data = nullptr;
  }
  FreeRequestNames(request);
  if (!CopyRequestNames(request, archive_path ? archive.c_str() : nullptr, name.c_str(),
                        archive_path ? nullptr : device_path.c_str())) {
    FailOpen(request, name.c_str());
    return false;
  }
  request->kind = 1;
  request->state = archive_path ? kStateArchive : kStateOpen;
  request->priority = kPriorityQueued;
  request->wholeArchive = whole_archive;
  request->heapKind = heap_kind;
  // Cleared by the open, so a caller that wants a shorter length or a chunk ring sets
  // requestedLength after OpenFile and before the pump that allocates the buffer.
  request->requestedLength = 0;
  request->slotId = 0;
  request->length = 0;
  request->data = nullptr;
  // The archive request is opened from inside the pump's loop over the list. It is only marked
  // here, and PumpFileRequests lists it once the loop is over.
  if (request == &g_fs->archiveRequest) {
    g_fs->archiveRequestOpened = 1;
  } else if (!IsListed(g_fs, request)) {
    g_fs->requests.push_back(request);
  }
  return true;
}

bool OpenFileByName(FileRequest* request, const char* file_name, int32_t heap_kind) {
  return OpenFile(request, nullptr, file_name, heap_kind, 0);
}

// kStateFailed is not among the ended states, so a failed request still counts as busy. Loops that
// wait on this must test HasFileFailed too.
bool IsFileBusy(const FileRequest* request) {
  int32_t s = request->state;
  return s != kStateClosed && s != kStateComplete && s != kStateIdle;
}

uint8_t* GetFileData(const FileRequest* request) {
  return request->state == kStateComplete ? request->data : nullptr;
}

uint32_t GetFileSize(const FileRequest* request) {
  return request->state == kStateComplete ? request->length : 0;
}

// After the first failure this is true for all requests, even completed ones, because the pump no
// longer serves anything. HasOwnFileFailed tells the request that caused it from the others.
bool HasFileFailed(const FileRequest* request) {
  if (g_fs && g_fs->discErrorShown) return true;
  return request->state == kStateFailed;
}

bool HasOwnFileFailed(const FileRequest* request) {
  const FileSystem* fs = g_fs;
  if (!fs || !fs->discErrorShown) return false;
  // Either this very request failed first, or the shared archive request did while loading the
  // archive this member names. If "f.farc" cannot be read, each request with archivePath "f.farc"
  // gets true.
  if (fs->firstFailure == request) return true;
  return fs->firstFailure == &fs->archiveRequest && request->archivePath && !fs->firstFailureArchive.empty() &&
         fs->firstFailureArchive == request->archivePath;
}

// Pumps until the request ends, sleeping 1 ms after every 64 pumps. It gives up after 30,000
// sleeps, at least 30 seconds and about 1.92 million pumps, and leaves the request busy, so
// callers must check the state afterwards.
void LoadFileNow(FileRequest* request) {
  int sleeps = 0;
  for (uint32_t pumps = 0; IsFileBusy(request) && !HasFileFailed(request); ++pumps) {
    PumpFileRequests();
    if ((pumps & 63u) == 63u) {
      // Reads complete in the background; give them time instead of spinning.
      if (++sleeps > kLoadNowSleeps) {
        rex::log::Error(kFs, "gave up waiting for \"{}\" (state {})", Name(request),
                        request->state);
        return;
      }
      rex::files::CurrentFileApi().SleepMs(1);
    }
  }
}

// With unlink 0 the idle request stays in the list until the next UnlinkFileRequest, so its memory
// must stay valid until then. DestroyFileRequest passes 1 for this reason.
void CloseFile(FileRequest* request, uint8_t unlink) {
  CancelFileRequest(request);
  FreeFileBuffer(request);
  if (unlink) UnlinkFileRequest();
}

void DestroyFileRequest(FileRequest* request) { CloseFile(request, 1); }

// Gives back the read slot and nothing else: buffer, names and state stay. That lets kStateReading
// release the slot of a finished read while the data remains in use.
uint32_t CancelFileRequest(FileRequest* request) {
  if (request->slotId != 0) {
    CloseSlotFile(static_cast<uint32_t>(request->slotId));
    request->slotId = 0;
  }
  // OpenRequestFile sets the overlay source but does not clear it for a disc file. Without this
  // reset a request used again for a disc file would skip its read.
  if (request->kind == 1 && request->source == kSourceOverlay) request->source = 0;
  return 1;
}

bool CopyRequestNames(FileRequest* request, const char* archive_path, const char* file_name,
                      const char* device_path) {
  struct Field {
    const char* text;
    char** slot;
    const char* tag;
  } fields[] = {{archive_path, &request->archivePath, kArchivePathTag},
                {file_name, &request->fileName, kFileNameTag},
                {device_path, &request->devicePath, kDevicePathTag}};
  for (Field& f : fields) {
    if (!f.text) continue;
    size_t n = std::strlen(f.text);
    // n + 1 has to fit in 32 bits; for n = 0xFFFFFFFF it would become 0.
    if (n >= 0xFFFFFFFFu) {
      FreeRequestNames(request);
      return false;
    }
    auto* copy = reinterpret_cast<char*>(HeapAllocateBlock(7, static_cast<uint32_t>(n + 1), f.tag));
    if (!copy) {
      // Frees the copies made so far, so a failure leaves no names rather than some of them.
      FreeRequestNames(request);
      return false;
    }
    std::memcpy(copy, f.text, n + 1);
    *f.slot = copy;
  }
  return true;
}

void FreeRequestNames(FileRequest* request) {
  for (char** field : {&request->archivePath, &request->fileName, &request->devicePath}) {
    if (*field) HeapFreeBlock(7, *field);
    *field = nullptr;
  }
}

// --- the file system -----------------------------------------------------------------------

void PumpFiles() { PumpFileRequests(); }

// Only raises a flag. The pump releases the archive once no member is being served from it, and a
// member that asks for the same archive before then takes the flag back.
void ReleaseCachedArchive() {
  if (g_fs && !g_fs->releaseArchive) g_fs->releaseArchive = 1;
}

void ShutdownFileRequests() {
  if (!g_fs || g_fs->requestsFinished) return;
  FinishFileRequests();
  g_fs->requests.clear();
  // Tells Destroy that the abort callbacks have run, so they are not run again.
  g_fs->requestsFinished = 1;
}

void* AcquireFileSystemGuard(void* guard) {
  AcquireFileSystem();
  return guard;
}

void ReleaseFileSystemGuard() {
  if (g_refs <= 0) return;
  if (--g_refs == 0) Destroy();
}

void CloseFileSystemRequest() {
  if (g_fs == nullptr) return;
  CancelFileRequest(&g_fs->archiveRequest);
  FreeFileBuffer(&g_fs->archiveRequest);
  UnlinkFileRequest();
}

void AcquireFileSystem() {
  if (g_refs == 0) Construct();
  ++g_refs;
}

// Prepares the read slots and starts the read service. The slots are zeroed without closing the
// event handles they hold, so a second start needs StopFileSystem before it.
void StartFileSystem() {
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  ReadSlot* slots = GetReadSlots();
  std::memset(static_cast<void*>(slots), 0, sizeof(ReadSlot) * kReadSlotCount);
  for (uint32_t i = 0; i < kReadSlotCount; ++i) {
    slots[i].inUse = 0;
    slots[i].state = kSlotFree;
    // Ids start at 1 because slotId 0 in a request means that it has no slot.
    slots[i].id = i + 1;
    slots[i].event = api.CreateEventObject(false, false);
  }
  api.SetFileCacheSize(kFileCacheSize);
  api.StartAsyncReadService(&kAsyncReadServiceParameters);
  if (g_fs) EnsureStreamBuffers(g_fs);
}

void StopFileSystem() {
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  // The service stops before the events of its slots are closed. The closed handles stay in the
  // slots until the next start clears them, so stopping twice in a row would close them twice.
  api.StopAsyncReadService();
  ReadSlot* slots = GetReadSlots();
  for (uint32_t i = 0; i < kReadSlotCount; ++i) api.CloseObjectHandle(slots[i].event);
}

void FileSystemNoOp() {}

// --- the state machine ---------------------------------------------------------------------

bool CompareFileRequests(const FileRequest* a, const FileRequest* b) {
  // True when a is served before b. Lower priority values come first; among queued requests,
  // members of the cached archive lead, then other members by archive name, then plain files. With
  // b.farc cached, the queue x.bin, a.farc/1, b.farc/2, a.farc/3 becomes b.farc/2, a.farc/1,
  // a.farc/3, x.bin, so no archive is loaded twice. Equal requests keep their order through the
  // stable sort.
  if (a->priority != b->priority) return a->priority < b->priority;
  if (a->priority != kPriorityQueued) return false;
  if (!a->archivePath) return false;
  if (!b->archivePath) return true;
  const char* cached = g_fs ? g_fs->archiveRequest.fileName : nullptr;
  if (cached) {
    bool a_cached = std::strcmp(a->archivePath, cached) == 0;
    bool b_cached = std::strcmp(b->archivePath, cached) == 0;
    if (a_cached != b_cached) return a_cached;
  }
  return std::strcmp(a->archivePath, b->archivePath) < 0;  // strcmp compares bytes unsigned
}

void UnlinkFileRequest(FileRequest*) {
  // Works on the whole list; the parameter is unused. It drops closed and idle requests, decides
  // whether the cached archive can go, and restores the serving order.
  FileSystem* fs = g_fs;
  if (!fs) return;
  const FileRequest& ar = fs->archiveRequest;
  // Only an archive read whole is given up here, once no busy request names it. A streamed archive
  // stays open until another archive is wanted or ReleaseCachedArchive is called.
  bool release = !fs->releaseArchive && fs->wholeArchive && ar.state == kStateComplete;
  std::vector<FileRequest*>& list = fs->requests;
  // Compacts in place: kept never passes i, so no entry is overwritten before it has been read,
  // and the order is preserved.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    FileRequest* r = list[i];
    if (r->state == kStateClosed || r->state == kStateIdle) continue;
    if (release && IsFileBusy(r) && r->archivePath && ar.fileName &&
        std::strcmp(r->archivePath, ar.fileName) == 0) {
      release = false;
    }
    list[kept++] = r;
  }
  list.resize(kept);
  if (release) fs->releaseArchive = 1;
  // Mostly in order already from the last pump: the sort (and its scratch buffer) only when not.
  if (!std::is_sorted(list.begin(), list.end(), CompareFileRequests)) {
    std::stable_sort(list.begin(), list.end(), CompareFileRequests);
  }
}

void PumpFileRequests() {
  FileSystem* fs = g_fs;
  if (!fs || fs->discErrorShown) return;
  UnlinkFileRequest();
  // Entries are read by index from the list's current contents: callbacks may close requests.
  for (size_t i = 0; i < fs->requests.size(); ++i) {
    FileRequest* r = fs->requests[i];
    // True means the request used this pump, even if it only waited, and the ones behind it get no
    // turn. An archive request must therefore sort ahead of the member that waits for it, or
    // neither would move on.
    if (r->kind == 1 && ServiceFileRequest(r)) break;
  }
  if (fs->archiveRequestOpened) {
    if (!IsListed(fs, &fs->archiveRequest)) fs->requests.push_back(&fs->archiveRequest);
    fs->archiveRequestOpened = 0;
  }
  if (fs->releaseArchive) {
    // A member being served from the cached archive (directory, extraction or sector stream)
    // still needs it: the release waits until no such member is left.
    const char* cached = fs->archiveRequest.fileName;
    bool in_use = false;
    for (const FileRequest* r : fs->requests) {
      // The range test relies on the numeric order of the states, from kStateDirectory to
      // kStateSectorWait. A member still in kStateArchive has taken nothing from the archive and
      // does not hold it.
      if (r->state >= kStateDirectory && r->state <= kStateSectorWait && r->archivePath &&
          cached && std::strcmp(r->archivePath, cached) == 0) {
        in_use = true;
      }
    }
    if (!in_use) {
      // These steps belong together: an idle archive request lets the next member in kStateArchive
      // open its own archive, and the emptied directory makes kStateDirectory parse that one.
      CancelFileRequest(&fs->archiveRequest);
      FreeFileBuffer(&fs->archiveRequest);
      UnlinkFileRequest();
      ClearFileList(&fs->archiveDirectory);
      fs->releaseArchive = 0;
    }
  }
}

// Advances one request. A plain file goes through open, start, reading and finishing. A member
// goes through archive, directory and member, then finishes at once from a whole archive, or
// streams: stored bytes in kStateStoredStream, compressed ones by alternating between
// kStateInflating and kStateSectorWait. A continue enters the next state in the same pump, and
// return true waits for the next one. False means that the state needs no service.
bool ServiceFileRequest(FileRequest* r) {
  FileSystem* fs = g_fs;
  if (!fs) return false;
  FileRequest* ar = &fs->archiveRequest;
  SectorStream& ss = fs->sectorStream;
  for (;;) {
    switch (r->state) {
      case kStateOpen:
        if (!OpenRequestFile(r)) return true;
        r->state = kStateStartRead;
        [[fallthrough]];
      case kStateStartRead:
        // False covers a failure and a wait for memory. In a wait the state stays the same, so the
        // next pump tries again.
        if (StartRequestRead(r)) r->state = kStateReading;
        return true;
      case kStateReading:
        if (!PollRequestRead(r)) return true;
        // A finished read gives its slot back at once. The exceptions are a request with a
        // requestedLength and the archive request of a streamed archive, whose slot the sector
        // reads still use.
        if (r->requestedLength == 0 && !(r == ar && fs->wholeArchive == 0)) CancelFileRequest(r);
        r->state = kStateFinishing;
        [[fallthrough]];
      case kStateFinishing:
        r->priority = kPriorityComplete;
        r->state = kStateComplete;
        // State and priority are set first, so GetFileData already works inside the callback.
        // Nothing touches r afterwards, as the callback may close it.
        if (r->completionCallback) r->completionCallback(r->completionContext, r->data);
        return true;

      case kStateArchive:
        r->priority = kPriorityServing;
        if (ar->state == kStateClosed || ar->state == kStateIdle) {
          if (!OpenFile(ar, nullptr, r->archivePath, 7, r->wholeArchive)) return true;
          // The member that opens the archive chooses the mode for everyone: a later member of the
          // same archive is served in this mode, whatever its own wholeArchive says.
          fs->wholeArchive = r->wholeArchive;
          ar->source = 0;
          // OpenFile has just set the queued priority; this replaces it so that the archive is
          // read ahead of the waiting member.
          ar->priority = kPriorityArchive;
          r->state = kStateDirectory;
          continue;
        }
        if (IsFileBusy(ar)) return true;
        if (!ar->fileName) return true;
        if (std::strcmp(r->archivePath, ar->fileName) != 0) {
          // The one archive request holds a different archive. This member stays in kStateArchive
          // until the pump has released it.
          fs->releaseArchive = 1;
          return true;
        }
        // A release that is still pending is withdrawn, since this member needs the archive.
        fs->releaseArchive = 0;
        r->state = kStateDirectory;
        continue;

      case kStateDirectory:
        if (!IsArchiveLoaded(&fs->archiveDirectory)) {
          if (IsFileBusy(ar)) return true;
          // For a streamed archive the image is only the header and the directory, length =
          // directorySize + 8. The result is not tested: a rejected image has no entries, so the
          // lookup in kStateMember fails and reports it.
          ParseArchiveDirectory(&fs->archiveDirectory,
                                ar->state == kStateComplete ? ar->data : nullptr, ar->length);
        }
        r->state = kStateMember;
        continue;

      case kStateMember: {
        // index may be -1; the size getters then give 0, so the test below can come after them.
        // The state runs again from here while the buffer waits for memory, so a requestedLength
        // set meanwhile still counts.
        int32_t index = FindArchiveEntry(&fs->archiveDirectory, r->fileName);
        uint32_t unpacked = GetArchiveEntryUnpackedSize(&fs->archiveDirectory, index);
        r->length = unpacked ? unpacked : GetArchiveEntrySize(&fs->archiveDirectory, index);
        if (index < 0 || r->length == 0) {
          rex::log::Error(kFs, "archive \"{}\" holds no member \"{}\"", Name(ar), Name(r));
          ReportReadError(r);
          r->state = kStateFailed;
          return true;
        }
        // Tested before memory is asked for. An entry of 100 compressed bytes may claim at most
        // 103,200; the product is taken in 64 bits so that it cannot wrap.
        if (unpacked && uint64_t{unpacked} > kMaxInflateRatio * GetArchiveEntrySize(&fs->archiveDirectory, index)) {
          rex::log::Error(kFs, "archive \"{}\": member \"{}\" claims {} bytes from {} compressed bytes", Name(ar),
                          Name(r), unpacked, GetArchiveEntrySize(&fs->archiveDirectory, index));
          ReportReadError(r);
          r->state = kStateFailed;
          return true;
        }
        // fileSize keeps the member's full size for the overflow and end checks, while length may
        // shrink to the ring. Only compressed members that are streamed use a ring.
        r->fileSize = r->length;
        if (!fs->wholeArchive && unpacked && r->requestedLength) r->length = r->requestedLength;
        // In this state StartRequestRead only allocates the buffer; it issues a read in
        // kStateStartRead alone.
        if (!StartRequestRead(r)) return true;
        if (!fs->wholeArchive) {
          r->state = kStateStreamStart;
          return true;
        }
        if (!ExtractArchiveEntry(&fs->archiveDirectory, r->data, index)) {
          ReportReadError(r);
          return true;
        }
        r->state = kStateFinishing;
        return true;
      }

      case kStateStreamStart: {
        if (!ArchiveSlotOpen(fs)) {
          rex::log::Error(kFs, "the archive of \"{}\" is not open for streaming", Name(r));
          ReportReadError(r);
          return true;
        }
        // A read left in flight by a stream that ended early (or a member closed while it
        // streamed) ends before the slot is used again.
        if (CollectOverlappedRead(static_cast<uint32_t>(ar->slotId)) == kSlotPending) return true;
        // Without the sector and work buffers the request waits here and asks again at the next
        // pump.
        if (!EnsureStreamBuffers(fs)) return true;
        int32_t index = FindArchiveEntry(&fs->archiveDirectory, r->fileName);
        if (!BeginSectorStream(r, index)) {
          ReportReadError(r);
          return true;
        }
        r->state = GetArchiveEntryUnpackedSize(&fs->archiveDirectory, index) == 0
                       ? kStateStoredStream
                       : kStateFirstSector;
        return true;
      }

      case kStateStoredStream: {
        if (!ArchiveSlotOpen(fs)) {
          ReportReadError(r);
          return true;
        }
        int32_t rc = StepPlainMemberRead(r, static_cast<uint32_t>(ar->slotId));
        if (rc == kSlotPending) return true;
        if (rc == kSlotComplete) {
          r->state = kStateFinishing;
          return true;
        }
        ReportReadError(r);
        return true;
      }

      case kStateFirstSector: {
        if (!ArchiveSlotOpen(fs)) {
          ReportReadError(r);
          return true;
        }
        int32_t rc = CollectOverlappedRead(static_cast<uint32_t>(ar->slotId));
        if (rc == kSlotPending) return true;
        if (rc != kSlotComplete || !SectorComplete(fs, ss.current)) {
          ReportReadError(r);
          return true;
        }
        // Makes the sector just read the previous one, which is where kStateInflating takes its
        // input from.
        AdvanceSectorStream();
        // An earlier member that was closed while it streamed may have left its inflater open.
        EndInflateStream(&fs->inflater);
        CreateInflateStream(&fs->inflater, ss.workBuffer, kWorkBufferSize);
        ss.produced = 0;
        if (fs->inflater.status != kInflateOpen) {
          rex::log::Error(kFs, "no decompressor for \"{}\" (code {})", Name(r), fs->inflater.result);
          ReportReadError(r);
          return true;
        }
        r->state = kStateInflating;
        continue;
      }

      case kStateInflating: {
        if (fs->inflater.status == kInflateEnded) {
          // A gzip stream may end properly and still give too few bytes; too many were already
          // caught as an overflow.
          if (ss.produced != r->fileSize) {
            rex::log::Error(kFs, "member \"{}\" inflated to {} of its {} bytes", Name(r),
                            ss.produced, r->fileSize);
            ReportReadError(r);
            return true;
          }
          r->state = kStateFinishing;
          return true;
        }
        if (!ArchiveSlotOpen(fs)) {
          ReportReadError(r);
          return true;
        }
        // The next sector is requested before the previous one is inflated, so reading and
        // inflating overlap on two buffers. For three sectors, the second is read into buffer 1
        // while buffer 0 is inflated, then the third into buffer 0 while buffer 1 is inflated; the
        // last pass has nothing to request.
        bool issued = false;
        if (ss.remaining > 0) {
          if (!IssueNextSector()) {
            ReportReadError(r);
            return true;
          }
          issued = true;
        }
        SectorBuffer& prev = ss.sectors[1 - ss.current];
        if (!prev.consumed) {
          const uint8_t* input = prev.data;
          uint32_t input_size = prev.dataLength;
          int32_t res;
          // One sector can inflate to far more than one output room. A full room (avail_out 0)
          // means more may be pending, so the loop goes on without new input. For 10,000 bytes and
          // a ring of 4,096 the rooms are 4,096, 4,096 and 1,808, then the work buffer, where any
          // further byte is an overflow.
          do {
            uint8_t* out = nullptr;
            uint32_t room = 0;
            const bool in_place = NextOutput(fs, r, &out, &room);
            SetInflateOutput(&fs->inflater, out, room);
            uint64_t before = fs->inflater.stream.total_out;
            res = InflateChunk(&fs->inflater, input, input_size);
            input += input_size;  // fed once; later calls only drain
            input_size = 0;
            if (res < 0) {
              rex::log::Error(kFs, "member \"{}\" does not inflate (code {})", Name(r), res);
              prev.consumed = 1;
              ReportReadError(r);
              return true;
            }
            uint32_t n = static_cast<uint32_t>(fs->inflater.stream.total_out - before);
            Delivery d = in_place ? DeliverInPlace(fs, r, n) : Deliver(fs, r, n);
            // The chunk callback closed the request, so r is left alone. The sector read still in
            // flight is collected by the next stream in kStateStreamStart.
            if (d == Delivery::kClosed) return true;
            if (d == Delivery::kOverflow) {
              rex::log::Error(kFs, "member \"{}\" inflates past its {} bytes", Name(r), r->fileSize);
              ReportReadError(r);
              return true;
            }
          } while (res == 3 || (res == 0 && fs->inflater.status == kInflateOpen &&
                                fs->inflater.stream.avail_out == 0));
          prev.consumed = 1;
        }
        if (!issued) {
          // Every sector has been read and fed: the stream must have ended now.
          if (fs->inflater.status == kInflateEnded) return true;
          rex::log::Error(kFs, "member \"{}\" ends before its gzip stream", Name(r));
          ReportReadError(r);
          return true;
        }
        r->state = kStateSectorWait;
        [[fallthrough]];
      }

      case kStateSectorWait: {
        if (!ArchiveSlotOpen(fs)) {
          ReportReadError(r);
          return true;
        }
        int32_t rc = CollectOverlappedRead(static_cast<uint32_t>(ar->slotId));
        if (rc == kSlotPending) {
          r->state = kStateSectorWait;
          return true;
        }
        r->state = kStateInflating;
        // On success the state is kStateInflating again and the pump ends, so a pump inflates at
        // most one sector.
        if (rc == kSlotComplete && SectorComplete(fs, ss.current)) {
          AdvanceSectorStream();
          return true;
        }
        ReportReadError(r);
        return true;
      }

      default:
        return false;
    }
  }
}

void FinishFileRequests() {
  FileSystem* fs = g_fs;
  if (!fs) return;
  UnlinkFileRequest();
  // Each round finishes the first request; a callback that reopens requests cannot keep
  // this going for ever.
  size_t rounds = fs->requests.size() * 2 + 8;
  while (!fs->requests.empty()) {
    if (rounds-- == 0) {
      rex::log::Error(kFs, "{} requests were still listed after shutdown", fs->requests.size());
      fs->requests.clear();
      break;
    }
    FileRequest* r = fs->requests.front();
    // Runs before the cancel and the frees, so the callback still sees the request's data.
    // Completed requests that were not closed are in the list too and get this call as well.
    if (r->kind == 1 && r->abortCallback) r->abortCallback(r->abortContext, r->data);
    CancelFileRequest(r);
    if (r->kind == 1 && r->data) {
      HeapFreeBlock(r->heapKind, r->data);
      r->data = nullptr;
    }
    FreeRequestNames(r);
    // Idle is what makes UnlinkFileRequest drop the request, so the next round finds another one
    // in front.
    r->state = kStateIdle;
    UnlinkFileRequest();
  }
}

// --- request-level read steps --------------------------------------------------------------

bool OpenRequestFile(FileRequest* r) {
  // Opens the file and sets length, the number of bytes to read. On false the failure has been
  // reported and no slot is held.
  if (r->kind != 1) return true;
  FileSystem* fs = g_fs;
  r->slotId = 0;
  if (HasEmbeddedFile(r->fileName)) {
    r->source = kSourceOverlay;
    // BuildDevicePath leaves an embedded name as it is, so devicePath names the member here.
    r->length = GetEmbeddedFileSize(r->devicePath);
    return true;
  }
  // Cleared so that OpenFailureReason can tell a missing read slot, which sets no error, from a
  // failed open.
  rex::files::FileApi::SetLastErrorCode(rex::files::kErrorSuccess);
  r->slotId = static_cast<int32_t>(OpenSlotFile(r->devicePath));
  if (r->slotId == 0) {
    rex::log::Error(kFs, "cannot open \"{}\": {}", r->devicePath ? r->devicePath : Name(r),
                    OpenFailureReason(rex::files::FileApi::GetLastErrorCode()));
    ReportReadError(r);
    return false;
  }
  uint32_t slot = static_cast<uint32_t>(r->slotId);
  FileInfo info;
  if (GetSlotFileInfo(slot, &info) == 1 && info.size > kMaxRoundableLength) {
    rex::log::Error(kFs, "\"{}\" is too large to read ({} bytes)", Name(r), info.size);
  } else if (fs && r == &fs->archiveRequest && fs->wholeArchive == 0) {
    // Only the header and the directory are read; the members are streamed.
    uint8_t header[kSectorSize];
    rex::ByteView h(header, sizeof(header));
    const ReadSlot* s = FindReadSlot(slot);
    // Eight bytes are the least that hold the magic and directorySize.
    if (ReadSlotFileBlocking(slot, kSectorSize, header) && s->transferred >= 8 &&
        (std::memcmp(header, "FArc", 4) == 0 || std::memcmp(header, "FArC", 4) == 0)) {
      uint32_t directory_size = h.Be32(4);
      // For a file below 8 bytes the subtraction wraps to a huge number, so the second test is
      // needed as well.
      if (directory_size > info.size - 8 || info.size < 8) {
        rex::log::Error(kFs, "the directory of \"{}\" ({} bytes) runs past its end", Name(r),
                        directory_size);
      } else {
        // directorySize counts from offset 8: a directory of 4 bytes gives 12. The sum cannot
        // wrap, as it is at most the file's size, which has already been limited.
        r->length = directory_size + 8;
        r->fileSize = static_cast<uint32_t>(info.size);
        // The blocking read started at the file's beginning; the position goes back there for the
        // read of the whole directory.
        if (SeekSlotFile(slot, 0, 0)) return true;
      }
    } else {
      rex::log::Error(kFs, "\"{}\" has no archive header", Name(r));
    }
  } else if (GetSlotFileSize(slot, &r->length)) {
    r->fileSize = r->length;
    // A plain file is then taken only up to this length. If the file is shorter, PollRequestRead
    // fails the request.
    if (r->requestedLength != 0) r->length = r->requestedLength;
    return true;
  }
  // Every branch that did not return has failed with the slot still open, so it is closed before
  // the error is reported.
  CloseSlotFile(slot);
  r->slotId = 0;
  ReportReadError(r);
  return false;
}

bool StartRequestRead(FileRequest* r) {
  if (r->length > kMaxRoundableLength) {
    rex::log::Error(kFs, "\"{}\" is too large to read ({} bytes)", Name(r), r->length);
    ReportReadError(r);
    return false;
  }
  // An empty file still gets one sector, so its buffer is not null and the allocation test below
  // works for it.
  uint32_t size = RoundToSectors(r->length ? r->length : 1);
  // A buffer larger than its heap can ever give would be asked for until the wait limit.
  if (r->heapKind != kCrtHeapKind) {
    const uint64_t room = CurrentFileHeap().Capacity(r->heapKind);
    if (size > room) {
      rex::log::Error(kFs, "\"{}\" is too large to read ({} bytes): the heap it is read into holds {} bytes", Name(r),
                      r->length, room);
      ReportReadError(r);
      return false;
    }
  }
  r->data = HeapAllocateBlock(r->heapKind, size, r->fileName);
  if (!r->data) {
    // False without a report: the state is unchanged, and the next pump makes the next try.
    if (++r->memoryWaits < kMemoryWaitLimit) return false;
    rex::log::Error(kFs, "no memory for \"{}\" ({} bytes): the heaps could not give it in {} tries", Name(r),
                    size, kMemoryWaitLimit);
    ReportReadError(r);
    return false;
  }
  r->memoryWaits = 0;
  // Only a plain disc file is read here. Embedded files are copied in PollRequestRead, and members
  // are filled from the archive.
  if (r->state == kStateStartRead && r->source != kSourceOverlay) {
    if (!IssueOverlappedRead(static_cast<uint32_t>(r->slotId), 0, size, r->data)) {
      HeapFreeBlock(r->heapKind, r->data);
      r->data = nullptr;
      rex::log::Error(kFs, "cannot read \"{}\"", Name(r));
      ReportReadError(r);
      return false;
    }
  }
  return true;
}

bool PollRequestRead(FileRequest* r) {
  if (r->kind != 1) return false;
  if (r->source == kSourceOverlay) {
    // The copy is done within the call, so an embedded file is complete at its first poll.
    if (ReadEmbeddedFile(r->fileName, r->data, r->length)) return true;
    rex::log::Error(kFs, "cannot extract \"{}\" from the embedded archive", Name(r));
    ReportReadError(r);
    return false;
  }
  if (r->slotId == 0) return false;
  int32_t rc = CollectOverlappedRead(static_cast<uint32_t>(r->slotId));
  if (rc == kSlotComplete) {
    const ReadSlot* slot = FindReadSlot(static_cast<uint32_t>(r->slotId));
    // Compared with length and not with the rounded size that was asked for: a file of 77 bytes
    // transfers 77 of a whole sector and is complete.
    if (slot && slot->transferred < r->length) {
      // The file ended inside what was asked: not a whole file.
      rex::log::Error(kFs, "reading \"{}\" ended after {} of {} bytes", Name(r),
                      slot->transferred, r->length);
      ReportReadError(r);
      return false;
    }
    return true;
  }
  if (rc == kSlotFailed) {
    rex::log::Error(kFs, "reading \"{}\" failed", Name(r));
    ReportReadError(r);
  }
  return false;
}

uint8_t ReportReadError(FileRequest* r) {
  FileSystem* fs = g_fs;
  if (!fs) return 1;
  // Only the first failure is recorded and gets the failed state. Later ones change nothing, as
  // discErrorShown already makes HasFileFailed true for them.
  if (!fs->discErrorShown) {
    r->state = kStateFailed;
    NoteFirstFailure(fs, r, r->fileName);
  }
  return fs->discErrorShown;
}

// Frees the buffer and names but does not stop a read, which may still be writing into the buffer.
// Callers therefore use CancelFileRequest first.
uint32_t FreeFileBuffer(FileRequest* r) {
  if (r->kind == 1 && r->data) HeapFreeBlock(r->heapKind, r->data);
  r->data = nullptr;
  FreeRequestNames(r);
  r->state = kStateIdle;
  return 1;
}

// --- the sector stream ---------------------------------------------------------------------

uint32_t BeginSectorStream(FileRequest* request, int32_t index) {
  // Sets up the stream for one member and reads its first sector. With sectors of S bytes, a
  // member of 2S bytes at 3S + 100 is read from 3S with a skew of 100. The first sector gives S -
  // 100 useful bytes, the second S and the third the last 100.
  FileSystem* fs = g_fs;
  SectorStream& ss = fs->sectorStream;
  const ArchiveDirectory* dir = &fs->archiveDirectory;
  ss.remaining = GetArchiveEntrySize(dir, index);
  ss.destination = request->data;
  ss.delivered = 0;
  ss.current = 0;
  uint32_t start = GetArchiveEntryOffset(dir, index);
  if (uint64_t{start} + ss.remaining > 0xFFFFFFFFull - (kSectorSize - 1)) {
    // Its sectors would reach past what a 32-bit read offset can name.
    rex::log::Error(kFs, "member \"{}\" lies beyond the readable part of its archive",
                    Name(request));
    return 0;
  }
  ss.offset = start & ~(kSectorSize - 1);
  uint32_t skew = start - ss.offset;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ss.remaining} + skew, kSectorSize));
  SectorBuffer& sb = ss.sectors[0];
  sb.readLength = RoundToSectors(n);
  sb.dataLength = n - skew;
  sb.consumed = 0;
  // Useful bytes start after the skew; those before belong to whatever precedes the member in the
  // archive.
  sb.data = sb.buffer + skew;
  return IssueOverlappedRead(static_cast<uint32_t>(fs->archiveRequest.slotId), ss.offset,
                             sb.readLength, sb.buffer);
}

uint32_t IssueNextSector() {
  FileSystem* fs = g_fs;
  SectorStream& ss = fs->sectorStream;
  SectorBuffer& sb = ss.sectors[ss.current];
  // From the second sector on, reads start on a sector boundary inside the member, so there is no
  // skew.
  sb.data = sb.buffer;
  uint32_t n = std::min(ss.remaining, kSectorSize);
  sb.dataLength = n;
  sb.readLength = RoundToSectors(n);
  sb.consumed = 0;
  return IssueOverlappedRead(static_cast<uint32_t>(fs->archiveRequest.slotId), ss.offset,
                             sb.readLength, sb.buffer);
}

void AdvanceSectorStream() {
  SectorStream& ss = g_fs->sectorStream;
  const SectorBuffer& sb = ss.sectors[ss.current];
  // The offset moves by the whole sectors read, but remaining only by the useful bytes, since the
  // skew of the first sector is not part of the member.
  ss.offset += sb.readLength;
  ss.remaining -= std::min(ss.remaining, sb.dataLength);
  ss.current = 1 - ss.current;
}

int32_t StepPlainMemberRead(FileRequest*, uint32_t slot_id) {
  FileSystem* fs = g_fs;
  SectorStream& ss = fs->sectorStream;
  int32_t rc = CollectOverlappedRead(slot_id);
  if (rc != kSlotComplete) return rc;
  if (!SectorComplete(fs, ss.current)) return kSlotFailed;
  const SectorBuffer& sb = ss.sectors[ss.current];
  CopyIntoRequestData(ss.destination, sb.data, sb.dataLength);
  ss.destination += sb.dataLength;
  AdvanceSectorStream();
  if (ss.remaining != 0) return IssueNextSector() ? kSlotPending : kSlotFailed;
  return kSlotComplete;
}

}  // namespace title::files
