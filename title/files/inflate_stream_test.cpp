/*
 * Checks the inflater on generated data: a long stream drained through a small window, input in
 * the wrong wrappers, and a one-call inflate with too little and then just enough room. The stream
 * test follows the calling pattern a user of the record needs, with new output before each call
 * and the same input again after a 3.
 */
#include "title/files/inflate_stream.h"

#include <gtest/gtest.h>

#include "testing/archive/archive_builder.h"

namespace title::files {
namespace {

TEST(InflateStream, StreamsThroughASmallWindowToTheEnd) {
  InflateStreamRecord rec;
  ClearInflateStream(&rec);
  // A cleared record is idle, so the call is refused before zlib or the null input is touched.
  EXPECT_EQ(InflateChunk(&rec, nullptr, 0), -2);  // never opened

  // Repeating blocks: each 4096-byte piece of input inflates to far more than the window.
  std::vector<uint8_t> block = test::archive::PatternBytes(1000);
  std::vector<uint8_t> payload;
  while (payload.size() < 400000) payload.insert(payload.end(), block.begin(), block.end());
  std::vector<uint8_t> gz = test::archive::GzipCompress(payload);
  std::vector<uint8_t> window(16384);
  CreateInflateStream(&rec, window.data(), 16384);
  ASSERT_EQ(rec.status, kInflateOpen);
  EXPECT_EQ(OpenInflateStream(&rec, window.data(), 16384), -2);  // open: refused, unchanged
  EXPECT_EQ(rec.status, kInflateOpen);

  std::vector<uint8_t> out;
  int threes = 0;
  int input_used_up = 0;
  // Input goes in 512 bytes at a time, and the loop also stops once the record reports the
  // stream's end.
  for (size_t pos = 0; pos < gz.size() && rec.status == kInflateOpen; pos += 512) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(512, gz.size() - pos));
    int32_t r;
    do {
      SetInflateOutput(&rec, window.data(), 16384);
      uint64_t before = rec.stream.total_out;
      r = InflateChunk(&rec, gz.data() + pos, n);
      // The growth of total_out is what this call wrote to the window, which the next call reuses
      // from its start.
      out.insert(out.end(), window.begin(), window.begin() + (rec.stream.total_out - before));
      threes += r == 3;
    } while (r == 3);
    // A negative code also leaves the inner loop and is caught here.
    ASSERT_EQ(r, 0);
    if (rec.status == kInflateOpen) ++input_used_up;
  }
  // Both reasons to pause must have occurred: a full window and used-up input.
  EXPECT_GT(threes, 0);
  EXPECT_GT(input_used_up, 0);
  EXPECT_EQ(rec.status, kInflateEnded);
  EXPECT_EQ(out, payload);
  EXPECT_EQ(InflateChunk(&rec, gz.data(), 1), -2);
  EndInflateStream(&rec);  // harmless when ended
}

TEST(InflateStream, AcceptsOnlyTheGzipWrapper) {
  std::vector<uint8_t> payload = test::archive::PatternBytes(3000);
  for (const auto& wrong : {test::archive::ZlibCompress(payload), test::archive::RawDeflate(payload)}) {
    InflateStreamRecord rec;
    std::vector<uint8_t> window(16384);
    CreateInflateStream(&rec, window.data(), 16384);
    // The failing chunk ends the inflater itself, so the test needs no EndInflateStream.
    EXPECT_LT(InflateChunk(&rec, wrong.data(), static_cast<uint32_t>(wrong.size())), 0);
    EXPECT_EQ(rec.status, kInflateEnded);
    std::vector<uint8_t> out(4000);
    uint32_t len = 4000;
    EXPECT_LT(InflateWhole(out.data(), &len, wrong.data(), static_cast<uint32_t>(wrong.size())), 0);
  }
}

TEST(InflateStream, WholeInflateNeedsRoomForEveryByte) {
  std::vector<uint8_t> payload = test::archive::PatternBytes(3000);
  std::vector<uint8_t> gz = test::archive::GzipCompress(payload);
  std::vector<uint8_t> out(3000);
  // One byte short of the 3000 needed: the call fails and the length stays 2999.
  uint32_t len = 2999;
  EXPECT_EQ(InflateWhole(out.data(), &len, gz.data(), static_cast<uint32_t>(gz.size())), -5);
  EXPECT_EQ(len, 2999u);
  len = 3000;
  EXPECT_EQ(InflateWhole(out.data(), &len, gz.data(), static_cast<uint32_t>(gz.size())), 0);
  EXPECT_EQ(len, 3000u);
  EXPECT_EQ(out, payload);
}

}  // namespace
}  // namespace title::files
