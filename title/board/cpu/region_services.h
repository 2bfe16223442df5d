// The region set-up's services from the title: blocks from heap kind 6 and file loads
// through the file layer's requests.
#pragma once

#include <array>

#include "title/board/cpu/regions.h"
#include "title/files/files.h"

namespace title::board {

// Region blocks from heap kind 6, with the region's tag and no alignment request.
class HeapRegionAllocator final : public RegionAllocator {
 public:
  rex::MutableByteView Allocate(uint32_t size, uint32_t tag) override;
};

// One file request of the file layer per region.
class FileLayerRegionLoader final : public RegionFileLoader {
 public:
  FileLayerRegionLoader();
  ~FileLayerRegionLoader() override;
  void Open(uint32_t region, const char* name, uint32_t flags) override;
  RegionFileState State(uint32_t region) const override;
  rex::ByteView Data(uint32_t region) const override;
  void Close(uint32_t region) override;

 private:
  std::array<files::FileRequest, kRegionCount> requests_{};
  std::array<bool, kRegionCount> opened_{};
};

}  // namespace title::board
