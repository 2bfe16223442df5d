// Values of the data set that the file layer only passes on. These are ours: the title image
// would supply them; tests override what they need through the functions that read them.
#pragma once

#include <cstdint>

namespace title::files {

// The one data root (the storage layer's data-root prefix 0), a device of the runtime's file API.
inline constexpr const char* kMainFileRoot = "game:";
// Ours: names under this prefix ("zqr/" or "zqr\\") are the program's own data files, read from
// this device (the game program maps it to the data folder beside its binary). No other name
// reaches the device, and these names never reach the title folder.
inline constexpr const char* kProgramDataPrefix = "zqr";
inline constexpr const char* kProgramDataRoot = "zqr:";
// Placed between a root and a name.
inline constexpr const char* kFileRootSeparator = "\\";

// Allocation tags.
inline constexpr const char* kSectorBufferTag = "FileSystem sector";
inline constexpr const char* kWorkBufferTag = "FileSystem inflate";
inline constexpr const char* kArchivePathTag = "FileRequest archive";
inline constexpr const char* kFileNameTag = "FileRequest name";
inline constexpr const char* kDevicePathTag = "FileRequest path";

// Sizes of the file layer.
inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint32_t kWorkBufferSize = 16384;
inline constexpr uint32_t kReadSlotCount = 8;
inline constexpr uint32_t kFileCacheSize = 65536;
inline constexpr uint32_t kReservedRequests = 32;

// The parameter block handed to the asynchronous read service (its contents are the
// platform's business).
struct AsyncReadServiceParameters {
  uint32_t priority = 0;
  uint32_t buffer_count = 0;
};
inline constexpr AsyncReadServiceParameters kAsyncReadServiceParameters{8, 4};

}  // namespace title::files
