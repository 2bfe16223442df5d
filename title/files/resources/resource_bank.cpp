#include "title/files/resources/resource_bank.h"

#include <cstring>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "title/files/file_heap.h"
#include "title/files/resources/bank_registry.h"
#include "title/files/resources/resources_constants.h"

namespace title::files {
namespace {

using rex::ErrorKind;
using rex::log::kFs;

// The bank's header: the item count and the item table's offset.
constexpr uint32_t kBankHeaderSize = 8;

// Walks the offset tree of bank items without changing anything, collecting the positions
// of the fields to relocate and checking every structure against the block.
class OffsetWalker {
 public:
  explicit OffsetWalker(rex::ByteView image)
      : image_(image), budget_(image.size() / 4 + 1024) {}

  std::set<uint32_t> fields;
  std::string error;

  bool ok() const { return error.empty(); }

  // A field that is relocated even when it holds 0.
  void Always(size_t pos) { fields.insert(static_cast<uint32_t>(pos)); }

  void Item(uint32_t o) {
    if (!Enter('I', o, 52)) return;
    if (uint32_t a = Field(o + 24)) BlockA(a);
    uint32_t count_b = image_.Be32(o + 28);
    if (uint32_t b = Field(o + 32)) ListB(b, count_b);
    uint32_t count_h = image_.Be32(o + 36);
    if (uint32_t h = Field(o + 40)) ListH(h, count_h);
    Plain(Field(o + 48));
  }

 private:
  // Reads an offset field; records it when it is not 0. 0 means absent.
  uint32_t Field(size_t pos) {
    if (!ok()) return 0;
    uint32_t v = image_.Be32(pos);
    if (v != 0) fields.insert(static_cast<uint32_t>(pos));
    return v;
  }
  void Fail(std::string text) {
    if (ok()) error = std::move(text);
  }
  void Plain(uint32_t offset) {
    if (offset != 0 && offset >= image_.size()) {
      Fail(fmt::format("data offset {} is outside the bank of {} bytes", offset, image_.size()));
    }
  }
  // Whether a structure of `size` bytes at `offset` is to be walked: inside the block and not
  // walked before. Every walk spends from a budget, so overlapping lists cannot make it long.
  bool Enter(char kind, uint32_t offset, uint64_t size) {
    if (!ok()) return false;
    if (offset > image_.size() || size > image_.size() - offset) {
      Fail(fmt::format("structure '{}' of {} bytes at {} runs past the bank of {} bytes", kind, size,
                       offset, image_.size()));
      return false;
    }
    if (!visited_.insert((uint64_t{static_cast<uint8_t>(kind)} << 32) | offset).second) return false;
    if (budget_ == 0) {
      Fail("the bank's structures overlap too much to be walked");
      return false;
    }
    --budget_;
    return true;
  }
  bool EnterList(char kind, uint32_t offset, uint32_t count, uint32_t stride) {
    if (count == 0) return false;  // a list without elements is not visited
    if (uint64_t{count} > budget_) {
      Fail(fmt::format("list '{}' of {} elements is longer than the bank allows", kind, count));
      return false;
    }
    if (!Enter(kind, offset, uint64_t{count} * stride)) return false;
    budget_ -= count;
    return true;
  }
  void BlockA(uint32_t a) {
    if (!Enter('A', a, 104)) return;
    for (uint32_t k = 0; k < 13; ++k) Plain(Field(a + 4 + 8 * k));
  }
  void ListB(uint32_t b, uint32_t count) {
    if (!EnterList('B', b, count, 8)) return;
    for (uint32_t i = 0; i < count && ok(); ++i) {
      uint32_t e = b + 8 * i;
      uint32_t count_c = image_.Be32(e);
      if (uint32_t c = Field(e + 4)) ListC(c, count_c);
    }
  }
  void ListC(uint32_t c, uint32_t count) {
    if (!EnterList('C', c, count, 52)) return;
    for (uint32_t i = 0; i < count && ok(); ++i) {
      uint32_t e = c + 52 * i;
      Plain(Field(e + 0));
      Plain(Field(e + 28));
      Plain(Field(e + 32));
      uint32_t count_d = image_.Be32(e + 36);
      if (uint32_t d = Field(e + 40)) ListD(d, count_d);
      if (uint32_t be = Field(e + 44)) BlockE(be);
      if (uint32_t g = Field(e + 48)) BlockG(g);
    }
  }
  void ListD(uint32_t d, uint32_t count) {
    if (!EnterList('D', d, count, 12)) return;
    for (uint32_t i = 0; i < count && ok(); ++i) Plain(Field(d + 12 * i + 4));
  }
  void BlockE(uint32_t e) {
    if (!Enter('E', e, 72)) return;
    for (uint32_t k = 8; k <= 64; k += 8) Plain(Field(e + k));
    if (uint32_t f = Field(e + 68)) BlockF(f);
  }
  void BlockF(uint32_t f) {
    if (!Enter('F', f, 64)) return;
    for (uint32_t k = 0; k < 8; ++k) Plain(Field(f + 4 + 8 * k));
  }
  void BlockG(uint32_t g) {
    if (!Enter('G', g, 32)) return;
    for (uint32_t k = 4; k <= 28; k += 8) Plain(Field(g + k));
  }
  void ListH(uint32_t h, uint32_t count) {
    if (!EnterList('H', h, count, 20)) return;
    for (uint32_t i = 0; i < count && ok(); ++i) Plain(Field(h + 20 * i + 16));
  }

  rex::ByteView image_;
  uint64_t budget_;
  std::set<uint64_t> visited_;
};

void Apply(rex::MutableByteView image, const std::set<uint32_t>& fields, uint32_t base) {
  for (uint32_t pos : fields) image.SetBe32(pos, image.Be32(pos) + base);
}

std::vector<ResourceBank>& Banks() { return GetBankTable(); }

}  // namespace

rex::Result<std::set<uint32_t>> FindBankOffsetFields(rex::ByteView image) {
  if (!image.Has(0, 8)) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("bank file of {} bytes has no header", image.size()));
  }
  uint32_t count = image.Be32(0);
  uint32_t table = image.Be32(4);
  uint64_t bytes = uint64_t{count} * 4;
  if (bytes > image.size() || !image.Has(table, static_cast<size_t>(bytes))) {
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("item table of {} items at {} runs past the bank", count, table));
  }
  // The header is no item data: an entry relocated over the count would let the count grow by
  // the block's address.
  if (count != 0 && table < kBankHeaderSize) {
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("item table of {} items at {} overlaps the bank's header", count, table));
  }
  OffsetWalker walker(image);
  walker.Always(4);
  for (uint32_t j = 0; j < count && walker.ok(); ++j) {
    walker.Always(table + size_t{j} * 4);
    walker.Item(image.Be32(table + size_t{j} * 4));
  }
  if (!walker.ok()) return rex::MakeError(ErrorKind::kFailed, walker.error);
  for (uint32_t pos : walker.fields) {
    if (pos >= kBankHeaderSize) break;
    if (pos != 4) {
      return rex::MakeError(ErrorKind::kFailed, fmt::format("an offset field at {} overlaps the bank's header", pos));
    }
  }
  return std::move(walker.fields);
}

rex::Result<void> RelocateBankImage(rex::MutableByteView image, uint32_t base) {
  auto fields = FindBankOffsetFields(image.view());
  if (!fields) return rex::unexpected<rex::Error>(fields.error());
  Apply(image, *fields, base);
  return {};
}

bool RelocateLoadedBlock(rex::MutableByteView image, uint32_t item_offset, uint32_t base) {
  OffsetWalker walker(image.view());
  walker.Item(item_offset);
  if (!walker.ok()) return false;
  Apply(image, walker.fields, base);
  return true;
}

// --- the bank object -----------------------------------------------------------------------

ResourceBank::ResourceBank() { files::InitFileRequest(&request_); }

ResourceBank::~ResourceBank() { files::DestroyFileRequest(&request_); }

ResourceBank::ResourceBank(ResourceBank&& other) noexcept
    : definition_(other.definition_),
      request_(other.request_),
      loaded_(other.loaded_),
      image_(other.image_),
      referenceCount_(other.referenceCount_),
      image_size_(other.image_size_),
      rejected_(other.rejected_) {
  files::InitFileRequest(&other.request_);
  other.image_ = 0;
  other.loaded_ = 0;
}

void ResourceBank::Attach(const BankDefinition* definition) {
  definition_ = definition;
  image_ = 0;
  image_size_ = 0;
  loaded_ = 0;
  referenceCount_ = 0;
  rejected_ = false;
}

void ResourceBank::Unload() {
  if (image_ != 0) {
    files::CurrentFileHeap().Free(6, image_);
    image_ = 0;
    image_size_ = 0;
  }
  files::CloseFile(&request_, 1);
  loaded_ = 0;
  referenceCount_ = 0;
  rejected_ = false;
}

void ResourceBank::StartLoad() {
  if (referenceCount_ > 0) {
    ++referenceCount_;
    return;
  }
  if (definition_ && !definition_->items.empty()) {
    const DataFileNames& names = CurrentDataFileNames();
    std::string archive = std::string(names.bankFolderPrefix) + definition_->fileName;
    files::OpenFile(&request_, archive.c_str(), names.bankMember, 6, 1);
    loaded_ = 0;
  } else {
    loaded_ = 1;  // a bank without items has nothing to load
  }
  referenceCount_ = 1;
}

uint8_t ResourceBank::PollLoad() {
  const bool was_loaded = loaded_ != 0;
  // The data is taken only from a read that completed with at least a header.
  if (!loaded_ && referenceCount_ > 0 && request_.state == files::kStateComplete && !rejected_) {
    const uint8_t* data = files::GetFileData(&request_);
    uint32_t size = files::GetFileSize(&request_);
    const char* name = definition_ ? definition_->name.c_str() : "bank";
    rex::memory::GuestArena* arena = rex::memory::CurrentArena();
    if (size < 8) {
      rex::log::Error(kFs, "bank \"{}\" of {} bytes has no header", name, size);
      rejected_ = true;
    } else if (uint32_t block = arena ? files::CurrentFileHeap().Allocate(6, size, name, 0) : 0) {
      rex::MutableByteView view(arena->ToHost(block), size);
      view.Write(0, data, size);
      files::CloseFile(&request_, 1);
      if (auto ok = RelocateBankImage(view, block); !ok) {
        rex::log::Error(kFs, "bank \"{}\" is rejected: {}", name, ok.error().message);
        files::CurrentFileHeap().Free(6, block);
        rejected_ = true;
      } else {
        image_ = block;
        image_size_ = size;
        loaded_ = 1;
        rex::log::Info(kFs, "bank \"{}\" loaded: {} bytes", name, size);
      }
    }
    // No block: tried again at the next poll.
  }
  // A read that failed (a missing or unreadable file) ends the load as a rejected bank does.
  // After a disc error no request moves on, so a busy one counts as failed too.
  // Only the bank whose own read failed says so; the others just end with it.
  if (!loaded_ && !rejected_ && referenceCount_ > 0 && files::HasFileFailed(&request_)) {
    const char* name = definition_ ? definition_->name.c_str() : "bank";
    if (files::HasOwnFileFailed(&request_)) {
      rex::log::Error(kFs, "bank \"{}\": \"{}\" could not be read; the bank has no items", name,
                      request_.archivePath ? request_.archivePath : "");
    }
    if (!files::IsFileBusy(&request_)) files::CloseFile(&request_, 1);
    rejected_ = true;
  }
  if (!was_loaded && loaded_) files::ReleaseCachedArchive();
  // A rejected bank is done: its items stay absent, and the caller's wait ends.
  return (loaded_ || rejected_) ? 0 : 1;
}

void ResourceBank::Release() {
  if (referenceCount_ == 0) return;
  if (referenceCount_ > 1) {
    --referenceCount_;
    return;
  }
  Unload();
}

uint32_t ResourceBank::GetItem(uint32_t index) const {
  if (!loaded_ || image_ == 0) return 0;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (!arena) return 0;
  uint32_t count = arena->LoadBe32(image_);
  if (index >= count) return 0;
  uint32_t table = arena->LoadBe32(image_ + 4);  // relocated: a title address
  // The load checked the table against the block; the entry is read only where it lies in it.
  const uint64_t entry = uint64_t{table} + uint64_t{index} * 4;
  if (table < image_ + kBankHeaderSize || entry + 4 > uint64_t{image_} + image_size_) return 0;
  // An item lies in the block too: a table entry that another offset field overlaps (fields at
  // unaligned places share bytes) can read back as an address past it after the relocation.
  const uint32_t item = arena->LoadBe32(static_cast<uint32_t>(entry));
  if (item < image_ || uint64_t{item} >= uint64_t{image_} + image_size_) return 0;
  return item;
}

// --- the bank API --------------------------------------------------------------------------

int32_t FindBankIndex(uint32_t bank_id) {
  const BankDefinitionEntry* e = FindBankEntry(GetBankRegistry().banksById, bank_id);
  return e ? static_cast<int32_t>(e->definition.otherKey) : -1;
}

const uint32_t* FindBankItemRecord(uint32_t bank_id, uint32_t item_id) {
  const BankDefinitionEntry* e = FindBankEntry(GetBankRegistry().banksById, bank_id);
  if (!e) return nullptr;
  const KeyedStringRecord* r = FindItemRecord(e->definition.items, item_id);
  return r ? &r->value : nullptr;
}

uint32_t MapBankItemId(BankItemId id) {
  uint32_t bank_id = (id >> 16) & 0xFFFu;
  uint32_t item_id = id & 0xFFFFu;
  const BankDefinitionEntry* e = FindBankEntry(GetBankRegistry().banksById, bank_id);
  if (!e) return 0xFFFFFFFFu;
  const uint32_t* item = FindBankItemRecord(bank_id, item_id);
  // Positions that do not fit their bits name nothing.
  if (!item || *item > 0xFFFFu || e->definition.otherKey > 0xFFFu) return 0xFFFFFFFFu;
  return ((e->definition.otherKey & 0xFFFFu) << 16) | *item;
}

uint32_t ResolveBankItem(BankItemId id) {
  uint32_t p = MapBankItemId(id);
  if (p == 0xFFFFFFFFu) return 0;
  size_t bank = (p >> 16) & 0xFFFu;
  if (bank >= Banks().size()) return 0;
  return Banks()[bank].GetItem(p & 0xFFFFu);
}

void StartBankLoad(uint32_t bank_id) {
  int32_t i = FindBankIndex(bank_id);
  if (i >= 0 && static_cast<size_t>(i) < Banks().size()) Banks()[static_cast<size_t>(i)].StartLoad();
}

uint8_t PollBankLoad(uint32_t bank_id) {
  int32_t i = FindBankIndex(bank_id);
  if (i < 0 || static_cast<size_t>(i) >= Banks().size()) return 0;
  return Banks()[static_cast<size_t>(i)].PollLoad();
}

void ReleaseBank(uint32_t bank_id) {
  int32_t i = FindBankIndex(bank_id);
  if (i >= 0 && static_cast<size_t>(i) < Banks().size()) Banks()[static_cast<size_t>(i)].Release();
}

}  // namespace title::files
