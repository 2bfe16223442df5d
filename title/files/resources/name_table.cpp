/*
 * Reads the structures that definition files share: a header with a record array, zero-terminated
 * names, and tables of ids and names. Each reader checks its offsets and counts against the file
 * size before it touches the bytes, and returns an error instead of a partial result.
 * ReadNameTable builds on HoldsArray and ReadStoredName, and FillKeyedLists turns its entries into
 * lists that can be searched by id or by place.
 */
#include "title/files/resources/name_table.h"

#include <cstring>

#include <fmt/format.h>

namespace title::files {

using rex::ErrorKind;

bool HoldsArray(rex::ByteView file, uint32_t offset, uint32_t count, uint32_t stride) {
  // The product needs 64 bits: 0x20000000 entries of 8 bytes make 2^32, which would wrap to 0 in
  // 32 bits and pass. Comparing with the file size first also keeps the cast to size_t from
  // cutting it.
  uint64_t bytes = uint64_t{count} * stride;
  return bytes <= file.size() && file.Has(offset, static_cast<size_t>(bytes));
}

rex::Result<DefinitionRecords> ReadDefinitionRecords(rex::ByteView file, std::string_view file_kind,
                                                     std::string_view records) {
  if (!file.Has(0, 8)) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("{} file of {} bytes has no header", file_kind, file.size()));
  }
  DefinitionRecords out{file.Be32(0), file.Be32(4)};
  if (!HoldsArray(file, out.offset, out.count, 20)) {
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("{} {} at {} run past the file", out.count, records, out.offset));
  }
  return out;
}

void FillKeyedLists(const std::vector<NameTableEntry>& entries, std::vector<KeyedStringRecord>* by_id,
                    std::vector<KeyedStringRecord>* by_index) {
  by_id->reserve(entries.size());
  by_index->reserve(entries.size());
  for (uint32_t j = 0; j < entries.size(); ++j) {
    // The lists mirror each other: id 50 at place 2 gives key 50 with value 2 here, and key 2 with
    // value 50 in the other.
    by_id->push_back(KeyedStringRecord{entries[j].id, j, entries[j].name});
    by_index->push_back(KeyedStringRecord{j, entries[j].id, entries[j].name});
  }
  SortByKey(*by_id);
  SortByKey(*by_index);
}

rex::Result<std::string> ReadStoredName(rex::ByteView file, uint32_t offset) {
  // This must come before the search, whose length, size minus offset, would wrap for an offset
  // past the end.
  if (offset >= file.size()) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("name offset {} is outside the file", offset));
  }
  const uint8_t* start = file.data() + offset;
  const void* nul = std::memchr(start, 0, file.size() - offset);
  if (!nul) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("name at {} is not terminated", offset));
  }
  return std::string(reinterpret_cast<const char*>(start),
                     static_cast<size_t>(static_cast<const uint8_t*>(nul) - start));
}

rex::Result<std::vector<NameTableEntry>> ReadNameTable(rex::ByteView file, uint32_t header_offset) {
  if (!file.Has(header_offset, 8)) {
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("name table header at {} is outside the file", header_offset));
  }
  uint32_t count = file.Be32(header_offset);
  uint32_t entries = file.Be32(header_offset + 4);
  if (!HoldsArray(file, entries, count, 8)) {
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("name table of {} entries at {} runs past the file", count, entries));
  }
  std::vector<NameTableEntry> out;
  // The count has passed HoldsArray, so it is at most an eighth of the file size and a damaged one
  // cannot demand a huge allocation.
  out.reserve(count);
  for (uint32_t j = 0; j < count; ++j) {
    size_t at = entries + size_t{j} * 8;
    auto name = ReadStoredName(file, file.Be32(at + 4));
    // One bad name rejects the whole table.
    if (!name) return rex::unexpected<rex::Error>(name.error());
    out.push_back(NameTableEntry{file.Be32(at), std::move(*name)});
  }
  return out;
}

}  // namespace title::files
