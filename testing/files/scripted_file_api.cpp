/*
 * Simulates a handle-based file API over a map of byte vectors, without waiting on anything real.
 * A file handle's object holds a key into that map, so its bytes are looked up anew on each call;
 * only a replacing handle carries bytes of its own. Reads and writes on a valid handle take the
 * next queued script, which has them finish at once, fail, or be parked under their Overlapped
 * pointer. A parked request moves its bytes when GetAsyncFileResult settles it, so its buffer must
 * live until then. Closing a handle drops its parked requests and settles whether staged bytes
 * become the file.
 */
#include "testing/files/scripted_file_api.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rex::files {

// Lower case and backslashes make "Game:/Data/A.bin" and "game:\data\a.bin" the same file.
std::string ScriptedFileApi::Key(std::string_view path) {
  std::string key;
  for (char c : path) {
    if (c == '/') c = '\\';
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return key;
}

void ScriptedFileApi::AddFile(std::string path, std::vector<uint8_t> bytes) {
  files_[Key(path)] = std::move(bytes);
}

void ScriptedFileApi::RemoveFile(const std::string& path) { files_.erase(Key(path)); }

int ScriptedFileApi::open_files() const {
  return static_cast<int>(std::count_if(objects_.begin(), objects_.end(),
                                        [](const auto& o) { return o.second.is_file; }));
}

const std::vector<uint8_t>* ScriptedFileApi::FileBytes(const std::string& path) const {
  auto f = files_.find(Key(path));
  return f == files_.end() ? nullptr : &f->second;
}

// A replacing handle reads its own staged bytes, while plain handles still get the old file. The
// result is null for finds, events and files removed after a plain open.
const std::vector<uint8_t>* ScriptedFileApi::FileOf(Handle h) {
  auto it = objects_.find(h);
  if (it == objects_.end() || !it->second.is_file) return nullptr;
  if (it->second.replacing) return &it->second.staged;
  auto f = files_.find(it->second.key);
  return f == files_.end() ? nullptr : &f->second;
}

std::vector<uint8_t>* ScriptedFileApi::WriteTargetOf(Handle h) {
  auto it = objects_.find(h);
  if (it == objects_.end() || !it->second.is_file || !it->second.writable) return nullptr;
  if (it->second.replacing) return &it->second.staged;
  auto f = files_.find(it->second.key);
  return f == files_.end() ? nullptr : &f->second;
}

Handle ScriptedFileApi::OpenFileHandle(std::string_view path, uint32_t access, uint32_t,
                                       uint32_t creation_disposition, uint32_t) {
  opens.emplace_back(path);
  std::string key = Key(path);
  const bool write = (access & kGenericWrite) != 0;
  if ((creation_disposition != kOpenExisting && !write) ||
      (creation_disposition != kOpenExisting && creation_disposition != kCreateNew &&
       creation_disposition != kCreateAlways)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidHandle;
  }
  // Compared with the path exactly as passed, not with its Key, so case and slashes must match the
  // entry.
  if (failing_opens.count(std::string(path))) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  const bool exists = files_.count(key) != 0;
  if (creation_disposition == kOpenExisting && !exists) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  if (creation_disposition == kCreateNew) {
    if (exists) {
      SetLastErrorCode(kErrorFileExists);
      return kInvalidHandle;
    }
    // The new file exists from here on, even if nothing is ever written to it; kCreateAlways
    // touches the map only at the close.
    files_[key] = {};
  }
  Handle h = next_handle_++;
  Object o{true, key, 0};
  o.writable = write;
  o.replacing = creation_disposition == kCreateAlways;
  objects_[h] = std::move(o);
  return h;
}

uint32_t ScriptedFileApi::CopyIn(Handle file, const uint8_t* source, uint32_t length, uint64_t offset,
                                 const WriteScript& script) {
  std::vector<uint8_t>* target = WriteTargetOf(file);
  if (!target || (!source && length != 0)) return 0;
  uint32_t n = length;
  if (script.outcome == WriteOutcome::kShort) n = std::min(n, script.short_count);
  if (script.outcome == WriteOutcome::kError) n = 0;
  if (n == 0) return 0;
  // Bytes between the old end and the offset become zero: 4 bytes at offset 10 of a 6-byte file
  // give 14 bytes, with 6 to 9 zero.
  if (target->size() < offset + n) target->resize(static_cast<size_t>(offset + n));
  std::memcpy(target->data() + offset, source, n);
  return n;
}

bool ScriptedFileApi::WriteFileData(Handle file, const void* buffer, uint32_t length, uint32_t* bytes,
                                    Overlapped* overlapped) {
  // Handles opened without write access fail here too, before a queued script is used up.
  if (!WriteTargetOf(file)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  WriteScript script = default_write_script;
  if (!write_scripts_.empty()) {
    script = write_scripts_.front();
    write_scripts_.pop_front();
  }
  Object& o = objects_[file];
  if (script.outcome == WriteOutcome::kIssueError) {
    // On a replacing handle this mark makes the close keep the old file, even if later writes
    // succeed.
    o.write_failed = true;
    SetLastErrorCode(script.error);
    return false;
  }
  const uint64_t offset = overlapped ? ((uint64_t{overlapped->offset_high} << 32) | overlapped->offset) : o.position;
  const auto* source = static_cast<const uint8_t*>(buffer);
  // A write without an Overlapped cannot stay pending, so its script is settled here and
  // pending_polls is ignored. Such a write moves the position by the bytes stored; an overlapped
  // one leaves it alone.
  if (!overlapped || script.outcome == WriteOutcome::kAtOnce) {
    const uint32_t n = CopyIn(file, source, length, offset, script);
    if (!overlapped) objects_[file].position = offset + n;
    if (bytes) *bytes = n;
    if (n != length) {
      objects_[file].write_failed = true;
      // An 8-byte write scripted kShort with a short_count of 3 stores 3 bytes and fails with
      // kErrorDiskFull.
      SetLastErrorCode(script.outcome == WriteOutcome::kError ? script.error : kErrorDiskFull);
      return false;
    }
    return true;
  }
  Pending p{file, const_cast<uint8_t*>(source), length, offset, {}};
  p.write = true;
  p.write_script = script;
  pending_[overlapped] = p;
  SetLastErrorCode(kErrorIoPending);
  return false;
}

bool ScriptedFileApi::GetFileSize64(Handle file, uint64_t* size) {
  const std::vector<uint8_t>* data = FileOf(file);
  if (!data) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  if (size) *size = data->size();
  return true;
}

uint32_t ScriptedFileApi::CopyOut(const Pending& p) {
  auto it = objects_.find(p.file);
  const std::vector<uint8_t>* bytes = FileOf(p.file);
  if (!bytes || !p.buffer || p.offset >= bytes->size()) return 0;
  // From a 100-byte file, 20 bytes at offset 90 give 10; kEndOfFile with a short_count of 4 cuts
  // that to 4.
  uint64_t n = std::min<uint64_t>(p.length, bytes->size() - p.offset);
  if (p.script.outcome == Outcome::kEndOfFile) n = std::min<uint64_t>(n, p.script.short_count);
  std::memcpy(p.buffer, bytes->data() + p.offset, static_cast<size_t>(n));
  // Unlike writes, overlapped reads move the handle's position as well.
  if (it != objects_.end()) it->second.position = p.offset + n;
  return static_cast<uint32_t>(n);
}

bool ScriptedFileApi::ReadFileData(Handle file, void* buffer, uint32_t length, uint32_t* bytes,
                                   Overlapped* overlapped) {
  const std::vector<uint8_t>* data = FileOf(file);
  if (!data) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  ReadScript script = default_script;
  if (!scripts_.empty()) {
    script = scripts_.front();
    scripts_.pop_front();
  }
  uint64_t offset = overlapped ? ((uint64_t{overlapped->offset_high} << 32) | overlapped->offset)
                               : objects_[file].position;
  // Logged before the script is applied, so reads that fail on issue or start past the end appear
  // too.
  reads_log_.push_back(ReadLog{objects_[file].key, offset, length});
  Pending p{file, static_cast<uint8_t*>(buffer), length, offset, script};
  if (script.outcome == Outcome::kIssueError) {
    SetLastErrorCode(script.error);
    return false;
  }
  // kError passes this check so that an overlapped read gets its scripted error even when it
  // starts at or past the end.
  if (offset >= data->size() && script.outcome != Outcome::kError) {
    if (bytes) *bytes = 0;
    SetLastErrorCode(kErrorHandleEof);
    return false;
  }
  if (!overlapped || script.outcome == Outcome::kAtOnce) {
    uint32_t n = CopyOut(p);
    if (bytes) *bytes = n;
    return true;
  }
  pending_[overlapped] = p;
  SetLastErrorCode(kErrorIoPending);
  return false;
}

bool ScriptedFileApi::GetAsyncFileResult(Handle file, Overlapped* overlapped, uint32_t* bytes,
                                         bool wait) {
  // Querying does not remove the entry; closing its file handle does. A query with another handle
  // is refused.
  auto it = pending_.find(overlapped);
  if (it == pending_.end() || it->second.file != file) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  Pending& p = it->second;
  if (p.write && !p.done) {
    // With a pending_polls of 2, two calls without wait fail with kErrorIoIncomplete and the third
    // settles the write; a call with wait settles it at once.
    if (!wait && p.write_script.pending_polls > 0) {
      --p.write_script.pending_polls;
      SetLastErrorCode(kErrorIoIncomplete);
      return false;
    }
    p.done = true;
    p.bytes = CopyIn(file, p.buffer, p.length, p.offset, p.write_script);
    p.ok = p.bytes == p.length && p.write_script.outcome != WriteOutcome::kError;
    p.error = p.write_script.outcome == WriteOutcome::kError ? p.write_script.error : kErrorDiskFull;
    if (!p.ok) objects_[file].write_failed = true;
  }
  if (!p.done) {
    if (!wait && p.script.pending_polls > 0) {
      --p.script.pending_polls;
      SetLastErrorCode(kErrorIoIncomplete);
      return false;
    }
    // The outcome is settled once; later queries of the same block give it again.
    p.done = true;
    switch (p.script.outcome) {
      case Outcome::kError:
        p.ok = false;
        p.error = p.script.error;
        break;
      case Outcome::kEndOfFile:
        p.bytes = CopyOut(p);
        p.ok = false;
        p.error = kErrorHandleEof;
        break;
      default:
        p.bytes = CopyOut(p);
        p.ok = true;
        break;
    }
  }
  // The count goes out before the result is judged, so a short transfer reports both its bytes and
  // its error.
  if (bytes) *bytes = p.bytes;
  if (!p.ok) SetLastErrorCode(p.error);
  return p.ok;
}

bool ScriptedFileApi::SetFilePosition(Handle file, int64_t distance, uint64_t* new_position,
                                      uint32_t method) {
  const std::vector<uint8_t>* data = FileOf(file);
  if (!data || method > 2) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  Object& o = objects_[file];
  int64_t base = method == 0 ? 0 : method == 1 ? static_cast<int64_t>(o.position)
                                               : static_cast<int64_t>(data->size());
  // Positions past the end are allowed, negative ones refused: from the end of a 100-byte file,
  // -10 gives 90 and -101 fails.
  if (base + distance < 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  o.position = static_cast<uint64_t>(base + distance);
  if (new_position) *new_position = o.position;
  return true;
}

bool ScriptedFileApi::QueryFileInformation(Handle file, FileInformation* out) {
  const std::vector<uint8_t>* data = FileOf(file);
  if (!data) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  if (out) {
    *out = FileInformation{};
    out->attributes = kFileAttributeNormal;
    out->size_high = static_cast<uint32_t>(uint64_t{data->size()} >> 32);
    out->size_low = static_cast<uint32_t>(data->size());
  }
  return true;
}

Handle ScriptedFileApi::FindFirstFileEntry(std::string_view path, FindData* out) {
  finds.emplace_back(path);
  // The path is looked up as one whole key, so wildcards have no special meaning and at most one
  // entry is found.
  auto it = files_.find(Key(path));
  if (it == files_.end()) {
    SetLastErrorCode(kErrorFileNotFound);
    return kInvalidHandle;
  }
  if (out) {
    *out = FindData{};
    out->attributes = kFileAttributeNormal;
    out->size_low = static_cast<uint32_t>(it->second.size());
    // The name comes from the key and is therefore lower-case. Without a backslash, find_last_of
    // gives npos, and adding 1 wraps to 0, which keeps the whole key.
    out->name = it->first.substr(it->first.find_last_of('\\') + 1);
  }
  Handle h = next_handle_++;
  // With is_file false, the handle stays out of open_files and the file calls refuse it.
  objects_[h] = Object{false, {}, 0};
  return h;
}

Handle ScriptedFileApi::CreateEventObject(bool, bool) {
  ++events_created;
  Handle h = next_handle_++;
  objects_[h] = Object{false, {}, 0};
  return h;
}

bool ScriptedFileApi::CloseObjectHandle(Handle handle) {
  ++closes;
  auto it = objects_.find(handle);
  if (it == objects_.end()) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  bool dropped_write = false;
  for (auto p = pending_.begin(); p != pending_.end();) {
    if (p->second.file != handle) {
      ++p;
      continue;
    }
    // A write never settled by GetAsyncFileResult has stored nothing, so a replacement that still
    // has one counts as incomplete and the old file stays.
    if (p->second.write && !p->second.done) dropped_write = true;
    p = pending_.erase(p);
  }
  if (it->second.replacing) {
    if (it->second.write_failed || dropped_write) {
      ++dropped_replacements;
    } else {
      files_[it->second.key] = std::move(it->second.staged);
      ++replacements;
    }
  }
  objects_.erase(it);
  return true;
}

void ScriptedFileApi::SleepMs(uint32_t) { ++sleeps; }

uint32_t ScriptedFileApi::SetFileCacheSize(uint32_t bytes) {
  uint32_t old = cache_size;
  cache_size = bytes;
  return old;
}

uint32_t ScriptedFileApi::StartAsyncReadService(const void*) {
  // Starts refused because the service already runs are counted too.
  ++service_starts;
  if (service_running) return kErrorAlreadyExists;
  service_running = true;
  return 0;
}

void ScriptedFileApi::StopAsyncReadService() {
  ++service_stops;
  service_running = false;
}

}  // namespace rex::files
