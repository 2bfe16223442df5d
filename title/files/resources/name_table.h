// Reading the stored layout shared by the definitions file and the bank-definitions file:
// zero-terminated names and name tables (a count and an entries offset, then `count` pairs
// of an id and a name offset), every offset counted from the first byte of the file. Every
// offset, count and name is checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/files/resources/keyed_records.h"

namespace title::files {

struct NameTableEntry {
  uint32_t id = 0;
  std::string name;
};

// The name at `offset`, which must end with a zero byte inside the file.
rex::Result<std::string> ReadStoredName(rex::ByteView file, uint32_t offset);
// The entries of the name table whose header is at `header_offset`, in file order.
rex::Result<std::vector<NameTableEntry>> ReadNameTable(rex::ByteView file, uint32_t header_offset);
// Whether `count` records of `stride` bytes at `offset` lie inside the file.
bool HoldsArray(rex::ByteView file, uint32_t offset, uint32_t count, uint32_t stride);

// Both files start with the count of their 20-byte records and the records' offset.
struct DefinitionRecords {
  uint32_t count = 0;
  uint32_t offset = 0;
};
// The header of such a file, checked: `file_kind` and `records` name the file and its records
// in the error ("bank-definitions", "banks").
rex::Result<DefinitionRecords> ReadDefinitionRecords(rex::ByteView file, std::string_view file_kind,
                                                     std::string_view records);
// A name table's entries as two lists sorted by key: keyed by id (the entry's index as value)
// and keyed by index (the id as value).
void FillKeyedLists(const std::vector<NameTableEntry>& entries, std::vector<KeyedStringRecord>* by_id,
                    std::vector<KeyedStringRecord>* by_index);

}  // namespace title::files
