// Resource banks: one bank file per bank, loaded on demand under a reference count into a
// block of the title's heap (kind 6), with every stored offset of its items relocated in
// place to a 32-bit title address. Items are named by a BankItemId: bank id in bits 16-27,
// item id in bits 0-15.
//
// Bank file: 0 itemCount, 4 itemTableOffset (itemCount words, each an item's offset). The
// offset fields of an item and of what it reaches are listed in RelocateBankImage; an offset
// of 0 means absent. Every offset is checked against the block before anything is changed,
// and each field is relocated once, however many paths reach it.
#pragma once

#include <cstdint>
#include <set>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/files/file_system.h"

namespace title::files {

struct BankDefinition;

class BankInterface {
 public:
  virtual ~BankInterface() = default;
  virtual void Attach(const BankDefinition* definition) = 0;
  virtual void Unload() = 0;
  virtual void StartLoad() = 0;
  virtual uint8_t PollLoad() = 0;
  virtual void Release() = 0;
  virtual uint8_t IsLoaded() const = 0;
  // The title address of the item, or 0.
  virtual uint32_t GetItem(uint32_t index) const = 0;
};

class ResourceBank final : public BankInterface {
 public:
  ResourceBank();
  ~ResourceBank() override;
  // Banks move only while the bank table is built, when every bank is idle.
  ResourceBank(ResourceBank&& other) noexcept;
  ResourceBank& operator=(ResourceBank&&) = delete;
  ResourceBank(const ResourceBank&) = delete;

  void Attach(const BankDefinition* definition) override;
  void Unload() override;
  void StartLoad() override;
  uint8_t PollLoad() override;
  void Release() override;
  uint8_t IsLoaded() const override { return loaded_; }
  uint32_t GetItem(uint32_t index) const override;

  const BankDefinition* definition() const { return definition_; }
  const files::FileRequest& request() const { return request_; }
  uint32_t image() const { return image_; }
  uint32_t image_size() const { return image_size_; }
  int32_t referenceCount() const { return referenceCount_; }

 private:
  const BankDefinition* definition_ = nullptr;
  files::FileRequest request_;
  uint8_t loaded_ = 0;
  uint32_t image_ = 0;  // title address of the bank file's block
  int32_t referenceCount_ = 0;
  uint32_t image_size_ = 0;
  bool rejected_ = false;  // the bank file did not hold its structures (logged once)
};

// The positions of every offset field to relocate in a bank file, checked against it.
rex::Result<std::set<uint32_t>> FindBankOffsetFields(rex::ByteView image);
// Checks and relocates a bank file in place: each listed field gets `base` added, once.
rex::Result<void> RelocateBankImage(rex::MutableByteView image, uint32_t base);
// Relocates one item (and what it reaches) already known to lie inside `image`; false when
// an offset leaves the block (nothing is changed then).
// For a caller that relocates one item of an image; RelocateBankImage relocates them all, so
// nothing calls it.
bool RelocateLoadedBlock(rex::MutableByteView image, uint32_t item_offset, uint32_t base);

using BankItemId = uint32_t;

void StartBankLoad(uint32_t bank_id);
uint8_t PollBankLoad(uint32_t bank_id);
void ReleaseBank(uint32_t bank_id);
uint32_t ResolveBankItem(BankItemId id);
int32_t FindBankIndex(uint32_t bank_id);
const uint32_t* FindBankItemRecord(uint32_t bank_id, uint32_t item_id);
uint32_t MapBankItemId(BankItemId id);

}  // namespace title::files
