// Names of the data set that the resource tables use. These are ours: the title image would
// supply them; tests pass the same constants to the builders.
#pragma once

namespace title::files {

// The resource definitions file and the bank-definitions file, opened by name.
inline constexpr const char* kDefinitionsFileName = "data/resource.def";
inline constexpr const char* kBankDefinitionsFileName = "data/bank.def";
// A group's archive is this prefix followed by its definition's file name; it holds the
// record file and the image archive under these member names.
inline constexpr const char* kGroupFolderPrefix = "data/group/";
inline constexpr const char* kGroupRecordMember = "record.bin";
inline constexpr const char* kGroupImageMember = "image.farc";
// A bank's archive is this prefix followed by its definition's file name; it holds the bank
// file under this member name.
inline constexpr const char* kBankFolderPrefix = "data/bank/";
inline constexpr const char* kBankMember = "bank.bin";

}  // namespace title::files
