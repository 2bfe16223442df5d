// The save-data request's steps over the content store and the file API: the device selector,
// the enumeration of the title's packages, opening a package for reading or writing, closing
// it, its creator; the read steps of the save file; the package creation, the space check and
// the write of the save file behind its header.
#include <cstring>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "rex/files/file_api.h"
#include "title/memory/memory.h"
#include "title/live/save_data/save_data.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/live/storage/storage_log.h"
#include "title/live/live_values.h"

namespace title::live {

namespace xam = platform::xam;
namespace rf = rex::files;

namespace {

uint32_t LastFileError() { return rf::FileApi::GetLastErrorCode(); }

void ClosePackageEvent(SaveContext& c) {
  if (c.package_event != 0) xam::CloseObjectHandle(c.package_event);
  c.package_event = 0;
}

// Unmounts the save root with the request record and waits for the close to be over; the
// close's result (a package being made that cannot be finished fails its close).
uint32_t UnmountAndWait(SaveContext& c) {
  c.async = xam::XOverlapped{};
  c.async.event = c.package_event;
  xam::UnmountContentPackage(CurrentLiveTitleValues().saveRoot.c_str(), &c.async);
  return xam::GetAsyncResult(&c.async, nullptr, 1);
}

// A save whose own steps went well fails when a close does (the file's, which commits it, or
// the package's, which finishes a new package): the save is then not there, and the player is
// told as of any failed save.
uint32_t CloseResult(uint32_t result, uint32_t closed) {
  if (result != 0 || closed == 0) return result;
  rex::log::Warning(kStorage, "the save file or its package could not be closed ({}); the save failed", closed);
  return closed;
}

void FreeFileBuffer(SaveContext& c) {
  if (c.file_buffer != nullptr) memory::HeapFree(7, memory::GuestAddressOf(c.file_buffer));
  c.file_buffer = nullptr;
}

// Closes the file; 0, or the close's error (a replacing write is committed at its close).
uint32_t CloseFile(SaveContext& c) {
  uint32_t r = 0;
  if (c.file != 0 && !rf::CurrentFileApi().CloseObjectHandle(c.file)) r = LastFileError();
  c.file = 0;
  return r;
}

// The read steps' clean-up: buffer, file, then the package (its close waited for).
uint32_t ReadCleanUp(SaveContext& c, uint32_t result) {
  FreeFileBuffer(c);
  CloseFile(c);
  if (c.package_event != 0) {
    UnmountAndWait(c);
    ClosePackageEvent(c);
  }
  return result;
}

// The block handler's verdict on what was read: 0 accepted, else error 5 and 1627.
uint32_t HandBlock(SaveContext& c, uint32_t byte_count) {
  if (!c.on_block_read) return 0;
  if (c.on_block_read(c.file_buffer, byte_count) != 0) return 0;
  c.error = kSaveErrorCorrupt;
  return xam::kErrorFunctionFailed;
}

// The shortfall of a full device in whole kilobytes, rounded up.
uint32_t KilobytesShort(uint64_t needed, uint64_t free_bytes) {
  return static_cast<uint32_t>((needed - free_bytes + 1023) >> 10);
}

}  // namespace

// --- device, enumeration, packages ------------------------------------------------------------------

uint8_t ShowDeviceSelector(SaveContext& c) {
  if (IsSystemUiVisible() != 0) return 0;
  c.async = xam::XOverlapped{};
  c.device = 0;
  const uint32_t flags = c.kind == kSaveKindLoad ? kSelectorFlagsLoad : 0;
  const uint32_t r = xam::ShowDeviceSelectorDialog(static_cast<uint32_t>(c.user), xam::kContentTypeSavedGame, flags,
                                                   c.bytes_needed, &c.device, &c.async);
  return r == xam::kErrorIoPending ? 1 : 0;
}

uint8_t StartContentEnumeration(SaveContext& c, uint32_t content_type) {
  c.list_count = 0;
  c.list_index = 0;
  if (c.device == 0) return 0;
  if (xam::QueryStorageDeviceData(c.device, &c.device_data) != 0) return 0;
  uint32_t buffer_size = 0;
  if (xam::OpenContentEnumeration(static_cast<uint32_t>(c.user), c.device, content_type, 0, kContentBatch,
                                  &buffer_size, &c.enumerator) != 0) {
    return 0;
  }
  c.async = xam::XOverlapped{};
  xam::EnumerateItems(c.enumerator, c.enum_buffer, sizeof c.enum_buffer, nullptr, &c.async);
  return 1;
}

uint8_t CollectEnumeratedContent(SaveContext& c, const char* filter) {
  if (c.async.status == xam::kErrorIoPending) return 0;
  uint32_t count = 0;
  const uint32_t r = xam::GetAsyncResult(&c.async, &count, 0);
  if (r == xam::kErrorIoIncomplete) return 0;
  if (r == 0 && count > 0) {
    // The buffer holds ten records: a larger count is the platform's fault and is clamped.
    if (count > kContentBatch) {
      rex::log::Warning(kStorage, "an enumeration answered {} records for a buffer of {}", count, kContentBatch);
      count = kContentBatch;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // The 42-byte name need not be terminated: compare a terminated copy.
      char name[kContentFileNameSize + 1] = {};
      std::memcpy(name, c.enum_buffer[i].file_name, kContentFileNameSize);
      if (filter == nullptr || std::strstr(name, filter) == nullptr) continue;
      if (c.list != nullptr && c.list_count < kContentListCapacity) c.list[c.list_count++] = c.enum_buffer[i];
    }
    c.async = xam::XOverlapped{};
    xam::EnumerateItems(c.enumerator, c.enum_buffer, sizeof c.enum_buffer, nullptr, &c.async);
    return 0;
  }
  xam::CloseObjectHandle(c.enumerator);
  c.enumerator = 0xFFFFFFFF;
  return 1;
}

uint32_t OpenContentForRead(SaveContext& c, xam::XContentData* record, const char* path) {
  if (record == nullptr) return 0xFFFFFFFF;
  c.package_event = xam::CreateEventObject(0, 0);
  if (c.package_event == 0) return 0xFFFFFFFF;
  c.async = xam::XOverlapped{};
  c.async.event = c.package_event;
  const uint32_t r = xam::MountContentPackage(static_cast<uint32_t>(c.user), CurrentLiveTitleValues().saveRoot.c_str(), record,
                                              xam::kContentOpenExisting, nullptr, nullptr, &c.async);
  // A mount that is over at once is still polled as a pending one: the read step takes it.
  if (r == xam::kErrorIoPending || r == 0) {
    c.read_path = path;
    return xam::kErrorIoPending;
  }
  ClosePackageEvent(c);
  return r;
}

uint32_t OpenSaveContentPackage(SaveContext& c) {
  size_t n = 0;
  while (n < kContentDisplayNameUnits && c.display_name[n] != 0) ++n;
  std::memset(c.create_item->display_name, 0, sizeof c.create_item->display_name);
  std::memcpy(c.create_item->display_name, c.display_name, n * sizeof(char16_t));
  c.async = xam::XOverlapped{};
  c.async.event = c.package_event;
  uint32_t r = xam::MountContentPackage(static_cast<uint32_t>(c.user), CurrentLiveTitleValues().saveRoot.c_str(), c.create_item,
                                        xam::kContentCreateAlways | xam::kContentNoProfileTransfer, nullptr, nullptr,
                                        &c.async);
  // Over at once: handled as pending and then complete, so the write still follows.
  if (r == 0) r = xam::kErrorIoPending;
  if (r != xam::kErrorIoPending) {
    ClosePackageEvent(c);
    c.create_item = nullptr;
  }
  return r;
}

uint32_t CloseContentPackage(SaveContext& c) {
  if (c.package_event == 0) return 0;
  uint32_t bytes = 0;
  uint32_t result = 0;
  if (!rf::CurrentFileApi().GetAsyncFileResult(c.file, &c.file_async, &bytes, false)) {
    result = LastFileError();
    if (result == rf::kErrorIoIncomplete) return xam::kErrorIoIncomplete;
  } else if (bytes != c.file_size) {
    // A write that stopped short is a failed save; the old file stays (the close drops it).
    result = xam::kErrorFunctionFailed;
    c.error = kSaveErrorOther;
  }
  FreeFileBuffer(c);
  result = CloseResult(result, CloseFile(c));
  c.create_item = nullptr;
  result = CloseResult(result, UnmountAndWait(c));
  ClosePackageEvent(c);
  return result;
}

uint8_t CheckSaveCreator(SaveContext& c, const xam::XContentData* record) {
  if (record == nullptr) return 0;
  uint32_t is_creator = 0;
  if (xam::QueryContentCreator(static_cast<uint32_t>(c.user), record, &is_creator, nullptr, nullptr) != 0) return 0;
  return is_creator == 1 ? 1 : 0;
}

// --- reading the save file -------------------------------------------------------------------------

uint32_t ReadSaveStep(SaveContext& c) {
  if (c.package_event == 0) return 0;
  if (c.file != 0) return FinishSaveRead(c);
  const uint32_t r = ReadSaveFile(c);
  return r == xam::kErrorIoPending ? xam::kErrorIoIncomplete : r;
}

uint32_t ReadSaveFile(SaveContext& c) {
  const uint32_t mounted = xam::GetAsyncResult(&c.async, nullptr, 0);
  if (mounted == xam::kErrorIoIncomplete) return xam::kErrorIoIncomplete;
  if (mounted != 0) return ReadCleanUp(c, mounted);
  rf::FileApi& api = rf::CurrentFileApi();
  const rf::Handle h = api.OpenFileHandle(c.read_path != nullptr ? c.read_path : c.file_path, rf::kGenericRead,
                                             rf::kFileShareRead, rf::kOpenExisting,
                                             rf::kFileFlagOverlapped | rf::kFileAttributeNormal);
  if (h == rf::kInvalidHandle) {
    c.file = 0;
    return ReadCleanUp(c, LastFileError());
  }
  c.file = h;
  uint64_t size = 0;
  if (!api.GetFileSize64(h, &size)) return ReadCleanUp(c, LastFileError());
  // A save file is small: anything larger is not one, and is not given a buffer of its size.
  if (size > kMaxSaveFileSize) {
    rex::log::Warning(kStorage, "the save file holds {} bytes, more than a save can; it is taken as corrupt", size);
    return ReadCleanUp(c, xam::kErrorFileCorrupt);
  }
  const uint32_t address = size == 0 ? 0 : memory::HeapAllocate(7, static_cast<uint32_t>(size), 0, 0);
  if (address == 0) return ReadCleanUp(c, xam::kErrorFunctionFailed);
  c.file_buffer = memory::HostPointer(address);
  c.file_async = rf::Overlapped{};
  uint32_t bytes = 0;
  if (api.ReadFileData(h, c.file_buffer, static_cast<uint32_t>(size), &bytes, &c.file_async)) {
    return ReadCleanUp(c, HandBlock(c, static_cast<uint32_t>(size)));
  }
  const uint32_t e = LastFileError();
  if (e == rf::kErrorIoPending) return xam::kErrorIoPending;
  return ReadCleanUp(c, e);
}

uint32_t FinishSaveRead(SaveContext& c) {
  uint32_t bytes = 0;
  uint32_t result = 0;
  if (rf::CurrentFileApi().GetAsyncFileResult(c.file, &c.file_async, &bytes, false)) {
    result = HandBlock(c, bytes);
  } else {
    result = LastFileError();
    if (result == rf::kErrorIoIncomplete) return xam::kErrorIoIncomplete;
  }
  return ReadCleanUp(c, result);
}

// --- writing the save file -------------------------------------------------------------------------

namespace {

// The record of a package being made (one at a time).
xam::XContentData g_new_package;

}  // namespace

uint32_t CreateSaveContent(SaveContext& c, xam::XContentData* item) {
  c.package_event = xam::CreateEventObject(0, 0);
  if (c.package_event == 0) return 0xFFFFFFFF;
  c.async = xam::XOverlapped{};
  c.async.event = c.package_event;
  if (item != nullptr) {
    uint32_t r = xam::MountContentPackage(static_cast<uint32_t>(c.user), CurrentLiveTitleValues().saveRoot.c_str(), item,
                                          xam::kContentOpenExisting, nullptr, nullptr, &c.async);
    if (r == 0) r = xam::kErrorIoPending;  // over at once: polled as pending, then complete
    if (r == xam::kErrorIoPending) {
      c.opened_item = item;
      return r;
    }
    ClosePackageEvent(c);
    return r;
  }
  g_new_package = xam::XContentData{};
  if (c.device_data.free_bytes < c.bytes_needed) {
    ClosePackageEvent(c);
    c.error = kSaveErrorDeviceFull;
    c.kilobytes_short = KilobytesShort(c.bytes_needed, c.device_data.free_bytes);
    return 0xFFFFFFFF;
  }
  std::memcpy(g_new_package.file_name, c.content_name, kContentFileNameSize);
  g_new_package.content_type = xam::kContentTypeSavedGame;
  g_new_package.device_id = c.device;
  c.create_item = &g_new_package;
  return OpenSaveContentPackage(c);
}

uint32_t WriteSaveStep(SaveContext& c) {
  if (c.package_event == 0) return 0;
  if (c.opened_item != nullptr) {
    const uint32_t r = OpenSaveForWrite(c);
    return r == xam::kErrorIoPending ? xam::kErrorIoIncomplete : r;
  }
  if (c.file == 0) {
    const uint32_t r = WriteSaveFile(c);
    return r == xam::kErrorIoPending ? xam::kErrorIoIncomplete : r;
  }
  return CloseContentPackage(c);
}

uint32_t OpenSaveForWrite(SaveContext& c) {
  const uint32_t mounted = xam::GetAsyncResult(&c.async, nullptr, 0);
  if (mounted == xam::kErrorIoIncomplete) return xam::kErrorIoIncomplete;
  if (mounted != 0) {
    // The mount failed: nothing is open, so nothing stays referred to.
    ClosePackageEvent(c);
    c.opened_item = nullptr;
    return mounted;
  }
  rf::FileApi& api = rf::CurrentFileApi();
  int64_t needed = 0;
  const rf::Handle h =
      api.OpenFileHandle(c.file_path, rf::kGenericRead, 0, rf::kOpenExisting, rf::kFileAttributeNormal);
  if (h == rf::kInvalidHandle) {
    const uint32_t e = LastFileError();
    if (e != rf::kErrorFileNotFound) {
      xam::UnmountContentPackage(CurrentLiveTitleValues().saveRoot.c_str(), nullptr);
      ClosePackageEvent(c);
      c.opened_item = nullptr;
      return e;
    }
    needed = c.file_size;
  } else {
    uint64_t size = 0;
    const bool sized = api.GetFileSize64(h, &size);
    const uint32_t e = LastFileError();
    api.CloseObjectHandle(h);
    if (!sized) {
      xam::UnmountContentPackage(CurrentLiveTitleValues().saveRoot.c_str(), nullptr);
      ClosePackageEvent(c);
      c.opened_item = nullptr;
      return e;
    }
    needed = static_cast<int64_t>(c.file_size) - static_cast<int64_t>(size);
  }
  xam::UnmountContentPackage(CurrentLiveTitleValues().saveRoot.c_str(), nullptr);
  if (needed > 0 && c.device_data.free_bytes < static_cast<uint64_t>(needed)) {
    ClosePackageEvent(c);
    c.opened_item = nullptr;
    c.error = kSaveErrorDeviceFull;
    c.kilobytes_short = KilobytesShort(static_cast<uint64_t>(needed), c.device_data.free_bytes);
    return 0xFFFFFFFF;
  }
  c.create_item = c.opened_item;
  c.opened_item = nullptr;
  return OpenSaveContentPackage(c);
}

uint32_t WriteSaveFile(SaveContext& c) {
  uint32_t r = xam::GetAsyncResult(&c.async, nullptr, 0);
  if (r == xam::kErrorIoIncomplete) return xam::kErrorIoIncomplete;
  rf::FileApi& api = rf::CurrentFileApi();
  if (r == 0) {
    // The thumbnail is entry 0 of the resources archive (none when it did not load).
    const uint8_t* thumbnail = title::files::GetArchiveEntryData(&c.resource_directory, 0);
    const uint32_t thumbnail_size = thumbnail != nullptr ? title::files::GetArchiveEntrySize(&c.resource_directory, 0) : 0;
    if (xam::StoreContentThumbnail(static_cast<uint32_t>(c.user), c.create_item, thumbnail, thumbnail_size, nullptr) != 0) {
      r = LastFileError();
    }
  }
  if (r == 0) {
    const rf::Handle h = api.OpenFileHandle(c.file_path, rf::kGenericWrite, 0, rf::kCreateAlways,
                                               rf::kFileFlagOverlapped | rf::kFileAttributeNormal);
    if (h == rf::kInvalidHandle) {
      r = LastFileError();
      c.file = 0;
    } else {
      c.file = h;
    }
  }
  if (r == 0) {
    const uint32_t address = memory::HeapAllocate(7, c.file_size, 0, 0);
    if (address == 0) r = xam::kErrorFunctionFailed;
    if (address != 0) c.file_buffer = memory::HostPointer(address);
  }
  if (r == 0) {
    WriteSaveBlock(rex::MutableByteView(c.file_buffer, c.file_size), c.header_tag,
                   rex::ByteView(c.payload, c.payload_length));
    c.file_async = rf::Overlapped{};
    uint32_t bytes = 0;
    if (api.WriteFileData(c.file, c.file_buffer, c.file_size, &bytes, &c.file_async)) {
      // Over at once: the whole file, or a failed save.
      r = bytes == c.file_size ? 0 : xam::kErrorFunctionFailed;
      if (r != 0) c.error = kSaveErrorOther;
    } else {
      r = LastFileError();
      if (r == rf::kErrorIoPending) return xam::kErrorIoPending;  // CloseContentPackage takes it
    }
  }
  FreeFileBuffer(c);
  r = CloseResult(r, CloseFile(c));
  if (c.package_event != 0) {
    r = CloseResult(r, UnmountAndWait(c));
    ClosePackageEvent(c);
  }
  c.create_item = nullptr;
  return r;
}

}  // namespace title::live
