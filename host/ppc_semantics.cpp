/*
 * Carries out, in plain C++, PowerPC and vector instructions whose results differ from what one
 * host operation gives. Vectors arrive with their bytes reversed, so steps that depend on position
 * go through Byte, Element and their setters, while lane-by-lane steps index the host arrays
 * directly. Nothing is kept between calls: condition fields, the MXCSR shadow and reservations
 * belong to the caller and are updated through pointers. The rounding and non-IEEE helpers change
 * the shadow first and then load it into the calling thread's MXCSR, so the two agree after each
 * such call.
 */
#include "host/ppc_semantics.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOST_HAS_MXCSR 1
#endif

namespace host {
namespace {

void LoadMxcsr(uint32_t value) {
#ifdef HOST_HAS_MXCSR
  _mm_setcsr(value);
#else
  (void)value;
#endif
}

// Without an MXCSR the caller's shadow is handed back, so GetRoundingMode still reports what
// SetRoundingMode last stored.
uint32_t ReadMxcsr(uint32_t fallback) {
#ifdef HOST_HAS_MXCSR
  (void)fallback;
  return _mm_getcsr();
#else
  return fallback;
#endif
}

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
float BitsFloat(uint32_t b) { return std::bit_cast<float>(b); }

// T decides the signedness: the signed 64-bit caller casts before the call, so ~0 compares as -1
// there and as the largest value in the unsigned one.
template <typename T>
void SetCompare(CRField* field, T a, T b, const uint8_t* xer_so) {
  field->lt = a < b;
  field->gt = a > b;
  field->eq = a == b;
  field->so = *xer_so;
}

}  // namespace

// ---- compares ---------------------------------------------------------------------------

void CompareSigned64ToCr(CRField* f, uint64_t a, uint64_t b, const uint8_t* so) {
  SetCompare(f, static_cast<int64_t>(a), static_cast<int64_t>(b), so);
}
void CompareUnsigned64ToCr(CRField* f, uint64_t a, uint64_t b, const uint8_t* so) { SetCompare(f, a, b, so); }

bool IsNanValue(double value) { return value != value; }

void CompareFloatToCr(CRField* f, double a, double b) {
  // NaN operands must be caught first: all three comparisons would be false and so would stay 0,
  // whereas an unordered result is reported by so = 1 alone.
  if (IsNanValue(a) || IsNanValue(b)) {
    *f = {0, 0, 0, 1};
    return;
  }
  f->lt = a < b;
  f->gt = a > b;
  f->eq = a == b;
  f->so = 0;
}

// Gathers the top bit of each byte, PowerPC byte 0 landing in mask bit 15. For a 16-byte compare
// all_true_mask is 0xFFFF: lt then means all lanes true, eq means none, and a mixed result leaves
// both clear.
void SetCr6FromByteMask(CRField* f, const Vec128& result, uint32_t all_true_mask) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= uint32_t{(Byte(result, i) >> 7) & 1u} << (15 - i);
  f->lt = mask == all_true_mask;
  f->gt = 0;
  f->eq = mask == 0;
  f->so = 0;
}

// ---- floating-point control -------------------------------------------------------------

void LoadMxcsrShadow(uint32_t shadow) { LoadMxcsr(shadow); }

// Unlike ClearNonIeeeMode, this loads MXCSR even when the shadow bits are already clear, so a live
// register that has drifted from the shadow is overwritten too.
void ResetNonIeeeMode(uint32_t* shadow) {
  *shadow &= ~kNonIeeeMask;
  LoadMxcsr(*shadow);
}

// Refreshes the whole shadow from the live register, status flags included, before decoding bits
// 13 and 14. The two encodings order the modes differently: MXCSR counts nearest, down, up, toward
// zero, while RN counts nearest, toward zero, up, down. Hence 0x2000 (down) returns 3.
uint32_t GetRoundingMode(uint32_t* shadow) {
  *shadow = ReadMxcsr(*shadow);
  switch (*shadow & 0x6000) {
    case 0x0000: return 0;
    case 0x2000: return 3;
    case 0x4000: return 2;
    default: return 1;
  }
}

void SetRoundingMode(uint32_t* shadow, uint32_t rn) {
  // Inverse of the switch in GetRoundingMode, indexed by RN; the two must change together. Only
  // the low two bits of rn count, so 6 selects entry 2, round up.
  static constexpr uint32_t kBits[4] = {0x0000, 0x6000, 0x4000, 0x2000};
  *shadow = (*shadow & ~0x6000u) | kBits[rn & 3];
  LoadMxcsr(*shadow);
}

// ---- reservations -----------------------------------------------------------------------

bool StoreConditional32(void* host_word, uint64_t* reservation, uint32_t desired, std::memory_order success,
                        std::memory_order failure) {
  // atomic_ref requires host_word to be aligned for the atomic access, and other threads may touch
  // the word only atomically meanwhile.
  std::atomic_ref<uint32_t> word(*static_cast<uint32_t*>(host_word));
  // Only the low half of the reservation matters here. The store happens if the word still holds
  // those bits; on failure the reservation is replaced by the zero-extended value found, so a
  // later attempt compares against that newer value.
  uint32_t expected = static_cast<uint32_t>(*reservation);
  if (word.compare_exchange_strong(expected, desired, success, failure)) return true;
  *reservation = expected;
  return false;
}

bool StoreConditional64(void* host_word, uint64_t* reservation, uint64_t desired, std::memory_order success,
                        std::memory_order failure) {
  std::atomic_ref<uint64_t> word(*static_cast<uint64_t*>(host_word));
  uint64_t expected = *reservation;
  if (word.compare_exchange_strong(expected, desired, success, failure)) return true;
  *reservation = expected;
  return false;
}

// ---- memory-mapped windows --------------------------------------------------------------

std::optional<int> FindMmioSlot(uint32_t address) {
  if ((address & 0xFFFF0000u) == 0x7FC80000u) return 0;
  if ((address & 0xFFFF0000u) == 0x7FEA0000u) return 1;
  return std::nullopt;
}

// Slot 0 is a valid answer, so the test is for presence, not for a nonzero slot.
bool IsMmioAddress(uint32_t address) { return FindMmioSlot(address).has_value(); }

void MemoryFence(std::memory_order order) {
  if (order == std::memory_order_seq_cst) std::atomic_thread_fence(std::memory_order_seq_cst);
}

// ---- unaligned vector stores ------------------------------------------------------------

Vec128 ReverseVectorBytes(const Vec128& v) {
  Vec128 r;
  for (int j = 0; j < 16; ++j) r.u8[j] = v.u8[15 - j];
  return r;
}

// Writes from ea up to the next 16-byte boundary, starting with PowerPC byte 0. With ea & 15 = 13
// that is three bytes; with 0 it is the whole vector.
void StoreVectorLeft(uint8_t* host, uint32_t ea, const Vec128& v) {
  Vec128 be = ReverseVectorBytes(v);  // PowerPC byte order
  std::memcpy(host, be.u8, 16 - (ea & 15));
}

// Writes the last n bytes of the vector from the start of the aligned block, stopping just below
// ea. For ea = 29, n is 13 and bytes 3 to 15 are stored. An aligned ea stores nothing.
void StoreVectorRight(uint8_t* host_aligned, uint32_t ea, const Vec128& v) {
  uint32_t n = ea & 15;
  if (n == 0) return;
  Vec128 be = ReverseVectorBytes(v);
  std::memcpy(host_aligned, be.u8 + (16 - n), n);
}

void StoreVectorLeftRight(uint8_t* host_left, uint32_t ea_left, uint8_t* host_right_aligned, uint32_t ea_right,
                          const Vec128& v) {
  // Both addresses must line up: the effective addresses 16 apart, and the host block directly
  // after the left part. With ea_left = 5 the left part is 11 bytes, so the right block must sit
  // at host_left + 11. Then the 11 and 5 bytes form one 16-byte copy; otherwise each part goes to
  // its own host address.
  if (ea_right == ea_left + 16 && host_right_aligned == host_left + (16 - (ea_left & 15))) {
    Vec128 be = ReverseVectorBytes(v);
    std::memcpy(host_left, be.u8, 16);
    return;
  }
  StoreVectorLeft(host_left, ea_left, v);
  StoreVectorRight(host_right_aligned, ea_right, v);
}

// ---- vector integer operations ----------------------------------------------------------

Vec128 PermuteVector(const Vec128& first, const Vec128& second, const Vec128& control) {
  Vec128 r;
  for (int i = 0; i < 16; ++i) {
    // Bit 0x10 picks the source and the low four bits its byte; the top three bits are ignored.
    // Control 0x13 reads byte 3 of second.
    uint8_t c = Byte(control, i);
    const Vec128& src = (c & 0x10) ? second : first;
    SetByte(&r, i, Byte(src, c & 0x0F));
  }
  return r;
}

Vec128 CompareGreaterUnsignedBytes(const Vec128& a, const Vec128& b) {
  Vec128 r;
  for (int j = 0; j < 16; ++j) r.u8[j] = a.u8[j] > b.u8[j] ? 0xFF : 0;
  return r;
}

Vec128 ShiftLeftBytes(const Vec128& a, const Vec128& shifts) {
  Vec128 r;
  for (int j = 0; j < 16; ++j) r.u8[j] = static_cast<uint8_t>((uint32_t{a.u8[j]} << (shifts.u8[j] & 7)) & 0xFF);
  return r;
}

Vec128 ShiftLeftHalfwords(const Vec128& a, const Vec128& shifts) {
  Vec128 r;
  for (int j = 0; j < 8; ++j) {
    uint32_t s = shifts.u16[j];
    // The full 16-bit count is used, not its low bits. Counts above 31 need the explicit zero
    // because shifting a 32-bit value that far is undefined; counts 16 to 31 become zero through
    // the mask.
    r.u16[j] = s > 31 ? 0 : static_cast<uint16_t>((uint32_t{a.u16[j]} << s) & 0xFFFF);
  }
  return r;
}

bool PackWordsSaturates(const Vec128& first, const Vec128& second) {
  for (int j = 0; j < 4; ++j) {
    int32_t x = static_cast<int32_t>(first.u32[j]);
    int32_t y = static_cast<int32_t>(second.u32[j]);
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return true;
  }
  return false;
}

// ---- vector float conversions -----------------------------------------------------------

Vec128 ConvertFloatToSignedSaturate(const Vec128& v) {
  Vec128 r;
  for (int j = 0; j < 4; ++j) {
    float x = v.f32[j];
    uint32_t out;
    // NaN and out-of-range values are sorted out before the cast, which is undefined for them. The
    // upper test is >= because 2^31 is the first float too large, while -2^31 itself fits and is
    // cast.
    if (x != x) {
      out = 0;
    } else if (x >= 2147483648.0f) {
      out = 0x7FFFFFFF;
    } else if (x < -2147483648.0f) {
      out = 0x80000000;
    } else {
      out = static_cast<uint32_t>(static_cast<int32_t>(x));
    }
    r.u32[j] = out;
  }
  return r;
}

bool FloatToSignedSaturates(const Vec128& v) {
  for (int j = 0; j < 4; ++j) {
    float x = v.f32[j];
    // NaN fails both comparisons, so it does not count as saturation although its converted value
    // is 0.
    if (x >= 2147483648.0f || x < -2147483648.0f) return true;
  }
  return false;
}

Vec128 ConvertUnsignedToFloat(const Vec128& v) {
  Vec128 r;
  for (int j = 0; j < 4; ++j) {
    uint32_t u = v.u32[j];
    if (u < 0x80000000u) {
      r.f32[j] = static_cast<float>(static_cast<int32_t>(u));
    } else {
      // Rounds to 24 bits, ties to even, in integer arithmetic: adding 127 plus the lowest kept
      // bit carries only past half, or at half when that bit is odd. The arithmetic shift and the
      // constant then build the float. 0x80000000 gives 0xFF800000, then 0x4F000000 (2^31);
      // 0xFFFFFFFF wraps to 0x7F, shifts to 0 and gives 0x4F800000 (2^32).
      uint32_t rounded = u + 127u + ((u >> 8) & 1u);
      uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(rounded) >> 8);
      r.u32[j] = shifted + 0x4F800000u;
    }
  }
  return r;
}

// ---- float16 ----------------------------------------------------------------------------

uint16_t FloatToHalf(float value) {
  uint32_t a = FloatBits(value);
  uint32_t sign = (a >> 16) & 0x8000;
  // Magnitudes above 65504, infinity and NaN included, all become 0x7FFF with the sign kept.
  if ((a & 0x7FFFFFFF) > 0x477FE000) return static_cast<uint16_t>(sign | 0x7FFF);
  // Rebiases the exponent from 127 to 15 and truncates the mantissa: 1.0f gives 0x1FC00 - 0x1C000
  // = 0x3C00. Inputs below 2^-14 fall through to a signed zero, so no half denormals are produced.
  if (((a >> 23) & 0xFF) > 112) return static_cast<uint16_t>(sign | (((a >> 13) & 0x3FFFF) - 0x1C000));
  return static_cast<uint16_t>(sign);
}

// Replaces element 0 only. Both inputs are read before the write, so dest may be src.
bool PackFloat16x2(Vec128* dest, const Vec128& src) {
  uint32_t e0 = FloatToHalf(BitsFloat(Element(src, 0)));
  uint32_t e1 = FloatToHalf(BitsFloat(Element(src, 1)));
  SetElement(dest, 0, (e0 << 16) | e1);
  return false;
}

bool PackFloat16x4(Vec128* dest, const Vec128& src) {
  uint32_t h[4];
  // All four are converted before dest is written, which keeps src intact if both are the same
  // vector.
  for (int k = 0; k < 4; ++k) h[k] = FloatToHalf(BitsFloat(Element(src, k)));
  SetElement(dest, 0, (h[0] << 16) | h[1]);
  SetElement(dest, 1, (h[2] << 16) | h[3]);
  return false;
}

// ---- logarithm estimate -----------------------------------------------------------------

uint32_t CountLeadingZeros(uint32_t value) { return value == 0 ? 32 : static_cast<uint32_t>(std::countl_zero(value)); }

namespace {

constexpr uint16_t kLogBase[16] = {0, 1536, 2816, 4096, 5248, 6400, 7552, 8576,
                                   9600, 10623, 11519, 12415, 13310, 14078, 14846, 15614};
constexpr uint8_t kLogSlope[16] = {12, 10, 10, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 6};

uint32_t LogEstimateBits(uint32_t a) {
  uint32_t exponent = (a >> 23) & 0xFF;
  uint32_t mantissa = a & 0x7FFFFF;
  if (exponent == 0) return 0xFF800000;                         // zero or denormal: -inf
  if (exponent == 255 && mantissa != 0) return a | 0x00400000;  // NaN: quieted
  if (a == 0x7F800000) return a;                                // +inf
  // Order matters: negative zero and denormals have already left as -inf and negative NaNs as
  // quieted NaNs, so this catches negative normals and -inf.
  if (a & 0x80000000) return 0x7FC00000;                        // negative: default NaN
  // The top four mantissa bits choose the table row and the next seven interpolate in it; the low
  // 12 are ignored. For 0x414D2872, e = 3, i = 9, f = 82: (7 * 82 + 10623) >> 3 = 1399, and 3 +
  // 1399 / 2048 = 3.68310546875.
  uint32_t i = (a >> 19) & 15;
  uint32_t f = (a >> 12) & 127;
  int32_t e = static_cast<int32_t>(exponent) - 127;
  float estimate = static_cast<float>(e) + static_cast<float>((kLogSlope[i] * f + kLogBase[i]) >> 3) / 2048.0f;
  return FloatBits(estimate);
}

}  // namespace

Vec128 LogEstimate(const Vec128& v, bool non_java) {
  Vec128 r;
  for (int j = 0; j < 4; ++j) {
    uint32_t a = v.u32[j];
    uint32_t out = LogEstimateBits(a);
    uint32_t m = a & 0x7FFFFF;
    // With non_java set, denormals keep the -inf that LogEstimateBits gives them.
    if (!non_java && ((a >> 23) & 0xFF) == 0 && m != 0) {
      uint32_t z = CountLeadingZeros(m);
      // Multiplies the denormal by 2^64 to make it normal: the shift moves its leading one to bit
      // 23, where the mask drops it. For m = 1, z is 31 and the exponent field 42, so the estimate
      // is -85 and subtracting 64 gives -149.
      uint32_t normal = (a & 0x80000000) | ((73 - z) << 23) | ((m << (z - 8)) & 0x7FFFFF);
      out = LogEstimateBits(normal);
      float est = BitsFloat(out);
      // A negative denormal keeps its sign and comes back as NaN, which must not go through the
      // subtraction.
      if (!std::isinf(est) && !std::isnan(est)) out = FloatBits(est - 64.0f);
    }
    r.u32[j] = out;
  }
  return r;
}

}  // namespace host
