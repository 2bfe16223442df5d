/*
 * Serves the region set-up from the title's heap and file layer, turning the file layer's answers
 * into the four states the set-up polls. A region goes from Open through repeated State calls to
 * Data and then Close. A flag per region records which requests are in use, so State and Close
 * leave an unopened one alone.
 */
#include "title/board/cpu/region_services.h"

#include "title/memory/memory.h"

namespace title::board {

rex::MutableByteView HeapRegionAllocator::Allocate(uint32_t size, uint32_t tag) {
  const uint32_t address = title::memory::HeapAllocate(6, size, tag, 0);
  // Zero means no block, so it must not become a host pointer; AllocateMemoryRegions takes the
  // empty view as a failed allocation.
  if (address == 0) return {};
  return {title::memory::HostPointer(address), size};
}

FileLayerRegionLoader::FileLayerRegionLoader() {
  for (auto& request : requests_) files::InitFileRequest(&request);
}

FileLayerRegionLoader::~FileLayerRegionLoader() {
  for (uint32_t i = 0; i < kRegionCount; ++i) Close(i);
}

void FileLayerRegionLoader::Open(uint32_t region, const char* name, uint32_t flags) {
  if (region >= kRegionCount) return;
  opened_[region] = true;
  files::OpenFileByName(&requests_[region], name, static_cast<int32_t>(flags));
}

RegionFileState FileLayerRegionLoader::State(uint32_t region) const {
  if (region >= kRegionCount || !opened_[region]) return RegionFileState::kUnused;
  const files::FileRequest& request = requests_[region];
  // A failed request also counts as busy in the file layer: ask for the failure first. Once
  // the disc-error state is shown no request completes, and a busy one counts as failed.
  if (request.state == files::kStateFailed) return RegionFileState::kFailed;
  if (files::IsFileBusy(&request)) {
    return files::HasFileFailed(&request) ? RegionFileState::kFailed : RegionFileState::kBusy;
  }
  return files::GetFileData(&request) ? RegionFileState::kComplete : RegionFileState::kFailed;
}

rex::ByteView FileLayerRegionLoader::Data(uint32_t region) const {
  if (State(region) != RegionFileState::kComplete) return {};
  const files::FileRequest& request = requests_[region];
  return {files::GetFileData(&request), files::GetFileSize(&request)};
}

void FileLayerRegionLoader::Close(uint32_t region) {
  if (region >= kRegionCount || !opened_[region]) return;
  files::CloseFile(&requests_[region], 1);
  // From here State gives kUnused and a second Close, such as the destructor's, does nothing.
  opened_[region] = false;
}

}  // namespace title::board
