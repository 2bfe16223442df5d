// The archive embedded in the program's image: its section, its directory in the storage state,
// and the lookups the file layer asks before it goes to the device.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "rex/platform/image_section.h"
#include "title/live/storage/storage.h"
#include "title/live/storage/storage_constants.h"
#include "title/live/storage/storage_log.h"

// The linker's bounds of the embedded-archive section, present when some object of the program
// puts data into it (the runtime's section lookup knows only its own sections).
extern "C" {
// Weak, so a program in which no object fills the section still links; both symbols then have a
// null address, which LinkedArchiveSection tests before it uses them.
extern const uint8_t __start_zqrovl[] __attribute__((weak, visibility("hidden")));
extern const uint8_t __stop_zqrovl[] __attribute__((weak, visibility("hidden")));
}

namespace title::live {

// The linker forms the bounds' names from the section's name, so renaming the constant alone would
// leave the symbols bounding another section or none.
static_assert(std::string_view(kEmbeddedArchiveSectionName) == "zqrovl",
              "the section's bounds symbols above carry its name");

namespace {

// The bytes between the linker's two bounds, or an empty span when either is absent or nothing
// lies between them. The bounds are compared as integers because to the language they are two
// unrelated arrays, whose pointers must not be subtracted.
std::span<const uint8_t> LinkedArchiveSection() {
  if (__start_zqrovl == nullptr || __stop_zqrovl == nullptr) return {};
  const auto start = reinterpret_cast<uintptr_t>(&__start_zqrovl[0]);
  const auto stop = reinterpret_cast<uintptr_t>(&__stop_zqrovl[0]);
  if (stop <= start) return {};
  return {&__start_zqrovl[0], static_cast<size_t>(stop - start)};
}

bool IsSeparator(char c) { return std::find(std::begin(kPathSeparators), std::end(kPathSeparators), c) != std::end(kPathSeparators); }

// The entry named like the path's file-name part, or -1.
int32_t FindEmbeddedEntry(const char* path) {
  const files::ArchiveDirectory* archive = &GetStorageState().embedded_archive;
  if (path == nullptr || !files::IsArchiveLoaded(archive)) return -1;
  std::string name;
  // Directories and drives are dropped before the search, so "data/stored.bin" and "stored.bin"
  // reach the same entry.
  GetPathFileName(&name, path);
  return files::FindArchiveEntry(archive, name.c_str());
}

// The bytes a reader must provide for an entry. An unpacked size of 0 means falling back to the
// entry's plain size; a negative index, as a failed lookup gives, counts as 0 bytes.
uint32_t EntrySize(int32_t index) {
  const files::ArchiveDirectory* archive = &GetStorageState().embedded_archive;
  if (index < 0) return 0;
  const uint32_t unpacked = files::GetArchiveEntryUnpackedSize(archive, index);
  return unpacked != 0 ? unpacked : files::GetArchiveEntrySize(archive, index);
}

}  // namespace

const void* GetModuleHandleByName(const char* name) {
  // Only the program's own image is known.
  return name == nullptr ? rex::platform::GetOwnImageBase() : nullptr;
}

// Returns 1 and fills the outputs that are not null, or returns 0 and leaves both as they were.
uint32_t FindModuleSection(const void* module, const char* name, const uint8_t** data, uint32_t* size) {
  if (module == nullptr || name == nullptr) return 0;
  std::span<const uint8_t> section = rex::platform::FindImageSection(module, name);
  // The linker's bounds describe this program alone, so they stand in only for its own image and
  // only for the archive's name.
  if (section.empty() && module == rex::platform::GetOwnImageBase() &&
      std::string_view(name) == kEmbeddedArchiveSectionName) {
    section = LinkedArchiveSection();
  }
  // The size is handed out in 32 bits; a larger section is refused rather than cut short.
  if (section.empty() || section.size() > UINT32_MAX) return 0;
  if (data != nullptr) *data = section.data();
  if (size != nullptr) *size = static_cast<uint32_t>(section.size());
  return 1;
}

void LoadEmbeddedArchive() {
  files::ArchiveDirectory* archive = &GetStorageState().embedded_archive;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (FindModuleSection(GetModuleHandleByName(nullptr), kEmbeddedArchiveSectionName, &data, &size) == 0) return;
  if (files::ParseArchiveDirectory(archive, data, size) == 0) {
    // A section that is not an archive serves no file.
    rex::log::Warning(kStorage, "the embedded archive section ({} bytes) is not an archive; it serves no file", size);
    // Drops whatever the failed parse may have left, so later lookups find no entry.
    files::ClearFileList(archive);
  }
}

// The output is emptied before the path is read, so the path must not point into that same string.
// For "a/b\c:stored.bin" the last separator is the colon, which gives "stored.bin"; for "dir/"
// nothing follows position 3 and the result stays empty.
void GetPathFileName(std::string* out, const char* path) {
  if (out == nullptr) return;
  out->clear();
  if (path == nullptr) return;
  const std::string_view p(path);
  size_t pos = std::string_view::npos;
  for (size_t i = p.size(); i-- > 0;) {
    if (IsSeparator(p[i])) {
      pos = i;
      break;
    }
  }
  if (pos == std::string_view::npos) {
    out->assign(p);
  } else if (pos + 1 < p.size()) {
    out->assign(p.substr(pos + 1));
  }
}

bool HasEmbeddedFile(const char* path) { return FindEmbeddedEntry(path) >= 0; }

// A missing file and an entry of no bytes both give 0; HasEmbeddedFile tells them apart.
uint32_t GetEmbeddedFileSize(const char* path) { return EntrySize(FindEmbeddedEntry(path)); }

bool ReadEmbeddedFile(const char* path, uint8_t* destination, uint32_t capacity) {
  const int32_t index = FindEmbeddedEntry(path);
  if (index < 0 || destination == nullptr) return false;
  // The extraction takes no capacity, so the size has to be checked before it; a short buffer is
  // refused whole and stays unwritten.
  if (capacity < EntrySize(index)) return false;
  return files::ExtractArchiveEntry(&GetStorageState().embedded_archive, destination, index) != 0;
}

// Removes the entries whose data pointer is set and keeps the others in their order, so the
// indexes of the kept ones may shift.
void ClearEmbeddedArchive(files::ArchiveDirectory* directory) {
  if (directory == nullptr) return;
  std::erase_if(directory->entries, [](const files::ArchiveEntry& e) { return e.data != nullptr; });
}

void DestroyEmbeddedArchive(files::ArchiveDirectory* directory) {
  if (directory == nullptr) return;
  ClearEmbeddedArchive(directory);
  files::ResetFileList(directory);
}

}  // namespace title::live
