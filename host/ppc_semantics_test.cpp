/*
 * Checks the instruction helpers against reference arithmetic written out in the tests and against
 * fixed results for edge cases. Inputs are built in PowerPC element or byte order by the small
 * builders below and mostly read back through the same numbering, so the reversed host layout
 * stays out of the expectations. Random inputs come from generators with constant seeds, which
 * makes a failure repeatable. The floating-point control test alters the thread's MXCSR and puts
 * it back, since later float checks in the same thread depend on the rounding mode.
 */
#include "host/ppc_semantics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <immintrin.h>

namespace host {
namespace {

Vec128 FromElements(uint32_t e0, uint32_t e1, uint32_t e2, uint32_t e3) {
  Vec128 v{};
  SetElement(&v, 0, e0);
  SetElement(&v, 1, e1);
  SetElement(&v, 2, e2);
  SetElement(&v, 3, e3);
  return v;
}
Vec128 FromFloats(float a, float b, float c, float d) {
  return FromElements(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(c),
                      std::bit_cast<uint32_t>(d));
}
// Fills from PowerPC byte 0 upward; bytes past a short list stay zero. More than 16 values would
// write outside the vector.
Vec128 Bytes(std::initializer_list<int> b) {
  Vec128 v{};
  int i = 0;
  for (int x : b) SetByte(&v, i++, static_cast<uint8_t>(x));
  return v;
}

TEST(Compares, ThirtyTwoBitAgainstAReference) {
  std::mt19937 rng(7);
  uint8_t so = 1;
  for (int n = 0; n < 5000; ++n) {
    // Two random words are almost never equal, so each seventh round copies a to reach the eq
    // case.
    uint32_t a = rng(), b = n % 7 == 0 ? a : rng();
    CRField s{}, u{};
    CompareSigned32ToCr(&s, a, b, &so);
    CompareUnsigned32ToCr(&u, a, b, &so);
    // Widening to 64 bits gives a reference that shares no 32-bit comparison with the helpers.
    int64_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    EXPECT_EQ(s.lt, sa < sb);
    EXPECT_EQ(s.gt, sa > sb);
    EXPECT_EQ(s.eq, sa == sb);
    EXPECT_EQ(u.lt, uint64_t{a} < uint64_t{b});
    EXPECT_EQ(u.gt, uint64_t{a} > uint64_t{b});
    EXPECT_EQ(s.so, so);
    EXPECT_EQ(u.so, so);
    // Alternating the byte shows that so is copied from the caller and not fixed at either value.
    so ^= 1;
  }
  CRField f{};
  uint8_t zero = 0;
  // The same bits order differently by signedness: 0xFFFFFFFF is above 1 unsigned, but as -1 it is
  // below it. The 64-bit pair repeats this with ~0.
  CompareUnsigned32ToCr(&f, 0xFFFFFFFF, 1, &zero);
  EXPECT_EQ(f.gt, 1);
  CompareSigned32ToCr(&f, 0xFFFFFFFF, 1, &zero);
  EXPECT_EQ(f.lt, 1);
  CompareSigned64ToCr(&f, ~0ull, 1, &zero);
  EXPECT_EQ(f.lt, 1);
  CompareUnsigned64ToCr(&f, ~0ull, 1, &zero);
  EXPECT_EQ(f.gt, 1);
}

TEST(Compares, FloatAndByteMask) {
  CRField f{};
  CompareFloatToCr(&f, std::nan(""), 1.0);
  // The sum covers the three flags at once: an unordered compare must leave all of them clear.
  EXPECT_EQ(f.lt + f.gt + f.eq, 0);
  EXPECT_EQ(f.so, 1);
  // Reuses f after the NaN case, so this also shows that so is cleared again by an ordered
  // compare.
  CompareFloatToCr(&f, -0.0, 0.0);
  EXPECT_EQ(f.eq, 1);
  EXPECT_EQ(f.so, 0);
  Vec128 all{};
  std::memset(all.u8, 0xFF, 16);
  SetCr6FromByteMask(&f, all, 0xFFFF);
  EXPECT_EQ(f.lt, 1);
  EXPECT_EQ(f.eq, 0);
  SetCr6FromByteMask(&f, Vec128{}, 0xFFFF);
  EXPECT_EQ(f.lt, 0);
  EXPECT_EQ(f.eq, 1);
}

TEST(FloatControl, ShadowAndRounding) {
  // MXCSR belongs to the thread and outlives the test. The checks are EXPECT, which continue after
  // a failure, so the restore at the end is still reached.
  uint32_t saved = _mm_getcsr();
  // Starting from the live value keeps the exception mask bits set; a shadow of 0 would unmask
  // floating-point exceptions once loaded. The non-IEEE bits start clear so that the first call
  // has a change to make and must load the register.
  uint32_t shadow = saved & ~kNonIeeeMask;
  SetNonIeeeMode(&shadow, true);
  EXPECT_EQ(shadow & kNonIeeeMask, kNonIeeeMask);
  EXPECT_EQ(_mm_getcsr() & kNonIeeeMask, kNonIeeeMask);
  SetNonIeeeMode(&shadow, false);
  EXPECT_EQ(_mm_getcsr() & kNonIeeeMask, 0u);
  SetRoundingMode(&shadow, 1);
  EXPECT_EQ(_mm_getcsr() & 0x6000, 0x6000u);
  // GetRoundingMode rereads the register, so this checks the round trip through MXCSR and not just
  // the stored shadow.
  EXPECT_EQ(GetRoundingMode(&shadow), 1u);
  SetRoundingMode(&shadow, 6);  // RN & 3 = 2
  EXPECT_EQ(GetRoundingMode(&shadow), 2u);
  ResetNonIeeeMode(&shadow);
  _mm_setcsr(saved);
}

TEST(Reservations, StoreConditionalFailsAfterAnotherWrite) {
  alignas(8) uint32_t word = 0x11223344;
  uint64_t reservation = word;  // the raw bits the load-reserved read
  // Joining before the attempt makes the other thread's write certain to be visible, so the
  // failure below does not depend on timing.
  std::thread other([&] { std::atomic_ref<uint32_t>(word).store(0x55667788); });
  other.join();
  EXPECT_FALSE(StoreConditional32(&word, &reservation, 0xAAAAAAAA, std::memory_order_acq_rel,
                                  std::memory_order_acquire));
  // The failed attempt left the value it found in the reservation, which is why the second attempt
  // succeeds without a new load.
  EXPECT_EQ(reservation, 0x55667788u);
  EXPECT_TRUE(StoreConditional32(&word, &reservation, 0xAAAAAAAA, std::memory_order_acq_rel,
                                 std::memory_order_acquire));
  EXPECT_EQ(word, 0xAAAAAAAAu);
  // The explicit alignment matters for the 64-bit atomic access, as some targets align uint64_t to
  // only four bytes.
  alignas(8) uint64_t dword = 5;
  uint64_t r64 = 5;
  EXPECT_TRUE(StoreConditional64(&dword, &r64, 9, std::memory_order_acq_rel, std::memory_order_acquire));
  EXPECT_EQ(dword, 9u);
}

TEST(Mmio, Windows) {
  EXPECT_EQ(FindMmioSlot(0x7FC80000), 0);
  // The last address of slot 1 still matches because only the upper 16 bits are compared.
  EXPECT_EQ(FindMmioSlot(0x7FEAFFFF), 1);
  // The first address after slot 0, and below 0x7FE9FFFF, the last one before slot 1, must both
  // miss.
  EXPECT_FALSE(FindMmioSlot(0x7FC90000).has_value());
  EXPECT_TRUE(IsMmioAddress(0x7FC8FFFC));
  EXPECT_FALSE(IsMmioAddress(0x7FE9FFFF));
  MemoryFence(std::memory_order_seq_cst);
}

TEST(VectorStores, LeftRightAndWhole) {
  // Each byte holds its own PowerPC number, so a stored value tells which vector byte arrived
  // there.
  Vec128 v = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  uint8_t mem[48];
  // The 0xEE filler is not a value in v, so a byte written outside the expected range shows up.
  std::memset(mem, 0xEE, sizeof mem);
  // Effective addresses are passed separately, so offsets into mem serve as them and mem itself
  // needs no 16-byte alignment.
  StoreVectorLeft(mem + 13, 13, v);  // EA & 15 = 13: three bytes
  EXPECT_EQ(mem[13], 0);
  EXPECT_EQ(mem[15], 2);
  EXPECT_EQ(mem[16], 0xEE);
  std::memset(mem, 0xEE, sizeof mem);
  // The counterpart of the left store above: that one wrote bytes 0 to 2, this one writes 3 to 15,
  // and together they make up the whole vector.
  StoreVectorRight(mem + 16, 16 + 13, v);  // thirteen bytes below EA
  EXPECT_EQ(mem[16], 3);
  EXPECT_EQ(mem[28], 15);
  EXPECT_EQ(mem[29], 0xEE);
  std::memset(mem, 0xEE, sizeof mem);
  StoreVectorLeftRight(mem + 5, 5, mem + 16, 21, v);  // contiguous: one store
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mem[5 + i], i);
  EXPECT_EQ(mem[21], 0xEE);
  Vec128 r = ReverseVectorBytes(v);
  // Host byte 0 of the reversed vector is PowerPC byte 0, the order in which the stores copy to
  // memory.
  EXPECT_EQ(r.u8[0], 0);
}

TEST(VectorInteger, PermuteAgainstAReference) {
  std::mt19937 rng(3);
  Vec128 a, b, c;
  for (int j = 0; j < 16; ++j) {
    a.u8[j] = static_cast<uint8_t>(rng());
    b.u8[j] = static_cast<uint8_t>(rng());
  }
  for (int round = 0; round < 200; ++round) {
    // Control bytes are fully random, so their top three bits are often set and must have no
    // effect on the choice.
    for (int j = 0; j < 16; ++j) c.u8[j] = static_cast<uint8_t>(rng());
    Vec128 r = PermuteVector(a, b, c);
    for (int i = 0; i < 16; ++i) {
      uint8_t ctl = Byte(c, i);
      uint8_t want = (ctl & 0x10) ? Byte(b, ctl & 15) : Byte(a, ctl & 15);
      EXPECT_EQ(Byte(r, i), want);
    }
  }
  // Controls 0x10 to 0x1F name the second vector's bytes in order, so the result must equal b; 0
  // to 15 must likewise give back a.
  Vec128 second_ids = Bytes({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F});
  Vec128 first_ids = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  EXPECT_EQ(std::memcmp(PermuteVector(a, b, second_ids).u8, b.u8, 16), 0);
  EXPECT_EQ(std::memcmp(PermuteVector(a, b, first_ids).u8, a.u8, 16), 0);
}

TEST(VectorInteger, BytesHalfwordsAndPacks) {
  // 0x80 against 0x7F separates the unsigned compare from a signed one, where -128 would be the
  // smaller.
  Vec128 a = Bytes({0x80, 0x01, 0xFF, 0x10});
  Vec128 b = Bytes({0x7F, 0x01, 0x00, 0x20});
  Vec128 gt = CompareGreaterUnsignedBytes(a, b);
  EXPECT_EQ(Byte(gt, 0), 0xFF);
  EXPECT_EQ(Byte(gt, 1), 0);
  EXPECT_EQ(Byte(gt, 2), 0xFF);
  EXPECT_EQ(Byte(gt, 3), 0);
  // 0x81 shifted by 1 is 0x102, and the carry must not reach the neighbouring byte; 7 is the
  // largest count a byte shift can use.
  Vec128 s = ShiftLeftBytes(Bytes({0x81, 0x01}), Bytes({1, 7}));
  EXPECT_EQ(Byte(s, 0), 0x02);
  EXPECT_EQ(Byte(s, 1), 0x80);
  Vec128 h{}, hs{};
  h.u16[0] = 0x8001;
  hs.u16[0] = 1;
  h.u16[1] = 1;
  // A count of 40 must clear the lane; taken modulo 32 it would act as 8 and leave 0x0100.
  hs.u16[1] = 40;
  Vec128 hr = ShiftLeftHalfwords(h, hs);
  EXPECT_EQ(hr.u16[0], 0x0002);
  EXPECT_EQ(hr.u16[1], 0);
  // Both ends of the int16 range still fit. The next check uses 32768, the first value that does
  // not, in the last element of the second operand.
  EXPECT_FALSE(PackWordsSaturates(FromElements(32767, static_cast<uint32_t>(-32768), 0, 1), Vec128{}));
  EXPECT_TRUE(PackWordsSaturates(Vec128{}, FromElements(0, 0, 0, 32768)));
}

TEST(VectorFloat, SaturatingConversions) {
  // Covers both clamps, NaN, and truncation toward zero: -1.5 becomes -1, which reads as
  // 0xFFFFFFFF.
  Vec128 v = FromFloats(3e9f, -3e9f, std::nanf(""), -1.5f);
  Vec128 r = ConvertFloatToSignedSaturate(v);
  EXPECT_EQ(Element(r, 0), 0x7FFFFFFFu);
  EXPECT_EQ(Element(r, 1), 0x80000000u);
  EXPECT_EQ(Element(r, 2), 0u);
  EXPECT_EQ(Element(r, 3), 0xFFFFFFFFu);
  EXPECT_TRUE(FloatToSignedSaturates(v));
  // -2^31 is exactly representable and NaN is not counted, so neither may report saturation.
  EXPECT_FALSE(FloatToSignedSaturates(FromFloats(-2147483648.0f, 1, 2, std::nanf(""))));
  EXPECT_EQ(Element(ConvertFloatToSignedSaturate(FromFloats(-2147483648.0f, 0, 0, 0)), 0), 0x80000000u);

  std::mt19937 rng(11);
  for (int n = 0; n < 5000; ++n) {
    uint32_t u = rng();
    Vec128 c = ConvertUnsignedToFloat(FromElements(u, 0, 0, 0));
    // The reference cast follows the current rounding mode, so it matches only under round to
    // nearest. About half the random values have the top bit set, which exercises both branches of
    // the conversion.
    EXPECT_EQ(std::bit_cast<float>(Element(c, 0)), static_cast<float>(u)) << u;  // round to nearest even
  }
  EXPECT_EQ(std::bit_cast<float>(Element(ConvertUnsignedToFloat(FromElements(0x80000000u, 0xFFFFFFFFu, 0, 0)), 0)),
            2147483648.0f);
  // The largest input rounds up to 2^32, the case where the integer rounding step wraps past 32
  // bits.
  EXPECT_EQ(std::bit_cast<float>(Element(ConvertUnsignedToFloat(FromElements(0xFFFFFFFFu, 0, 0, 0)), 0)),
            4294967296.0f);
}

TEST(Float16, ValuesAndPacks) {
  struct Case {
    float in;
    // 65504 is the largest value encoded normally and 65505 already gives 0x7FFF. 1e-5 lies below
    // 2^-14 and becomes zero, and -1e-9 shows that such a zero keeps its sign.
    uint16_t out;
  } cases[] = {{65504.0f, 0x7BFF}, {65505.0f, 0x7FFF}, {INFINITY, 0x7FFF}, {-1.0f, 0xBC00},
               {1e-5f, 0x0000},    {1.0f, 0x3C00},     {-1e-9f, 0x8000},  {0.5f, 0x3800}};
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.out) << c.in;
  Vec128 dest = FromElements(1, 2, 3, 4);
  // The two 9.0 inputs must not be used, and element 1 of dest must keep its old 2.
  EXPECT_FALSE(PackFloat16x2(&dest, FromFloats(1.0f, -1.0f, 9.0f, 9.0f)));
  EXPECT_EQ(Element(dest, 0), 0x3C00BC00u);
  EXPECT_EQ(Element(dest, 1), 2u);
  dest = FromElements(1, 2, 3, 4);
  EXPECT_FALSE(PackFloat16x4(&dest, FromFloats(1.0f, -1.0f, 0.5f, 65504.0f)));
  EXPECT_EQ(Element(dest, 0), 0x3C00BC00u);
  EXPECT_EQ(Element(dest, 1), 0x38007BFFu);
  EXPECT_EQ(Element(dest, 2), 3u);
}

TEST(LogEstimate, ValuesAndSpecials) {
  float denorm = std::numeric_limits<float>::denorm_min();
  // Exact powers of two have a zero fraction, so the estimate is just the exponent: 0 for 1.0 and
  // 3 for 8.0.
  Vec128 v = FromFloats(1.0f, 8.0f, 0.0f, -2.0f);
  Vec128 r = LogEstimate(v, false);
  EXPECT_EQ(std::bit_cast<float>(Element(r, 0)), 0.0f);
  EXPECT_EQ(std::bit_cast<float>(Element(r, 1)), 3.0f);
  EXPECT_EQ(Element(r, 2), 0xFF800000u);
  EXPECT_EQ(Element(r, 3), 0x7FC00000u);
  Vec128 d = LogEstimate(FromFloats(denorm, -denorm, INFINITY, std::bit_cast<float>(0x7F800001u)), false);
  // The smallest denormal is 2^-149; the result is exact because it is scaled to a power of two
  // first.
  EXPECT_EQ(std::bit_cast<float>(Element(d, 0)), -149.0f);
  EXPECT_EQ(Element(d, 1), 0x7FC00000u);
  EXPECT_EQ(Element(d, 2), 0x7F800000u);
  // Quieting sets only bit 22, so the payload bit of 0x7F800001 survives.
  EXPECT_EQ(Element(d, 3), 0x7FC00001u);
  // With non_java set the same denormal is treated like zero.
  EXPECT_EQ(Element(LogEstimate(FromFloats(denorm, 0, 0, 0), true), 0), 0xFF800000u);
  // One input per row of the log-estimate table (its top four mantissa bits), with other
  // seven-bit fractions, exponents from -60 to 45 and low bits that must not count: the
  // exact result bits, so a wrong base or slope in any row shows.
  const uint32_t rows[16][2] = {
      {0x218055A5u, 0xC26FFC80u},  // -59.99658203125
      {0x250AAB4Au, 0xC2538600u},  // -52.880859375
      {0x2894F0EFu, 0xC2371F00u},  // -45.7802734375
      {0x2C1F4694u, 0xC21ABF00u},  // -38.6865234375
      {0x2FA19C39u, 0xC1FD5400u},  // -31.666015625
      {0x332BE1DEu, 0xC1C49B00u},  // -24.57568359375
      {0x36B63783u, 0xC18BED00u},  // -17.49072265625
      {0x3A388D28u, 0xC1279000u},  // -10.47265625
      {0x3DC2D2CDu, 0xC0591800u},  // -3.39208984375
      {0x414D2872u, 0x406BB800u},  // 3.68310546875
      {0x44D77E17u, 0x412C1000u},  // 10.75390625
      {0x4859C3BCu, 0x418E2800u},  // 17.76953125
      {0x4BE41961u, 0x41C6B000u},  // 24.8359375
      {0x4F6E6F06u, 0x41FF2C00u},  // 31.896484375
      {0x52F0B4ABu, 0x421BA400u},  // 38.91015625
      {0x567B0A50u, 0x4237E180u},  // 45.97021484375
  };
  for (const auto& [in, out] : rows) {
    Vec128 q = LogEstimate(FromFloats(std::bit_cast<float>(in), 1, 1, 1), false);
    // Compares bits, not floats, so even a difference in the last place fails.
    EXPECT_EQ(Element(q, 0), out) << std::hex << in;
  }
  // Across the whole exponent range the estimate stays near log2.
  std::mt19937 rng(5);
  for (int n = 0; n < 2000; ++n) {
    // The fraction is a multiple of 2^-23, so the sum is exact and lies in [1, 2). Exponents run
    // from -126 to 127, which keeps x normal and finite; the cast to int comes before the
    // subtraction so that it can go negative.
    float x = std::ldexp(1.0f + static_cast<float>(rng() % 8388608) / 8388608.0f, static_cast<int>(rng() % 254) - 126);
    float est = std::bit_cast<float>(Element(LogEstimate(FromFloats(x, 1, 1, 1), false), 0));
    EXPECT_NEAR(est, std::log2(x), 1.0 / 64) << x;
  }
  // Zero has no leading one and must count as the full 32 bits.
  EXPECT_EQ(CountLeadingZeros(0), 32u);
  EXPECT_EQ(CountLeadingZeros(1), 31u);
  EXPECT_EQ(CountLeadingZeros(0x80000000u), 0u);
}

}  // namespace
}  // namespace host
