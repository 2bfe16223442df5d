/*
 * Drives a coprocessor state by passing words one at a time to ReceiveCoproWord and reading
 * big-endian words back from two byte buffers. The constructor puts tables and constants in place
 * first, then Reset hands the buffers over. Send keeps the last reception's value, SendAll keeps
 * each one, and Run turns the last into result words.
 */
#include "testing/copro/copro_harness.h"

#include <cstring>

#include "rex/base/byte_order.h"
#include "testing/copro/copro_numbers.h"

namespace test::copro {

using namespace title::board;

uint32_t F(float f) { return FloatBits(f); }
float AsFloat(uint32_t bits) { return BitsFloat(bits); }

CoproHarness::CoproHarness()
    : state_(std::make_unique<CoproState>()),
      shared_(kCoproSharedRamBytes, 0),
      results_((kCoproResultAreaWords + kResultGuardWords) * 4, 0) {
  BuildSineTable();
  SetTitleCoproConstants(&test::copro::StandardCoproConstants());
  InstallTitleCoproTables(*state_);
  state_->commandTable = &test::copro::StandardCoproCommandTable();
  state_->listOperationTable = &test::copro::StandardCoproListOperationTable();
  for (uint32_t i = kCoproResultAreaWords; i < kCoproResultAreaWords + kResultGuardWords; ++i) {
    rex::StoreBe32(results_.data() + i * 4, kResultGuardValue);
  }
  Reset();
}

void CoproHarness::Reset() {
  // The result view ends before the guard words, and Reset does not refill them, so a damaged
  // guard still shows after a Reset.
  ResetCoprocessor(*state_, rex::MutableByteView(shared_.data(), shared_.size()),
                   rex::MutableByteView(results_.data(), kCoproResultAreaBytes));
}

std::vector<int32_t> CoproHarness::SendAll(const std::vector<uint32_t>& words) {
  std::vector<int32_t> values;
  values.reserve(words.size());
  for (uint32_t w : words) values.push_back(ReceiveCoproWord(*state_, w));
  return values;
}

std::vector<int32_t> CoproHarness::SendAll(std::initializer_list<uint32_t> words) {
  return SendAll(std::vector<uint32_t>(words));
}

int32_t CoproHarness::Send(const std::vector<uint32_t>& words) {
  int32_t last = 0;
  for (uint32_t w : words) last = ReceiveCoproWord(*state_, w);
  return last;
}

int32_t CoproHarness::Send(std::initializer_list<uint32_t> words) {
  return Send(std::vector<uint32_t>(words));
}

std::vector<uint32_t> CoproHarness::Run(uint32_t command, const std::vector<uint32_t>& parameters) {
  int32_t value = ReceiveCoproWord(*state_, command);
  for (uint32_t p : parameters) value = ReceiveCoproWord(*state_, p);
  std::vector<uint32_t> out;
  // A positive value is a byte count: 12 gives words 0 to 2, and a remainder below 4 is dropped.
  // Zero or less gives no words.
  if (value <= 0) return out;
  for (int32_t i = 0; i < value / 4; ++i) out.push_back(Result(static_cast<uint32_t>(i)));
  return out;
}

std::vector<uint32_t> CoproHarness::Run(uint32_t command, std::initializer_list<uint32_t> parameters) {
  return Run(command, std::vector<uint32_t>(parameters));
}

// Indices 256 to 271 reach the guard words, which GuardsIntact relies on.
uint32_t CoproHarness::Result(uint32_t i) const { return rex::LoadBe32(results_.data() + size_t{i} * 4); }

bool CoproHarness::GuardsIntact() const {
  for (uint32_t i = kCoproResultAreaWords; i < kCoproResultAreaWords + kResultGuardWords; ++i) {
    if (Result(i) != kResultGuardValue) return false;
  }
  return true;
}

uint32_t CoproHarness::Shared(uint32_t index) const {
  return rex::LoadBe32(shared_.data() + size_t{index} * 4);
}

void CoproHarness::SetShared(uint32_t index, uint32_t value) {
  rex::StoreBe32(shared_.data() + size_t{index} * 4, value);
}

}  // namespace test::copro
