// Instruction-semantics helpers that translated title code calls where a PowerPC or VMX128
// instruction takes more than a few host operations. Stateless: what they keep lives in the
// caller's register context. Element and byte numbers in comments are PowerPC numbers; vectors
// hold their bytes reversed (host byte j is PowerPC byte 15 - j).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "rex/ppc/context.h"

namespace host {

using rex::ppc::CRField;
using rex::ppc::Vec128;

// Condition-register compares: lt, gt, eq from the operands, so from the XER byte.
// The 32-bit compares are the most frequent calls of translated code: inline.
inline void CompareSigned32ToCr(CRField* field, uint32_t a, uint32_t b, const uint8_t* xer_so) {
  int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  *field = CRField{static_cast<uint8_t>(x < y), static_cast<uint8_t>(x > y), static_cast<uint8_t>(x == y), *xer_so};
}
inline void CompareUnsigned32ToCr(CRField* field, uint32_t a, uint32_t b, const uint8_t* xer_so) {
  *field = CRField{static_cast<uint8_t>(a < b), static_cast<uint8_t>(a > b), static_cast<uint8_t>(a == b), *xer_so};
}
void CompareSigned64ToCr(CRField* field, uint64_t a, uint64_t b, const uint8_t* xer_so);
void CompareUnsigned64ToCr(CRField* field, uint64_t a, uint64_t b, const uint8_t* xer_so);
void CompareFloatToCr(CRField* field, double a, double b);
bool IsNanValue(double value);
void SetCr6FromByteMask(CRField* field, const Vec128& result, uint32_t all_true_mask);

// Floating-point control over the context's MXCSR shadow.
inline constexpr uint32_t kNonIeeeMask = 0x8040;
// Loads the shadow into MXCSR.
void LoadMxcsrShadow(uint32_t shadow);
// MXCSR is written only when a bit changes.
inline void ClearNonIeeeMode(uint32_t* shadow) {
  if ((*shadow & kNonIeeeMask) != 0) {
    *shadow &= ~kNonIeeeMask;
    LoadMxcsrShadow(*shadow);
  }
}
inline void SetNonIeeeMode(uint32_t* shadow, bool on) {
  if (!on) {
    ClearNonIeeeMode(shadow);
  } else if ((*shadow & kNonIeeeMask) != kNonIeeeMask) {
    *shadow |= kNonIeeeMask;
    LoadMxcsrShadow(*shadow);
  }
}
void ResetNonIeeeMode(uint32_t* shadow);
uint32_t GetRoundingMode(uint32_t* shadow);
void SetRoundingMode(uint32_t* shadow, uint32_t rn);

// Store-conditional against the reservation a load-reserved took (raw big-endian bits).
bool StoreConditional32(void* host_word, uint64_t* reservation, uint32_t desired, std::memory_order success,
                        std::memory_order failure);
bool StoreConditional64(void* host_word, uint64_t* reservation, uint64_t desired, std::memory_order success,
                        std::memory_order failure);

// Memory-mapped windows: slot 0 at 0x7FC80000, slot 1 at 0x7FEA0000, 64 KB each.
bool IsMmioAddress(uint32_t address);
std::optional<int> FindMmioSlot(uint32_t address);
void MemoryFence(std::memory_order order);

// Unaligned vector stores (host addresses with their effective addresses).
void StoreVectorLeftRight(uint8_t* host_left, uint32_t ea_left, uint8_t* host_right_aligned, uint32_t ea_right,
                          const Vec128& v);
void StoreVectorLeft(uint8_t* host, uint32_t ea, const Vec128& v);
void StoreVectorRight(uint8_t* host_aligned, uint32_t ea, const Vec128& v);
Vec128 ReverseVectorBytes(const Vec128& v);

// Vector integer operations.
Vec128 PermuteVector(const Vec128& first, const Vec128& second, const Vec128& control);
Vec128 CompareGreaterUnsignedBytes(const Vec128& a, const Vec128& b);
Vec128 ShiftLeftBytes(const Vec128& a, const Vec128& shifts);
Vec128 ShiftLeftHalfwords(const Vec128& a, const Vec128& shifts);
bool PackWordsSaturates(const Vec128& first, const Vec128& second);

// Vector float conversions.
Vec128 ConvertFloatToSignedSaturate(const Vec128& v);
bool FloatToSignedSaturates(const Vec128& v);
Vec128 ConvertUnsignedToFloat(const Vec128& v);

// Float16 packing.
uint16_t FloatToHalf(float value);
bool PackFloat16x2(Vec128* dest, const Vec128& src);
bool PackFloat16x4(Vec128* dest, const Vec128& src);

// Base-2 logarithm estimate.
Vec128 LogEstimate(const Vec128& v, bool non_java);
uint32_t CountLeadingZeros(uint32_t value);

// Element access in PowerPC numbering.
inline uint32_t Element(const Vec128& v, int k) { return v.u32[3 - k]; }
inline void SetElement(Vec128* v, int k, uint32_t value) { v->u32[3 - k] = value; }
inline uint8_t Byte(const Vec128& v, int i) { return v.u8[15 - i]; }
inline void SetByte(Vec128* v, int i, uint8_t value) { v->u8[15 - i] = value; }

}  // namespace host
