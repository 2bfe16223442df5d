/*
 * Lays out big-endian test files whose structures refer to one another by byte offset from the
 * file start, and wraps some of them in archives. The free builders append through one growing
 * buffer: fixed-size records are reserved first, then filled in as the strings and tables they
 * name land behind them. The bank file builder instead collects position and value pairs and turns
 * them into bytes only in its Build, so later writes can replace earlier ones and relocatable
 * positions can be recorded along the way.
 */
#include "testing/archive/resource_builders.h"

#include <cstring>

#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/dds_builder.h"
#include "title/files/resources/resources_constants.h"

namespace test::archive {
namespace {

// Appends structures and strings and hands back their offsets.
class Writer {
 public:
  // Returns an offset, not a pointer, because any later growth may move the buffer. The new bytes
  // are zero, so words never set read as 0.
  uint32_t Reserve(uint32_t n) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.resize(bytes.size() + n, 0);
    return at;
  }
  // The extra reserved byte stays zero and terminates the string.
  uint32_t String(const std::string& s) {
    uint32_t at = Reserve(static_cast<uint32_t>(s.size() + 1));
    std::memcpy(bytes.data() + at, s.data(), s.size());
    return at;
  }
  void Set(uint32_t at, uint32_t v) { rex::StoreBe32(bytes.data() + at, v); }
  // An 8-byte header (count, entries offset) is followed by 8-byte entries (id, name offset), then
  // the names. With two entries and the header at 100, the entries start at 108 and the first name
  // at 124.
  uint32_t Table(const NameTable& table) {
    uint32_t header = Reserve(8);
    uint32_t entries = Reserve(static_cast<uint32_t>(table.size() * 8));
    Set(header, static_cast<uint32_t>(table.size()));
    Set(header + 4, entries);
    for (size_t j = 0; j < table.size(); ++j) {
      uint32_t name = String(table[j].second);
      Set(entries + static_cast<uint32_t>(j) * 8, table[j].first);
      Set(entries + static_cast<uint32_t>(j) * 8 + 4, name);
    }
    return header;
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<uint8_t> BuildDefinitionsFile(const std::vector<DefinitionLayout>& definitions) {
  Writer w;
  w.Reserve(8);
  // All 20-byte records are reserved together so that they stay contiguous; strings and tables
  // follow them. Two definitions put the records at 8 and 28 and the first name at 48.
  uint32_t stored = w.Reserve(static_cast<uint32_t>(definitions.size() * 20));
  w.Set(0, static_cast<uint32_t>(definitions.size()));
  w.Set(4, stored);
  for (size_t n = 0; n < definitions.size(); ++n) {
    const DefinitionLayout& d = definitions[n];
    uint32_t at = stored + static_cast<uint32_t>(n) * 20;
    w.Set(at, d.id);
    // The string is appended before Set looks up the buffer's address, so growth here cannot leave
    // a stale pointer.
    w.Set(at + 4, w.String(d.name));
    w.Set(at + 8, w.String(d.fileName));
    w.Set(at + 12, w.Table(d.records));
    w.Set(at + 16, w.Table(d.images));
  }
  return w.bytes;
}

std::vector<uint8_t> BuildBankDefinitionsFile(const std::vector<BankLayout>& banks) {
  Writer w;
  w.Reserve(8);
  uint32_t stored = w.Reserve(static_cast<uint32_t>(banks.size() * 20));
  w.Set(0, static_cast<uint32_t>(banks.size()));
  w.Set(4, stored);
  for (size_t n = 0; n < banks.size(); ++n) {
    const BankLayout& b = banks[n];
    uint32_t at = stored + static_cast<uint32_t>(n) * 20;
    w.Set(at, b.id);
    w.Set(at + 4, w.String(b.name));
    w.Set(at + 8, w.String(b.fileName));
    // Unlike a definition record, the fourth word here is a plain value, not an offset.
    w.Set(at + 12, b.userValue);
    w.Set(at + 16, w.Table(b.items));
  }
  return w.bytes;
}

std::array<uint8_t, 48> GroupRecordBytes(uint32_t image_position, float x, float y, float w, float h) {
  std::array<uint8_t, 48> r{};
  rex::StoreBe32(r.data(), image_position);
  // Each filler byte depends on its position, 0xC4 at byte 4 up to 0xDF at byte 31, so a shifted
  // or partial copy shows up.
  for (int i = 4; i < 32; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC0 + i);
  rex::StoreBeF32(r.data() + 32, x);
  rex::StoreBeF32(r.data() + 36, y);
  rex::StoreBeF32(r.data() + 40, w);
  rex::StoreBeF32(r.data() + 44, h);
  return r;
}

std::vector<uint8_t> BuildRecordFile(const std::vector<std::array<uint8_t, 48>>& records) {
  Writer w;
  w.Reserve(12);
  uint32_t table = w.Reserve(static_cast<uint32_t>(records.size() * 4));
  w.Set(4, static_cast<uint32_t>(records.size()));
  w.Set(8, table);
  // Stored back to front: the table, not the placement, gives the order.
  std::vector<uint32_t> at(records.size());
  // With two records the table is at 12, record 1 at 20 and record 0 at 68. The table can be
  // filled only after this loop, once the offsets are known.
  for (size_t i = records.size(); i-- > 0;) {
    at[i] = w.Reserve(48);
    std::memcpy(w.bytes.data() + at[i], records[i].data(), 48);
  }
  for (size_t i = 0; i < records.size(); ++i) w.Set(table + static_cast<uint32_t>(i) * 4, at[i]);
  return w.bytes;
}

std::vector<uint8_t> BuildImageArchive(uint32_t count, const std::set<uint32_t>& compressed) {
  ArchiveBuilder b;
  for (uint32_t i = 0; i < count; ++i) {
    // Seeding with the index plus one gives each image a different seed; four levels take 8 x 8
    // down to 1 x 1.
    std::vector<uint8_t> dds = DdsBuilder(8, 8).Luminance(8).MipCount(4).Seed(i + 1).Build();
    std::string name = "image" + std::to_string(i) + ".dds";
    if (compressed.count(i)) {
      b.AddGzip(name, dds);
    } else {
      b.AddStored(name, dds);
    }
  }
  return b.Build();
}

const title::files::DataFileNames& StandardDataFileNames() {
  // Static storage keeps the returned reference valid after the call, so a test may install its
  // address for its whole run.
  static constexpr title::files::DataFileNames kNames{
      .definitions = "data/resource.def",
      .bankDefinitions = "data/bank.def",
      .groupFolderPrefix = "data/group/",
      .groupRecordMember = "record.bin",
      .groupImageMember = "image.farc",
      .bankFolderPrefix = "data/bank/",
      .bankMember = "bank.bin",
      .fontArchivePrefix = "data",
      .fontArchiveName = "/font00.farc",
      .fontMember = "font.fmh",
      .messageArchive = "data/text00.farc",
  };
  return kNames;
}

std::vector<uint8_t> BuildGroupArchive(const std::vector<uint8_t>& record_file,
                                       const std::vector<uint8_t>& image_archive) {
  return ArchiveBuilder()
      .AddStored(StandardDataFileNames().groupRecordMember, record_file)
      .AddGzip(StandardDataFileNames().groupImageMember, image_archive)
      .Build();
}

std::vector<uint8_t> BuildBankArchive(const std::vector<uint8_t>& bank_file) {
  return ArchiveBuilder().AddGzip(StandardDataFileNames().bankMember, bank_file).Gap(3).Build();
}

uint32_t BankFileBuilder::Alloc(uint32_t size) {
  // Starting past the header means no block sits at offset 0, which leaves 0 free to mean "no
  // offset" and, in plain_, "not allocated yet".
  if (size_ == 0) size_ = 8;  // the header
  uint32_t at = size_;
  size_ += size;
  // Markers in every word; offsets and counts overwrite theirs.
  for (uint32_t p = at; p + 4 <= at + size; p += 4) Word(p, 0x5A000000u + p);
  return at;
}

uint32_t BankFileBuilder::AddEmptyItem() {
  uint32_t item = Alloc(52);
  // Written with Word, so none of these positions is recorded as an offset field. The word at 44
  // is left out and keeps its marker.
  for (uint32_t f : {24u, 28u, 32u, 36u, 40u, 48u}) Word(item + f, 0);
  items_.push_back(item);
  return static_cast<uint32_t>(items_.size() - 1);
}

// Blocks are allocated first, then linked. Without sharing, one item records 72 offset fields;
// with sharing 55, since the 17 fields of the second E and F pair fall away. Build adds the header
// and table fields on top.
uint32_t BankFileBuilder::AddFullItem(bool share_block_e) {
  // The plain block is allocated once per builder, so full items share it too.
  if (plain_ == 0) plain_ = Alloc(16);
  uint32_t item = Alloc(52);
  uint32_t a = Alloc(104);
  uint32_t b = Alloc(2 * 8);
  uint32_t c = Alloc(2 * 52);
  uint32_t d = Alloc(3 * 12);
  uint32_t e = Alloc(72);
  uint32_t f = Alloc(64);
  uint32_t g = Alloc(32);
  uint32_t h = Alloc(2 * 20);
  uint32_t e2 = share_block_e ? e : Alloc(72);
  uint32_t f2 = share_block_e ? f : Alloc(64);
  uint32_t unvisited = Alloc(52);  // named by a list of count 0: its words stay as they are

  Offset(item + 24, a);
  // Count of the list B elements whose offset follows; the 2 at item + 36 does the same for list
  // H.
  Word(item + 28, 2);
  Offset(item + 32, b);
  Word(item + 36, 2);
  Offset(item + 40, h);
  Offset(item + 48, plain_);
  // Block A is 13 pairs of words, with the offset in the second word of each.
  for (uint32_t k = 0; k < 13; ++k) Offset(a + 4 + 8 * k, plain_);
  Word(b + 0, 2);
  Offset(b + 4, c);
  Word(b + 8, 0);
  // The offset field itself is still recorded for relocation; only the block behind it must keep
  // its markers.
  Offset(b + 12, unvisited);
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t el = c + 52 * i;
    Offset(el + 0, plain_);
    Offset(el + 28, plain_);
    Offset(el + 32, plain_);
    Word(el + 36, i == 0 ? 3 : 0);
    // The second element's zero offset goes through Offset, which writes the 0 but records no
    // field.
    Offset(el + 40, i == 0 ? d : 0);
    Offset(el + 44, i == 0 ? e : e2);
    Offset(el + 48, i == 0 ? g : 0);
  }
  for (uint32_t i = 0; i < 3; ++i) Offset(d + 12 * i + 4, plain_);
  // When the blocks are shared, both passes write the same words, and the set keeps each position
  // once.
  for (auto [blk_e, blk_f] : {std::pair{e, f}, std::pair{e2, f2}}) {
    for (uint32_t k = 8; k <= 64; k += 8) Offset(blk_e + k, plain_);
    Offset(blk_e + 68, blk_f);
    for (uint32_t k = 0; k < 8; ++k) Offset(blk_f + 4 + 8 * k, plain_);
  }
  for (uint32_t k = 4; k <= 28; k += 8) Offset(g + k, plain_);
  for (uint32_t i = 0; i < 2; ++i) Offset(h + 20 * i + 16, plain_);
  items_.push_back(item);
  return static_cast<uint32_t>(items_.size() - 1);
}

// Call this after the last item is added and before offset_fields() is read: the item table goes
// behind all blocks, and its positions become known only here.
std::vector<uint8_t> BankFileBuilder::Build() {
  if (size_ == 0) size_ = 8;
  uint32_t table = size_;
  uint32_t total = table + static_cast<uint32_t>(items_.size()) * 4;
  std::vector<uint8_t> out(total, 0);
  // Applied in the order they were written, so a count or offset replaces the marker Alloc put
  // there first.
  for (auto [pos, value] : words_) rex::StoreBe32(out.data() + pos, value);
  rex::StoreBe32(out.data(), static_cast<uint32_t>(items_.size()));
  rex::StoreBe32(out.data() + 4, table);
  std::set<uint32_t> fields = fields_;
  // The table offset in the header is relocated as well, even in a file with no items.
  fields.insert(4);
  for (size_t j = 0; j < items_.size(); ++j) {
    rex::StoreBe32(out.data() + table + j * 4, items_[j]);
    fields.insert(table + static_cast<uint32_t>(j) * 4);
  }
  fields_ = fields;
  return out;
}

}  // namespace test::archive
