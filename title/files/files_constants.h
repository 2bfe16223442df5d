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

// The names of the data set that the resource tables open. They come with the title's values
// (zqr_title.json, SetDataFileNames); until then every name is empty and nothing is found.
struct DataFileNames {
  // The resource definitions file and the bank-definitions file, opened by name.
  const char* definitions = "";
  const char* bankDefinitions = "";
  // A group's archive is this prefix followed by its definition's file name; it holds the
  // record file and the image archive under these member names.
  const char* groupFolderPrefix = "";
  const char* groupRecordMember = "";
  const char* groupImageMember = "";
  // A bank's archive is this prefix followed by its definition's file name; it holds the
  // bank file under this member name.
  const char* bankFolderPrefix = "";
  const char* bankMember = "";
  // The front end's archives: the font file is the member fontMember of the archive
  // fontArchivePrefix + fontArchiveName; the message files are members of messageArchive.
  const char* fontArchivePrefix = "";
  const char* fontArchiveName = "";
  const char* fontMember = "";
  const char* messageArchive = "";
  // A message file's member name: messageMemberBase, the language's suffix (the Japanese texts'
  // for language 0, the other one for every other language) and the first four characters of
  // messageExtension.
  const char* messageMemberBase = "";
  const char* messageSuffixJapanese = "";
  const char* messageSuffixOther = "";
  const char* messageExtension = "";
};

// The title's names (the caller keeps them alive), or null for the empty ones.
void SetDataFileNames(const DataFileNames* names);
const DataFileNames& CurrentDataFileNames();

}  // namespace title::files
