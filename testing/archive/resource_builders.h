// Builders of the resource files for tests: the resource definitions file, the
// bank-definitions file, group archives (record file and image archive) and bank files,
// including one item that reaches every structure of the bank offset tree.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "title/files/resources/resources_constants.h"

namespace test::archive {

// The data set's file names of the tests and the demo title: data/resource.def and
// data/bank.def, group archives data/group/<name> with record.bin and image.farc, bank
// archives data/bank/<name> with bank.bin.
const title::files::DataFileNames& StandardDataFileNames();
// The member names of the standard message files: the Japanese texts' first, then the other
// languages'.
std::array<std::string, 2> StandardMessageMembers();

using NameTable = std::vector<std::pair<uint32_t, std::string>>;  // id, name in file order

struct DefinitionLayout {
  uint32_t id = 0;
  std::string name;
  std::string fileName;
  NameTable records;
  NameTable images;
};
std::vector<uint8_t> BuildDefinitionsFile(const std::vector<DefinitionLayout>& definitions);

struct BankLayout {
  uint32_t id = 0;
  std::string name;
  std::string fileName;
  uint32_t userValue = 0;
  NameTable items;
};
std::vector<uint8_t> BuildBankDefinitionsFile(const std::vector<BankLayout>& banks);

// A 48-byte group record: image position, filler, then x, y, width, height.
std::array<uint8_t, 48> GroupRecordBytes(uint32_t image_position, float x, float y, float w, float h);
// A record file whose table lists the records in the given order (stored in reverse).
std::vector<uint8_t> BuildRecordFile(const std::vector<std::array<uint8_t, 48>>& records);
// An image archive of `count` small DDS images (8 x 8 luminance with their mip levels, each
// its own texels); `compressed` entries are stored as gzip.
std::vector<uint8_t> BuildImageArchive(uint32_t count, const std::set<uint32_t>& compressed = {});
// A group archive with the record file and image archive under the group member names.
std::vector<uint8_t> BuildGroupArchive(const std::vector<uint8_t>& record_file,
                                       const std::vector<uint8_t>& image_archive);
// A bank archive holding the bank file under the bank member name.
std::vector<uint8_t> BuildBankArchive(const std::vector<uint8_t>& bank_file);

// A bank file. Every word that is not an offset or a count holds a marker (0x5A000000 plus
// its position), so tests can tell relocated fields from untouched ones.
class BankFileBuilder {
 public:
  // An item that reaches every structure: block A, two list B elements (the second with a
  // count of 0 and an offset that must not be followed), list C with two elements (list D,
  // block E with block F, block G; the second element shares the first's block E when
  // `share_block_e`, and has no block G), and list H. Plain-data fields all name one block.
  uint32_t AddFullItem(bool share_block_e = false);
  // An item whose offset fields are all 0.
  uint32_t AddEmptyItem();
  std::vector<uint8_t> Build();
  // The positions of the offset fields the loader must relocate (each once).
  const std::set<uint32_t>& offset_fields() const { return fields_; }

 private:
  uint32_t Alloc(uint32_t size);
  void Word(uint32_t pos, uint32_t value) { words_.emplace_back(pos, value); }
  void Offset(uint32_t pos, uint32_t target) {
    Word(pos, target);
    if (target != 0) fields_.insert(pos);
  }
  std::vector<uint32_t> items_;
  std::vector<std::pair<uint32_t, uint32_t>> words_;
  std::set<uint32_t> fields_;
  uint32_t size_ = 0;
  uint32_t plain_ = 0;
};

}  // namespace test::archive
